#include "app/ui/LogWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/FileLayer.h"

TLog::TLog(QWidget* Parent) : QDialog(Parent, Qt::Tool), Edit_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("Log"));
  setWindowTitle(QStringLiteral("Log"));
  resize(520, 260);
  Edit_->setObjectName(QStringLiteral("Memo"));
  Edit_->setReadOnly(true);
  Edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(Edit_);

  auto* Menu = new QMenu(this);
  Menu->setObjectName(QStringLiteral("PopupMenu"));
  auto* Close = Menu->addAction(QStringLiteral("Close"), this, &QWidget::hide);
  Close->setObjectName(QStringLiteral("mClose"));
  Close->setShortcut(Qt::Key_Escape);
  auto* Copy = Menu->addAction(QStringLiteral("&Copy to clipboard"), this, [this] {
    QApplication::clipboard()->setText(QString::fromStdU16String(Log_.Text()));
  });
  Copy->setObjectName(QStringLiteral("mCopy"));
  auto* ClearItem = Menu->addAction(QStringLiteral("Clea&r"), this, &TLog::Clear);
  ClearItem->setObjectName(QStringLiteral("mClear"));
  ClearItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  StayOnTop_ = Menu->addAction(QStringLiteral("&Stay on Top"));
  StayOnTop_->setObjectName(QStringLiteral("mStayOnTop"));
  StayOnTop_->setCheckable(true);
  connect(StayOnTop_, &QAction::toggled, this, [this](bool On) {
    bool WasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, On);
    if (WasVisible) show();
  });
  addActions(Menu->actions());
  Edit_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Edit_, &QWidget::customContextMenuRequested, this,
          [this, Menu](const QPoint& At) { Menu->exec(Edit_->mapToGlobal(At)); });
}

bool TLog::event(QEvent* Event) {
  // Escape is this window's own key ("Close"): the main window's Escape shortcut, which asks to stop a
  // search, would make it ambiguous here, and then neither ran. Taken as a key, it closes the window.
  if (Event->type() == QEvent::ShortcutOverride) {
    auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_Escape && Key->modifiers() == Qt::NoModifier) {
      Event->accept();
      return true;
    }
  }
  return QDialog::event(Event);
}

void TLog::AddLine(const std::string& Text, bool Show) {
  QString Line = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  Line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QTextCursor Caret = Edit_->textCursor();
  QTextDocument* Doc = Edit_->document();
  // A reader whose caret is above the last line keeps reading where they are; a caret on the last line
  // follows the new lines.
  bool CaretBeforeEnd = Caret.position() < Doc->lastBlock().position();
  int Scroll = Edit_->verticalScrollBar()->value();
  int Dropped = Log_.AddLine(Line.toStdU16String());
  if (Dropped > 0) {
    // Rebuild from the kept lines: the oldest entries went.
    Edit_->setPlainText(QString::fromStdU16String(Log_.Text()));
  } else {
    // The line as kept: its control characters (a lone CR, ESC, the separators U+2028 and U+2029, at
    // which the text box would break a line) shown.
    Edit_->appendPlainText(QString::fromStdU16String(Log_.Lines().back()));
  }
  if (Show && !isVisible()) {
    CaretBeforeEnd = false;
    show();
  }
  if (CaretBeforeEnd && Dropped == 0) {
    Caret.clearSelection();
    Edit_->setTextCursor(Caret);
    Edit_->verticalScrollBar()->setValue(Scroll);
  } else {
    ShowLastLine();
  }
}

void TLog::ShowLastLine() {
  // The caret goes to the start of the last line: the view shows the lines' starts, not the end of the
  // last line (a long one would scroll every other line's start out of sight).
  Edit_->moveCursor(QTextCursor::End);
  Edit_->moveCursor(QTextCursor::StartOfBlock);
  Edit_->horizontalScrollBar()->setValue(0);
}

void TLog::Open() {
  if (!isVisible()) {
    ShowLastLine();
  } else {
    // Show Log on an open window leaves the caret where it is, without the selection.
    QTextCursor Caret = Edit_->textCursor();
    Caret.clearSelection();
    Edit_->setTextCursor(Caret);
  }
  show();
  raise();
  // Active, so that its keys (Escape closes it) reach it.
  activateWindow();
}

void TLog::Clear() {
  Log_.Clear();
  Edit_->clear();
}
