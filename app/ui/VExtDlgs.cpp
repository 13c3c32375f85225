#include "app/ui/VExtDlgs.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

#include "core/VisibleText.h"

namespace {

// Qt sizes the detail view's size, type and date columns for short English texts ("mp3Folder",
// "10/29/81 02:02PM"); a German or Russian type, size or date is longer and was cut. Each loaded folder
// widens those columns to what they show (the name column keeps the width the user gives it), and the
// first one widens the dialog as far as the screen allows, so that the columns are seen side by side.
void FitDetailColumns(QFileDialog* Dialog) {
  auto* Details = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* Files = Dialog->findChild<QFileSystemModel*>();
  if (Details != nullptr && Files != nullptr)
    QObject::connect(
        Files, &QFileSystemModel::directoryLoaded, Details, [Dialog, Details, Widened = false]() mutable {
          for (int Column = 1; Column < Details->header()->count(); ++Column) {
            const int Given = Details->columnWidth(Column);
            Details->resizeColumnToContents(Column);
            if (Details->columnWidth(Column) < Given) Details->setColumnWidth(Column, Given);
          }
          if (Widened) return;
          Widened = true;
          // The rows arrive after this, and a folder with more of them than fit brings a vertical scroll bar
          // that takes its width from the columns: it is counted as shown.
          int Room = Details->viewport()->width();
          if (!Details->verticalScrollBar()->isVisible())
            Room -= Details->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Details);
          int Missing = Details->header()->length() - Room;
          if (Missing <= 0) return;
          if (QScreen* Screen = QGuiApplication::primaryScreen())
            Missing =
                std::min(Missing, Screen->availableGeometry().width() - Dialog->frameGeometry().width());
          if (Missing <= 0) return;
          Dialog->setGeometry(Dialog->geometry().adjusted(-Missing / 2, 0, Missing - Missing / 2, 0));
        });
}

// Qt keeps the width the side bar (the places on the left) had when a file dialog last closed, which an
// earlier language's shorter names ("Computer") may have set: "Компьютер" was cut. The side bar is widened
// to its longest entry; the dialog's other part gives the room.
void FitSidebarOf(QFileDialog* Dialog) {
  auto* Sidebar = Dialog->findChild<QListView*>(QStringLiteral("sidebar"));
  auto* Split = Dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
  if (Sidebar == nullptr || Split == nullptr || Sidebar->model() == nullptr || Split->count() < 2) return;
  if (Dialog->layout() != nullptr) Dialog->layout()->activate();
  int Needed = 0;
  for (int Row = 0; Row < Sidebar->model()->rowCount(); ++Row)
    Needed = std::max(Needed, Sidebar->sizeHintForIndex(Sidebar->model()->index(Row, 0)).width());
  if (Needed == 0) return;
  Needed += 2 * Sidebar->frameWidth();
  QList<int> Sizes = Split->sizes();
  const int Extra = Needed - Sizes[0];
  if (Extra <= 0) return;
  Sizes[0] += Extra;
  Sizes[1] = std::max(0, Sizes[1] - Extra);
  Split->setSizes(Sizes);
}

}  // namespace

