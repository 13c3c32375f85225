// Names in labels, tooltips and status texts. Qt takes a text that looks like markup ("<b>", "&lt;") for
// rich text unless told otherwise, so a file named "<b>pw<i>x.zip" showed bold and italic "pwx.zip". Every
// window that shows a file, folder, item or set name shows it as typed, with its control characters in
// their shown form; the table below puts one hostile name through each of them and reads back what the
// user sees.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/IO.h"
#include "app/MainForm.h"
#include "app/MsgStr.h"
#include "app/Options.h"
#include "app/ui/FilePropertiesForm.h"
#include "app/ui/MessageDlg.h"
#include "app/ui/PasswordForm.h"
#include "app/ui/SelectPathsForm.h"
#include "app/ui/WideSBar.h"
#include "app/ui/qvShellTree.h"
#include "core/FileLayer.h"
#include "core/WSSDic.h"
#include "tests/app/ui/dialogs/UiFixtures.h"
#include "tests/core/FileFixtures.h"

// Texts in failure messages as text.
static void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

// A name with markup, an entity and ESC; and how it must read wherever it is shown.
const std::string kName = "<b>pw<i>x&lt;y\x1b.zip";
const QString kShown = "<b>pw<i>x&lt;y<U+001B>.zip";

// What the user reads of Text shown in Format: rich text is read as a browser renders it.
QString ShownAs(const QString& Text, Qt::TextFormat Format) {
  const bool Rich = Format == Qt::RichText || (Format == Qt::AutoText && Qt::mightBeRichText(Text));
  if (!Rich) return Text;
  QTextDocument Document;
  Document.setHtml(Text);
  return Document.toPlainText();
}

QString Shown(const QLabel* Label) { return ShownAs(Label->text(), Label->textFormat()); }

// Every label under Window that shows the name shows it as typed: none takes it for markup.
void ExpectLabelsPlain(const QWidget* Window, const char* Where) {
  for (const QLabel* Label : Window->findChildren<QLabel*>())
    if (Label->text().contains("pw")) {
      EXPECT_EQ(Shown(Label), Label->text()) << Where << ": " << Label->objectName().toStdString();
    }
}

}  // namespace

TEST(NamesInWindows, LabelsTooltipsAndStatusTextsShowTheNameAsTyped) {
  TTempFolder Dir;
  std::filesystem::create_directories(Dir / kName);
  std::ofstream(Dir / (kName + "/" + kName)) << "x";
  const std::u16string Name = Utf8ToUtf16(kName);
  const std::u16string Folder = Utf8ToUtf16(Dir / kName);
  const QString ShownFolder = QString::fromStdString(Dir.Path) + "/" + kShown;
  SetDefaultOptions();

  struct TRow {
    const char* Where;
    // Shows the name and answers what the user reads.
    std::function<QString()> Show;
    QString Expected;
  };
  QWidget Window;
  auto* Bar = new TWideStatusBar(&Window);
  Bar->AddPanel({u"", 0, 0, 0});
  Bar->AddPanel({u"", 50, 0, 1});
  TFolderTreeModel Tree;
  Tree.SetRoot(Utf8ToUtf16(Dir.Path));
  TFilePropertiesForm Properties;
  ASSERT_TRUE(Properties.ShowFile(Folder + u"/" + Name));
  TEnterPassword Password;
  const std::vector<TRow> Rows = {
      {"status line",
       [&] {
         Bar->SetPanelText(1, StatusLineText(FormatMsgW(TMsgIndex::Converting_s, {Name}), false, false, 0));
         return Shown(Bar->PanelLabel(1));
       },
       "Converting \"" + kShown + "\"..."},
      {"status bar in simple mode",
       [&] {
         Bar->SetSimplePanel(true);
         Bar->SetSimpleText(Name);
         const QLabel* Simple = nullptr;
         for (const QLabel* L : Bar->findChildren<QLabel*>())
           if (L->isVisibleTo(Bar)) Simple = L;
         Bar->SetSimplePanel(false);
         return Simple != nullptr ? Shown(Simple) : QString();
       },
       kShown},
      {"folder tree tooltip",
       [&] {
         Tree.fetchMore(Tree.index(0, 0));
         const QModelIndex Node = Tree.IndexOfPath(Folder);
         return ShownAs(Node.data(Qt::ToolTipRole).toString(), Qt::AutoText);
       },
       ShownFolder},
      {"properties name", [&] { return Properties.Value("NameLabel"); }, kShown},
      {"properties folder", [&] { return Properties.Value("FolderLabel"); }, ShownFolder},
      {"password question",
       [&] {
         WhenModal([&](QDialog*) {}, false);
         int32_t Mode = 0;
         std::u16string Typed;
         Password.Execute(Name, Name, Mode, Typed);
         return Password.MsgMemo->toPlainText();
       },
       "Enter password for \"" + kShown + "\" from \"" + kShown + "\""},
  };
  for (const TRow& R : Rows) EXPECT_EQ(R.Show(), R.Expected) << R.Where;
  ExpectLabelsPlain(&Window, "status bar");
  ExpectLabelsPlain(&Properties, "properties");
}

// A saved set named "R&D" was asked about as "R&&D" (the "&" doubled for a markup the box no longer
// reads); the question names the set as it is, its control characters shown.
TEST(NamesInWindows, DeleteQuestionNamesTheSetAsItIs) {
  InstallMessageDialogs();
  for (const auto& [Set, Shown] :
       std::vector<std::pair<std::u16string, QString>>{{u"R&D", "R&D"}, {Utf8ToUtf16(kName), kShown}}) {
    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
    WhenModal(
        [&](QDialog* D) {
          auto* Box = qobject_cast<QMessageBox*>(D);
          ASSERT_NE(Box, nullptr);
          Text = Box->text();
          Format = Box->textFormat();
        },
        false);
    EXPECT_FALSE(ConfirmDeleteSavedSet(TMsgIndex::AskDeleteSavedPaths_s, Set));
    EXPECT_EQ(ShownAs(Text, Format), "Delete saved paths \"" + Shown + "\"?");
  }
  MessageDlgHandler = nullptr;
}
