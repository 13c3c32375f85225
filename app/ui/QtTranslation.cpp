#include "app/ui/QtTranslation.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "app/ui/FormUtils.h"

namespace {

// Qt 6 asks for the file dialog's type names ("Folder", "Drive", ...) under the context
// QAbstractFileIconProvider; some languages' files (Russian among them) still hold them under QFileDialog,
// where Qt 5 asked for them. Those are taken when the file has none of its own, so the type column of a
// file dialog does not stay English.
class TQtTranslator : public QTranslator {
 public:
  QString translate(const char* Context, const char* Source, const char* Disambiguation,
                    int Count) const override {
    QString Text = QTranslator::translate(Context, Source, Disambiguation, Count);
    if (Text.isEmpty() && Context != nullptr && qstrcmp(Context, "QAbstractFileIconProvider") == 0)
      Text = QTranslator::translate("QFileDialog", Source, Disambiguation, Count);
    return Text;
  }
};

std::unique_ptr<TQtTranslator> Installed;
std::string InstalledLanguage;
QString InstalledFolder;

}  // namespace

bool UseQtTranslation(const std::string& IsoLanguage, const QString& Folder) {
  const QString From = Folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Folder;
  if (IsoLanguage == InstalledLanguage && (IsoLanguage.empty() || From == InstalledFolder))
    return Installed != nullptr;
  std::unique_ptr<TQtTranslator> Next;
  if (!IsoLanguage.empty()) {
    Next = std::make_unique<TQtTranslator>();
    if (!Next->load(QStringLiteral("qtbase_") + QString::fromStdString(IsoLanguage), From)) Next.reset();
  }
  if (Next == nullptr && Installed == nullptr) {
    InstalledLanguage.clear();
    return false;
  }
  if (Installed) QCoreApplication::removeTranslator(Installed.get());
  Installed = std::move(Next);
  InstalledLanguage = Installed ? IsoLanguage : std::string();
  InstalledFolder = From;
  if (Installed) QCoreApplication::installTranslator(Installed.get());
  // The toolkit posts the change to every window; delivered now, it cannot come after the program's own
  // texts and put Qt's words on the standard buttons that show the program's message texts.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
  for (QWidget* Window : QApplication::topLevelWidgets()) LocalizeDialogButtons(Window);
  return Installed != nullptr;
}

std::string QtTranslationLanguage() { return InstalledLanguage; }