TExtFileDialog::TExtFileDialog(bool Open, QWidget* Owner, const std::u16string& FileName,
                               const QString& Filter, int32_t FilterIndex, const QString& DefaultExt,
                               const QString& Title)
    : QFileDialog(Owner, Title) {
  setObjectName("ExtFileDialog");
  // The folder line lives in the dialog's own layout, so the widget-based dialog is used.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (!Filter.isEmpty()) {
    const QStringList Filters = Filter.split(";;");
    setNameFilters(Filters);
    if (FilterIndex >= 1 && FilterIndex <= Filters.size()) selectNameFilter(Filters[FilterIndex - 1]);
  }
  setDefaultSuffix(DefaultExt);
  const QString Name = QString::fromStdU16String(FileName);
  const int Slash = Name.lastIndexOf('/');
  if (Slash >= 0) {
    setDirectory(Slash == 0 ? "/" : Name.left(Slash));
    selectFile(Name.mid(Slash + 1));
  } else {
    selectFile(Name);
  }
  FolderLine = new QLineEdit(this);
  FolderLine->setObjectName("FolderLine");
  FolderLine->setReadOnly(true);
  auto* Grid = qobject_cast<QGridLayout*>(layout());
  if (Grid != nullptr) {
    // Every row of the dialog moves down one; the line takes the top row.
    QList<std::tuple<QLayoutItem*, int, int, int, int>> Items;
    while (Grid->count() > 0) {
      int Row, Column, RowSpan, ColumnSpan;
      Grid->getItemPosition(0, &Row, &Column, &RowSpan, &ColumnSpan);
      Items.append({Grid->takeAt(0), Row, Column, RowSpan, ColumnSpan});
    }
    for (const auto& [Item, Row, Column, RowSpan, ColumnSpan] : Items)
      Grid->addItem(Item, Row + 1, Column, RowSpan, ColumnSpan);
    Grid->addWidget(FolderLine, 0, 0, 1, -1);
  }
  auto ShowFolder = [this](const QString& Folder) {
    // The line only shows where the dialog is: control characters in their shown form.
    const QString Shown = QString::fromStdU16String(VisibleText(Folder.toStdU16String()));
    FolderLine->setText(Shown);
    FolderLine->setCursorPosition(Shown.size());
  };
  connect(this, &QFileDialog::directoryEntered, this, ShowFolder);
  ShowFolder(directory().absolutePath());
  FitDetailColumns(this);
  if (QScreen* Screen = QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->availableGeometry();
    move(Area.center() - rect().center());
  }
}

void TExtFileDialog::LanguageChanged() {
  if (TitleOf) setWindowTitle(TitleOf());
}

void TExtFileDialog::showEvent(QShowEvent* Event) {
  QFileDialog::showEvent(Event);
  FitSidebar();
}

void TExtFileDialog::FitSidebar() { FitSidebarOf(this); }

bool ExtFileDialog(bool Open, QWidget* Owner, std::u16string& FileName, int32_t& FilterIndex,
                   const QString& Filter, const QString& DefaultExt, const QString& Title,
                   const std::function<QString()>& TitleOf) {
  TExtFileDialog D(Open, Owner, FileName, Filter, FilterIndex, DefaultExt, Title);
  D.TitleOf = TitleOf;
  if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty()) return false;
  FileName = D.selectedFiles().join(QChar(0)).toStdU16String();
  FilterIndex = static_cast<int32_t>(D.nameFilters().indexOf(D.selectedNameFilter())) + 1;
  return true;
}

bool ExtSaveDialog(std::u16string& FileName, const QString& Title, const QString& DefaultExt,
                   int32_t& FilterIndex, const QString& Filter, const std::function<QString()>& TitleOf) {
  return ExtFileDialog(false, nullptr, FileName, FilterIndex, Filter, DefaultExt, Title, TitleOf);
}

TFolderDialog::TFolderDialog(QWidget* Owner, const QString& Title, const QString& Folder)
    : QFileDialog(Owner, Title, Folder) {
  setObjectName("FolderDialog");
  // The widget-based dialog, whose columns and side bar are fitted as in the file dialogs.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  FitDetailColumns(this);
}

void TFolderDialog::showEvent(QShowEvent* Event) {
  QFileDialog::showEvent(Event);
  FitSidebarOf(this);
}

std::u16string ExtBrowseForFolder(QWidget* Owner, const std::u16string& Title, const std::u16string& Folder) {
  TFolderDialog D(Owner, QString::fromStdU16String(Title), QString::fromStdU16String(Folder));
  if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty()) return std::u16string();
  return D.selectedFiles().front().toStdU16String();
}
