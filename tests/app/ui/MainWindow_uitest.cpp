// The main window driven offscreen: start-up from the command line, a search over a tree (and into a
// ZIP archive) that fills the results list and the log, sorting by a header click, the interface
// language switch, and the settings and histories kept between two runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "app/IO.h"
#include "app/MainForm.h"
#include "app/Options.h"
#include "app/ResList.h"
#include "app/ui/GripForm.h"
#include "app/ui/LogWindow.h"
#include "app/ui/MainActions.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDlg.h"
#include "app/ui/PreferencesForm.h"
#include "app/ui/WideSBar.h"
#include "core/FileLayer.h"
#include "core/WideFormat.h"
#include "core/WideStrings.h"
#include "search/SrchRes.h"
#include "tests/app/AppFixtures.h"

namespace {

// A stored ZIP of one file, "inner/note.txt" holding "hello from the zip", made by Python's zipfile.
std::string ZipFixture() { return ReadFileBytes(AppTestData("ui/note.zip")); }

// Runs Act on the next modal dialog or pop-up menu once it shows (polled, since it opens inside a posted
// event or a nested loop); gives up after a few seconds.
void WhenShown(std::function<bool()> Act) {
  auto* Poll = new QTimer;
  auto Tries = std::make_shared<int>(0);
  QObject::connect(Poll, &QTimer::timeout, [Poll, Act, Tries] {
    if (Act() || ++*Tries > 300) Poll->deleteLater();
  });
  Poll->start(10);
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageDlgHandler = [this](TMessageDlgRequest& R) {
      Boxes_.push_back(R.Text);
      return (R.Buttons & mbYes) ? mrYes : mrOk;
    };
    // These tests drive the search panel: the panel style is stored, so the search dialog does not
    // open by itself at the first activation.
    SetDefaultOptions();
    ProgramSettings().ViewOptions.InterfaceStyle = 0;
    ASSERT_TRUE(SaveOptions());
    WriteFileBytes(Tree_ / "a.txt", "say hello world");
    WriteFileBytes(Tree_ / "b.txt", "nothing here");
    WriteFileBytes(Tree_ / "zz-hello.txt", "name hit");
    WriteFileBytes(Tree_ / "note.zip", ZipFixture());
  }
  void TearDown() override { MessageDlgHandler = nullptr; }

  TMainCommandLine CommandLine(const std::string& Text) {
    return TreeSearchCommandLine(ProgramDir_.Path, Tree_.Path, Text);
  }

  std::vector<std::string> Column(TMain& Main, int Col) {
    std::vector<std::string> Cells;
    auto* Model = Main.ResList()->model();
    for (int Row = 0; Row < Model->rowCount(); ++Row)
      Cells.push_back(Model->index(Row, Col).data().toString().toStdString());
    return Cells;
  }

  TRegistrySandbox Registry_;
  TTempFolder Tree_, ProgramDir_;
  std::vector<std::u16string> Boxes_;
};

TEST_F(MainWindowTest, SearchFillsTheListTheLogAndTheStatusLine) {
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  EXPECT_EQ(Main.PatternCombo()->currentText(), QStringLiteral("hello"));
  Main.SearchStartExec();
  std::vector<std::string> Names = Column(Main, 0);
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"a.txt", "note.txt", "zz-hello.txt"}));
  // The archive item shows the archive's path, "|" and its folder, once.
  std::vector<std::string> Folders = Column(Main, 1);
  EXPECT_EQ(std::count(Folders.begin(), Folders.end(), Tree_.Path + "/note.zip|inner"), 1);
  EXPECT_EQ(std::count(Folders.begin(), Folders.end(), Tree_.Path), 2);
  EXPECT_TRUE(Boxes_.empty());
  EXPECT_NE(Main.StatusText().find(u"3"), std::u16string::npos);
  QString Log = Main.GetLogForm()->Memo()->toPlainText();
  EXPECT_TRUE(Log.contains(QStringLiteral(">>> "))) << Log.toStdString();
  EXPECT_TRUE(Log.contains(QStringLiteral("<<< "))) << Log.toStdString();

  // Sorting by name ascending, then descending, keeps the focused row.
  Main.ResList()->setCurrentIndex(Main.ResList()->model()->index(0, 0));
  std::string Focused = Main.ResList()->currentIndex().data().toString().toStdString();
  Main.ResList()->header()->sectionClicked(0);
  EXPECT_EQ(Column(Main, 0), (std::vector<std::string>{"a.txt", "note.txt", "zz-hello.txt"}));
  Main.ResList()->header()->sectionClicked(0);
  EXPECT_EQ(Column(Main, 0), (std::vector<std::string>{"zz-hello.txt", "note.txt", "a.txt"}));
  EXPECT_EQ(Main.ResList()->currentIndex().data().toString().toStdString(), Focused);

  // Type-to-find, and dragging out: a plain file goes as a file URL, an archive item not at all.
  auto* Model = Main.ResList()->model();
  QModelIndexList Hits = Model->match(Model->index(0, 0), Qt::DisplayRole, QStringLiteral("NO"), 1,
                                      Qt::MatchStartsWith | Qt::MatchWrap);
  ASSERT_EQ(Hits.size(), 1);
  EXPECT_EQ(Hits[0].data().toString(), QStringLiteral("note.txt"));
  EXPECT_FALSE(Model->flags(Hits[0]) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(Model->mimeData({Hits[0]}), nullptr);
  QModelIndex Plain = Model->match(Model->index(0, 0), Qt::DisplayRole, QStringLiteral("a."), 1,
                                   Qt::MatchStartsWith | Qt::MatchWrap)[0];
  std::unique_ptr<QMimeData> Drag(Model->mimeData({Plain}));
  ASSERT_NE(Drag, nullptr);
  EXPECT_EQ(Drag->urls().value(0).toLocalFile().toStdString(), Tree_ / "a.txt");

  // Nothing found: the list empties and the user is told.
  Main.PatternCombo()->setEditText(QStringLiteral("absent-word"));
  Main.SearchStartExec();
  EXPECT_EQ(Main.ResList()->model()->rowCount(), 0);
  ASSERT_EQ(Boxes_.size(), 1u);

  // Keeps the window on the screen for a while when asked (to take a picture of it).
  if (const char* Hold = std::getenv("SCRYLINE_UITEST_HOLD_MS")) {
    Main.PatternCombo()->setEditText(QStringLiteral("hello"));
    Main.SearchStartExec();
    Main.ShowLogExec();
    QEventLoop Loop;
    QTimer::singleShot(std::atoi(Hold), &Loop, &QEventLoop::quit);
    Loop.exec();
    if (const char* Grab = std::getenv("SCRYLINE_UITEST_GRAB"))
      Main.GetLogForm()->grab().save(QString::fromUtf8(Grab));
  }
}

TEST_F(MainWindowTest, StopFromInsideTheSearch) {
  for (int I = 0; I < 40; ++I) WriteFileBytes(Tree_ / ("many" + std::to_string(I) + ".txt"), "hello");
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.show();
  // A click on Stop arrives while the search pumps events.
  QTimer::singleShot(0, &Main, [&] { Main.SearchStopExec(); });
  Main.SearchStartExec();
  EXPECT_FALSE(Main.SearchRun().Busy);
  EXPECT_LT(Main.ResList()->model()->rowCount(), 43);
  QApplication::processEvents();
  QString Log = Main.GetLogForm()->Memo()->toPlainText();
  EXPECT_FALSE(Log.contains(QStringLiteral("<<< ") + QString::fromStdString(GetMsg(TMsgIndex::SrchFin))));
  EXPECT_TRUE(Log.contains(QString::fromStdString(GetMsg(TMsgIndex::UserInterrupt)))) << Log.toStdString();
}

// Closing the window while the search walks inner archives: the search stops, and the folders it
// extracted them to are gone once it has (they once stayed, hundreds of megabytes of them).
TEST_F(MainWindowTest, ClosingTheWindowDuringASearchStopsItAndRemovesItsTemporaryFolders) {
  ProgramSettings().ArchiveFlags.ProcessSubarchives = true;
  ASSERT_TRUE(SaveOptions());
  WriteFileBytes(Tree_ / "nested.zip", ReadFileBytes(AppTestData("ui/nested.zip")));
  TTempFolder Temp;
  const char* OldTmp = std::getenv("TMPDIR");
  const std::string SavedTmp = OldTmp != nullptr ? OldTmp : "";
  ::setenv("TMPDIR", Temp.Path.c_str(), 1);
  auto FilesBelow = [&Temp] {
    int N = 0;
    std::error_code Ec;
    for (const auto& E : std::filesystem::recursive_directory_iterator(Temp.Path, Ec))
      if (E.is_regular_file()) ++N;
    return N;
  };
  bool Closed = false;
  {
    TMain Main(CommandLine("hello"), ProgramDir_.Path);
    Main.show();
    QApplication::processEvents();
    // Polled at every event pump of the search: once an inner archive lies in the temporary folder, the
    // user closes the window, and the program quits as it does when its last window closes.
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      if (!Closed && Main.SearchRun().Busy && FilesBelow() > 0) {
        Closed = true;
        Main.close();
        QCoreApplication::quit();
      }
    });
    Poll.start(0);
    Main.SearchStartExec();
    Poll.stop();
    EXPECT_TRUE(Closed);
    EXPECT_FALSE(Main.SearchRun().Busy);
    EXPECT_FALSE(Main.isVisible());
    // Stopped: the later inner archives were never reached.
    EXPECT_LT(Main.ResList()->model()->rowCount(), 30);
    EXPECT_EQ(FilesBelow(), 0);
  }
  std::vector<std::string> Left;
  std::error_code Ec;
  for (const auto& E : std::filesystem::recursive_directory_iterator(Temp.Path, Ec))
    Left.push_back(E.path().string());
  EXPECT_EQ(Left, std::vector<std::string>{});
  if (OldTmp != nullptr)
    ::setenv("TMPDIR", SavedTmp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// The program's start removes what searches killed outright left in the temporary folder: the conversion
// server's folder, a converter's run folder and an extracted archive item of a process that has ended go;
// those of a process that runs stay.
TEST_F(MainWindowTest, StartRemovesWhatEndedRunsLeft) {
  const TEndedRunFolders Left;
  { TMain Main(CommandLine("hello"), ProgramDir_.Path); }
  for (const std::string& Folder : Left.EndedFolders())
    EXPECT_FALSE(std::filesystem::exists(Folder)) << Folder;
  for (const std::string& Folder : Left.LiveFolders()) EXPECT_TRUE(std::filesystem::exists(Folder)) << Folder;
}

TEST_F(MainWindowTest, LanguageSwitchTranslatesTheWindowAndBack) {
  WriteFileBytes(ProgramDir_ / "qvsrchru.lng", ReadFileBytes(AppTestData("lng/qvsrchru.lng")));
  TMain Main(CommandLine(""), ProgramDir_.Path);
  Main.show();
  ASSERT_EQ(Main.Languages().GetLanguageCount(), 2);
  ASSERT_EQ(Main.LanguageMenu().Items.size(), 2u);
  auto* Start = Main.findChild<QPushButton*>(QStringLiteral("StartBtn"));
  ASSERT_NE(Start, nullptr);
  Main.SetLanguage(1);
  EXPECT_EQ(Main.windowTitle().toStdU16String(), u"Скрайлайн - поиск");
  EXPECT_EQ(Start->toolTip().toStdU16String(), u"Начать поиск");
  EXPECT_EQ(GetMsgW(TMsgIndex::SrchFin), u"Поиск завершён");
  Main.SetLanguage(0);
  EXPECT_EQ(Main.windowTitle(), QStringLiteral("Scryline"));
  EXPECT_TRUE(Start->toolTip().isEmpty());
}

// The Size column was made for small files: a large one's grouped size ("123,456,789") was cut. It widens
// to the sizes it shows, in whatever font the list has, at every search, and keeps a width the user made
// wider.
TEST_F(MainWindowTest, SizeColumnWidensToTheSizesItShows) {
  WriteFileBytes(Tree_ / "large.txt", "hello" + std::string(1234567, ' '));
  WriteFileBytes(Tree_ / "more-hello.txt", "hello");
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.show();
  QFont Large = Main.ResList()->font();
  Large.setPixelSize(40);
  Main.ResList()->setFont(Large);
  QHeaderView* Header = Main.ResList()->header();
  const int Designed = Header->sectionSize(rlcSize);
  auto* Model = Main.ResList()->model();
  // The widest size text of the list with the margins the style keeps on either side of an item's text.
  auto Widest = [&] {
    const int Margin =
        Main.ResList()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Main.ResList()) + 1;
    int Width = 0;
    for (int Row = 0; Row < Model->rowCount(); ++Row)
      Width = std::max(
          Width,
          QFontMetrics(Large).horizontalAdvance(Model->index(Row, rlcSize).data().toString()) + 2 * Margin);
    return Width;
  };
  Main.SearchStartExec();
  QApplication::processEvents();
  ASSERT_EQ(Model->rowCount(), 5);
  ASSERT_GT(Widest(), Designed) << "the sizes fit the designed column anyway";
  EXPECT_GE(Header->sectionSize(rlcSize), Widest());
  // The next search, with fewer rows than the list had.
  Header->resizeSection(rlcSize, Designed);
  std::filesystem::remove(Tree_ / "more-hello.txt");
  Main.SearchStartExec();
  QApplication::processEvents();
  ASSERT_EQ(Model->rowCount(), 4);
  EXPECT_GE(Header->sectionSize(rlcSize), Widest());
  // Smaller sizes leave a wider column as it is.
  const int Wider = Widest() + 100;
  Header->resizeSection(rlcSize, Wider);
  std::filesystem::remove(Tree_ / "large.txt");
  Main.SearchStartExec();
  QApplication::processEvents();
  ASSERT_EQ(Model->rowCount(), 3);
  EXPECT_EQ(Header->sectionSize(rlcSize), Wider);
}

// The Size column was fitted to the sizes only when rows arrived: after a larger main font, or a language
// that groups the digits with a wider separator, a large size read "1,234,5..." until the next search. It is
// fitted again at once, and the rows grow with the font.
TEST_F(MainWindowTest, SizeColumnAndRowsFollowTheMainFontAndTheDigitGrouping) {
  if (!QFontDatabase::families().contains("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
  WriteFileBytes(Tree_ / "large.txt", "hello" + std::string(1234567, ' '));
  WriteFileBytes(ProgramDir_ / "qvsrchru.lng", ReadFileBytes(AppTestData("lng/qvsrchru.lng")));
  const TFormatSettings KeptFormat = GetFormatSettings();
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.show();
  Main.SearchStartExec();
  QApplication::processEvents();
  QHeaderView* Header = Main.ResList()->header();
  auto* Model = Main.ResList()->model();
  ASSERT_GE(Model->rowCount(), 2);
  // The widest size text in the list's font, with the margins the style keeps on either side of a text.
  auto Widest = [&] {
    const int Margin =
        Main.ResList()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Main.ResList()) + 1;
    int Width = 0;
    for (int Row = 0; Row < Model->rowCount(); ++Row)
      Width = std::max(Width, Main.ResList()->fontMetrics().horizontalAdvance(
                                  Model->index(Row, rlcSize).data().toString()) +
                                  2 * Margin);
    return Width;
  };
  const int Before = Header->sectionSize(rlcSize);
  // Options > Main Font: a large font chosen in the font dialog, then the window closed. Each step waits
  // for the window the one before opens.
  WhenShown([] {
    auto* Options = qobject_cast<TPreferences*>(QApplication::activeModalWidget());
    if (Options == nullptr || !Options->isVisible()) return false;
    WhenShown([] {
      auto* Fonts = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
      if (Fonts == nullptr || !Fonts->isVisible()) return false;
      Fonts->setCurrentFont(QFont("DejaVu Sans", 32));
      WhenShown([] {
        auto* Shown = qobject_cast<TPreferences*>(QApplication::activeModalWidget());
        if (Shown == nullptr) return false;
        Shown->accept();
        return true;
      });
      Fonts->accept();
      return true;
    });
    QMetaObject::invokeMethod(Options->InterfacePage->MainFontBtn, &QPushButton::click, Qt::QueuedConnection);
    return true;
  });
  Main.OptionsExec();
  ASSERT_LE(ProgramSettings().MainFont.Height, -30) << "the font dialog was not answered";
  EXPECT_EQ(Main.ResList()->font().pixelSize(), -ProgramSettings().MainFont.Height);
  ASSERT_GT(Widest(), Before) << "the sizes fit the column in the large font anyway";
  EXPECT_GE(Header->sectionSize(rlcSize), Widest()) << "after the font change";
  QApplication::processEvents();
  EXPECT_GE(Main.ResList()->visualRect(Model->index(0, rlcName)).height(),
            Main.ResList()->fontMetrics().height());
  // A language whose digits are grouped with a wide space.
  TFormatSettings Wide = KeptFormat;
  Wide.ThousandSeparator = u'\u2003';
  SetFormatSettings(Wide);
  const int Grouped = Header->sectionSize(rlcSize);
  ASSERT_GT(Widest(), Grouped) << "the wide separator fits the column anyway";
  Main.SetLanguage(1);
  EXPECT_GE(Header->sectionSize(rlcSize), Widest()) << "after the language change";
  SetFormatSettings(KeptFormat);
  Main.SetLanguage(0);
}

// An empty date (an open bound) opened its calendar at December 1899, the edit's least date: it opens at the
// month of today, and a date that is set opens at its own month.
TEST_F(MainWindowTest, EmptyDateOpensItsCalendarAtToday) {
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.show();
  Main.findChild<QGroupBox*>(QStringLiteral("FilterBox"))->setChecked(true);
  Main.findChild<QCheckBox*>(QStringLiteral("DateCheck"))->setChecked(true);
  auto* Edit = Main.findChild<QDateEdit*>(QStringLiteral("DateFromEdit"));
  ASSERT_NE(Edit, nullptr);
  QApplication::processEvents();
  ASSERT_TRUE(Edit->isEnabled() && Edit->isVisible());
  // The page the calendar shows when the edit's arrow is clicked.
  auto Opened = [Edit] {
    QStyleOptionComboBox Option;
    Option.initFrom(Edit);
    Option.editable = true;
    Option.subControls = QStyle::SC_All;
    const QRect Arrow =
        Edit->style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxArrow, Edit);
    QTest::mouseClick(Edit, Qt::LeftButton, Qt::NoModifier, Arrow.center());
    QCalendarWidget* Calendar = Edit->calendarWidget();
    const bool Shown = Calendar->isVisible();
    const QDate Page(Calendar->yearShown(), Calendar->monthShown(), 1);
    Calendar->window()->close();
    return Shown ? Page : QDate();
  };
  ASSERT_EQ(Edit->date(), Edit->minimumDate()) << "the bound is not open";
  const QDate Today = QDate::currentDate();
  const QDate Page = Opened();
  ASSERT_TRUE(Page.isValid()) << "the calendar did not open";
  // Today may turn into tomorrow between the two readings.
  EXPECT_TRUE(Page == QDate(Today.year(), Today.month(), 1) ||
              Page == QDate(Today.addDays(1).year(), Today.addDays(1).month(), 1))
      << Page.toString(Qt::ISODate).toStdString();
  Edit->setDate(QDate(2020, 5, 6));
  EXPECT_EQ(Opened(), QDate(2020, 5, 1));
}

TEST_F(MainWindowTest, SettingsAndHistoriesPersistBetweenRuns) {
  {
    TMain Main(CommandLine("hello"), ProgramDir_.Path);
    Main.show();
    Main.findChild<QCheckBox*>(QStringLiteral("CaseSensCheck"))->setChecked(true);
    Main.SearchStartExec();
    Main.close();
  }
  TMain Again(CommandLine(""), ProgramDir_.Path);
  Again.show();
  QApplication::processEvents();
  EXPECT_TRUE(Again.findChild<QCheckBox*>(QStringLiteral("CaseSensCheck"))->isChecked());
  EXPECT_EQ(Again.PatternCombo()->currentText(), QString()) << "no text option: the box starts empty";
  ASSERT_GT(Again.PatternCombo()->count(), 0);
  EXPECT_EQ(Again.PatternCombo()->itemText(0), QStringLiteral("hello"));
  EXPECT_EQ(Again.PathCombo()->itemText(0).toStdString(), Tree_.Path);
}

TEST_F(MainWindowTest, ConversionTurnedOffForLackOfConvertersIsNotStoredAsTheUsersChoice) {
  auto ConvertBox = [](TMain& Main) { return Main.findChild<QCheckBox*>(QStringLiteral("ConvToTextCheck")); };
  {
    // The user's choice: conversion on.
    TMain Main(CommandLine("hello"), ProgramDir_.Path);
    Main.show();
    ProgramSettings().ScanOptions.ConvertToText = true;
    SaveOptions();
  }
  {
    // No converter in the program folder: the box is off and greyed; a search and the close store
    // the settings.
    TMain Main(CommandLine("hello"), ProgramDir_.Path);
    Main.show();
    QApplication::processEvents();
    EXPECT_FALSE(ConvertBox(Main)->isChecked());
    EXPECT_FALSE(ConvertBox(Main)->isEnabled());
    Main.SearchStartExec();
    Main.close();
  }
  // Converters found at the next start: conversion is on again.
  const std::string Plugin = std::string(SCRYLINE_TEST_PLUGINS) + "/impxls.so";
  std::ifstream In(Plugin, std::ios::binary);
  ASSERT_TRUE(In) << Plugin;
  WriteFileBytes(ProgramDir_ / "impxls.so", std::string(std::istreambuf_iterator<char>(In), {}));
  TMain Again(CommandLine("hello"), ProgramDir_.Path);
  Again.show();
  QApplication::processEvents();
  EXPECT_TRUE(ConvertBox(Again)->isEnabled());
  EXPECT_TRUE(ConvertBox(Again)->isChecked());
}

TEST_F(MainWindowTest, ClosingWithSettingsThatCannotBeWrittenTellsTheUser) {
  {
    TMain Main(CommandLine("hello"), ProgramDir_.Path);
    Main.show();
    QApplication::processEvents();
    // While the program runs, a regular file takes the settings folder's place: nothing can be written
    // below it (even as root).
    std::filesystem::remove_all(Registry_.Folder / "Quorvane");
    WriteFileBytes(Registry_.Folder / "Quorvane", "not a folder");
    Boxes_.clear();
    Main.close();
  }
  ASSERT_EQ(Boxes_.size(), 1u);
  const std::string Text = Utf16ToUtf8(Boxes_[0]);
  EXPECT_NE(Text.find("The settings could not be saved in \"" + Registry_.ProgramKeyFolder() + "\""),
            std::string::npos)
      << Text;

  // With the folder writable again, closing says nothing and the settings are there at the next start.
  std::remove((Registry_.Folder / "Quorvane").c_str());
  Boxes_.clear();
  {
    TMain Main(CommandLine("hello"), ProgramDir_.Path);
    Main.show();
    Main.close();
  }
  EXPECT_TRUE(Boxes_.empty());
  std::ifstream Options(Registry_.ProgramKeyFolder() + "/Options.val");
  EXPECT_TRUE(Options.good());
}

TEST_F(MainWindowTest, StartRemovesWhatInterruptedSettingsWritesLeftBehind) {
  {
    TMain Main(CommandLine("hello"), ProgramDir_.Path);
    Main.show();
    Main.close();
  }
  const std::string Stale = Registry_.ProgramKeyFolder() + "/.Options.val.Qx81zA";
  WriteFileBytes(Stale, "half a value");
  TMain Again(CommandLine("hello"), ProgramDir_.Path);
  std::ifstream Left(Stale);
  EXPECT_FALSE(Left.good()) << "the temporary file of an interrupted write is still there";
}

TEST_F(MainWindowTest, CommandsLayerCarriesToolbarMenusAndResultMenu) {
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();

  // Every command is one action of the commands layer, shown by the menus and the toolbar.
  const std::pair<const char*, std::vector<int32_t>> Menus[] = {
      {"mFile", {maPreview, maPrint, maExit}},
      {"mSearch", {maSearchStart, maSearchStop, maSearchPause}},
      {"mView", {maShowLog, maOptions}},
      {"mHelp", {maHelp}},
  };
  for (const auto& [MenuName, Indexes] : Menus) {
    auto* Menu = Main.menuBar()->findChild<QMenu*>(QString::fromUtf8(MenuName));
    ASSERT_NE(Menu, nullptr) << MenuName;
    for (int32_t Index : Indexes) {
      const char* Name = MainActionTable[Index].Name;
      // One action by that name: the window makes none of its own beside the commands layer's.
      QList<QAction*> Found = Main.findChildren<QAction*>(QString::fromUtf8(Name));
      ASSERT_EQ(Found.size(), 1) << Name;
      EXPECT_EQ(Found[0], Main.Actions().ActionByIndex(Index)) << Name;
      EXPECT_TRUE(Menu->actions().contains(Found[0])) << MenuName << " " << Name;
    }
  }
  QToolBar* Bar = Main.findChild<QToolBar*>(QStringLiteral("ToolBar"));
  ASSERT_NE(Bar, nullptr);
  EXPECT_TRUE(Bar->isVisible());
  for (int32_t Tag = 0; Tag < kMainActionCount; ++Tag)
    EXPECT_NE(Main.Actions().ToolButtonByTag(Tag), nullptr) << Tag;

  // The Archives button toggles the archives box; the box follows the button and back.
  auto* Archives = Main.findChild<QCheckBox*>(QStringLiteral("ArchivesCheck"));
  const bool ArchivesBefore = Archives->isChecked();
  Main.Actions().ToolButtonByTag(maSearchArchives)->click();
  QApplication::processEvents();
  EXPECT_NE(Archives->isChecked(), ArchivesBefore);
  Main.Actions().ToolButtonByTag(maSearchArchives)->click();
  QApplication::processEvents();
  EXPECT_EQ(Archives->isChecked(), ArchivesBefore);

  // Start from the toolbar runs once the click has been handled: in the dialog style it asks with the
  // search dialog, which starts from the window's fields and runs the search on "Search".
  ProgramSettings().ViewOptions.InterfaceStyle = 1;
  QString DialogPattern;
  WhenShown([&] {
    QWidget* Dialog = QApplication::activeModalWidget();
    if (Dialog == nullptr) return false;
    DialogPattern = Dialog->findChild<QComboBox*>(QStringLiteral("PatternCmb"))->currentText();
    Dialog->findChild<QPushButton*>(QStringLiteral("SearchBtn"))->click();
    return true;
  });
  Main.Actions().ToolButtonByTag(maSearchStart)->click();
  EXPECT_EQ(Main.ResList()->model()->rowCount(), 0);
  QApplication::processEvents();
  EXPECT_EQ(DialogPattern, QStringLiteral("hello"));
  std::vector<std::string> Names = Column(Main, 0);
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"a.txt", "note.txt", "zz-hello.txt"}));

  // A right click on a result opens its menu; an archive item's menu offers extraction, a file's does not.
  auto* Model = Main.ResList()->model();
  for (const char* Row : {"note.txt", "a.txt"}) {
    QModelIndex Index =
        Model->match(Model->index(0, 0), Qt::DisplayRole, QString::fromUtf8(Row), 1, Qt::MatchExactly)[0];
    QString Shown;
    std::vector<int> Ids;
    WhenShown([&] {
      auto* Popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (Popup == nullptr) return false;
      Shown = Popup->objectName();
      for (QAction* A : Popup->actions())
        if (!A->isSeparator()) Ids.push_back(A->data().toInt());
      Popup->close();
      return true;
    });
    QPoint At = Main.ResList()->visualRect(Index).center();
    QContextMenuEvent Click(QContextMenuEvent::Mouse, At, Main.ResList()->viewport()->mapToGlobal(At));
    QApplication::sendEvent(Main.ResList()->viewport(), &Click);
    EXPECT_EQ(Shown, QStringLiteral("ResultPopup")) << Row;
    EXPECT_EQ(Main.ResList()->currentIndex().row(), Index.row());
    const bool InArchive = std::string(Row) == "note.txt";
    EXPECT_EQ(std::count(Ids.begin(), Ids.end(), rmExtract), InArchive ? 1 : 0) << Row;
    EXPECT_EQ(std::count(Ids.begin(), Ids.end(), rmPreview), 1) << Row;
  }
}

TEST(WideStatusBar, PanelsBeyondTheLimitAreNotLaidOut) {
  QWidget Window;
  auto* Bar = new TWideStatusBar(&Window);
  for (int I = 0; I < 130; ++I) Bar->AddPanel({u"\u0436 " + Utf8ToUtf16(std::to_string(I)), 40, 0, 1});
  EXPECT_EQ(Bar->PanelCount(), 130);
  ASSERT_NE(Bar->PanelLabel(kMaxStatusPanels - 1), nullptr);
  EXPECT_EQ(Bar->PanelLabel(kMaxStatusPanels), nullptr);
  // UTF-16 text shows as given.
  EXPECT_EQ(Bar->PanelLabel(5)->text().toStdU16String(), u"\u0436 5");
  Window.show();
  Bar->SetSimplePanel(true);
  Bar->SetSimpleText(u"simple");
  EXPECT_FALSE(Bar->PanelLabel(0)->isVisible());
  Bar->SetSimplePanel(false);
  EXPECT_TRUE(Bar->PanelLabel(0)->isVisible());
  // A hint goes to the first panel, or to the simple text in simple mode.
  Bar->ShowHint(u"hint");
  EXPECT_EQ(Bar->Panel(0).Text, u"hint");
  Bar->SetSimplePanel(true);
  Bar->ShowHint(u"simple hint");
  EXPECT_EQ(Bar->SimpleText(), u"simple hint");
}

TEST(GripForm, NoGripWhileMaximized) {
  TGripForm Form;
  Form.show();
  EXPECT_TRUE(Form.isSizeGripEnabled());
  Form.setWindowState(Qt::WindowMaximized);
  QApplication::processEvents();
  EXPECT_FALSE(Form.isSizeGripEnabled());
  Form.setWindowState(Qt::WindowNoState);
  QApplication::processEvents();
  EXPECT_TRUE(Form.isSizeGripEnabled());
}

TEST(QueryStringDialog, BlankTextIsRefusedUnlessAllowed) {
  int Tries = 0;
  std::function<void()> Answer = [&] {
    auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      QTimer::singleShot(10, Answer);
      return;
    }
    auto* Edit = Dialog->findChild<QLineEdit*>();
    auto* Ok = Dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    Edit->setText(Tries == 0 ? QStringLiteral("   ") : QStringLiteral("named"));
    Ok->click();
    if (++Tries < 2) QTimer::singleShot(10, Answer);
  };
  QTimer::singleShot(10, Answer);
  std::u16string Value = u"old";
  EXPECT_TRUE(QueryString(static_cast<int32_t>(TMsgIndex::EnterMask),
                          static_cast<int32_t>(TMsgIndex::EditMask), Value, nullptr, false));
  EXPECT_EQ(Tries, 2) << "the blank answer kept the dialog open";
  EXPECT_EQ(Value, u"named");
}

// The naming dialog with a history list showed the proposed name unselected, so typing added to it: in
// either box the name is selected, and typing replaces it.
TEST(QueryStringDialog, ProposedNameIsSelectedInEitherBox) {
  TWideStringList History;
  History.Add(u"older");
  const TWideStringList* const Lists[] = {nullptr, &History};
  for (const TWideStringList* List : Lists) {
    SCOPED_TRACE(List ? "with history" : "without history");
    QString Selected;
    std::function<void()> Answer = [&] {
      auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!Dialog || !Dialog->isVisible()) {
        QTimer::singleShot(10, Answer);
        return;
      }
      // The focused box; a combo box's text is its line's.
      QWidget* Focus = Dialog->focusWidget();
      if (auto* Combo = qobject_cast<QComboBox*>(Focus)) Focus = Combo->lineEdit();
      if (auto* Edit = qobject_cast<QLineEdit*>(Focus)) Selected = Edit->selectedText();
      Dialog->reject();
    };
    QTimer::singleShot(10, Answer);
    std::u16string Value = u"proposed";
    EXPECT_FALSE(QueryString(static_cast<int32_t>(TMsgIndex::SavePaths),
                             static_cast<int32_t>(TMsgIndex::SaveSelectedPathsAs), Value, List, false));
    EXPECT_EQ(Selected, QStringLiteral("proposed"));
  }
}

TEST(LogWindow, NewLinesLeaveTheReadersCaret) {
  TLog Log;
  Log.AddLine("first\r\nsecond", true);
  EXPECT_TRUE(Log.isVisible());
  QTextCursor Caret = Log.Memo()->textCursor();
  Caret.setPosition(2);
  Log.Memo()->setTextCursor(Caret);
  Log.AddLine("third", false);
  EXPECT_EQ(Log.Memo()->textCursor().position(), 2);
  EXPECT_EQ(Log.Memo()->toPlainText(), QStringLiteral("first\nsecond\nthird"));
  // On the last line, the caret follows the new lines, to the start of the last one.
  Log.Memo()->moveCursor(QTextCursor::End);
  Log.AddLine("fourth", false);
  EXPECT_EQ(Log.Memo()->textCursor().position(), Log.Memo()->document()->lastBlock().position());
  // The copy keeps every character, also those outside any 8-bit code page.
  Log.AddLine("\xd0\xbf\xd0\xbe\xd0\xb8\xd1\x81\xd0\xba \xe2\x9c\x93", false);
  Log.findChild<QAction*>(QStringLiteral("mCopy"))->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith(
      QString::fromUtf8("\xd0\xbf\xd0\xbe\xd0\xb8\xd1\x81\xd0\xba \xe2\x9c\x93")))
      << QApplication::clipboard()->text().toStdString();
  Log.Clear();
  EXPECT_TRUE(Log.Memo()->toPlainText().isEmpty());
  EXPECT_EQ(Log.Lines().LogTextLength(), 0);
}

// A name's ESC sequence or line separator (U+2028, which the text box breaks a line at) in a line: shown,
// while the text's own line breaks stay; the copied text is the shown one.
TEST(LogWindow, ControlCharactersAreShownAndLinesStay) {
  TLog Log;
  Log.AddLine("Error \"a\x1b[2Jb\u2028c\rd\".\r\nnext\nlast", false);
  const QString Shown = QString::fromUtf8("Error \"a<U+001B>[2Jb<U+2028>c<U+000D>d\".\nnext\nlast");
  EXPECT_EQ(Log.Memo()->toPlainText(), Shown);
  EXPECT_EQ(Log.Memo()->document()->blockCount(), 3);
  EXPECT_EQ(Log.Lines().Lines().size(), 1u);
  Log.findChild<QAction*>(QStringLiteral("mCopy"))->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), Shown);
}

// The log window opened scrolled to the end of its longest line, every line's start out of sight, and
// did not close on Escape although its menu says so: it opens at the start of its last line, active, and
// Escape closes it.
TEST_F(MainWindowTest, LogWindowOpensAtTheLinesStartsAndClosesOnEscape) {
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  TLog* Log = Main.GetLogForm();
  Log->hide();
  const std::string Long(600, 'x');
  for (int I = 0; I < 60; ++I)
    Log->AddLine("line " + std::to_string(I) + " " + (I % 7 == 3 ? Long : ""), false);
  Log->AddLine("the last line, and long: " + Long, false);
  for (int Round = 0; Round < 2; ++Round) {
    Main.ShowLogExec();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Log)) << Round;
    QApplication::processEvents();
    QScrollBar* Across = Log->Memo()->horizontalScrollBar();
    QScrollBar* Down = Log->Memo()->verticalScrollBar();
    EXPECT_GT(Across->maximum(), 0) << "the lines are wider than the window";
    EXPECT_EQ(Across->value(), 0) << Round;
    EXPECT_EQ(Down->value(), Down->maximum()) << "the last line is in sight";
    // A new line is followed, still from the lines' starts.
    Log->AddLine("one more " + Long, false);
    QApplication::processEvents();
    EXPECT_EQ(Across->value(), 0) << Round;
    EXPECT_EQ(Down->value(), Down->maximum()) << Round;
    // Escape on the text, as the menu's "Close Esc" says.
    QTest::keyClick(Log->Memo(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(Log->isVisible()) << Round;
    // Opened again after a look far to the right, it is back at the lines' starts.
    Across->setValue(Across->maximum());
  }
  EXPECT_TRUE(Main.isVisible());
}

// The log window was placed only when it was first made: closed and shown again (by Show Log, or by a
// line that asks to be seen), it came back wherever it had been. Each time it shows again it opens at the
// main window's lower right; while it stays open it stays where the user put it, and Show Log only clears
// a selection.
TEST_F(MainWindowTest, LogWindowShownAgainOpensAtTheMainWindowsLowerRight) {
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.setGeometry(50, 50, 700, 500);  // inside the offscreen screen of 800 x 600
  Main.show();
  QApplication::processEvents();
  ProgramSettings().ViewOptions.LogWindow = true;
  TLog* Log = Main.GetLogForm();
  // A window's frame is known only once it has been shown: the first placement may be off by its width.
  auto ExpectNear = [](const QPoint& At, const QPoint& Wanted) {
    EXPECT_LE((At - Wanted).manhattanLength(), 8)
        << At.x() << "," << At.y() << " for " << Wanted.x() << "," << Wanted.y();
  };
  auto Placed = [&] {
    const QRect Frame = Main.frameGeometry();
    return QPoint(Frame.left() + Frame.width() - Log->frameGeometry().width() - 12,
                  Frame.top() + Frame.height() - Log->frameGeometry().height() - 32);
  };
  const struct {
    const char* How;
    std::function<void()> Show;
  } Ways[] = {{"Show Log", [&] { Main.ShowLogExec(); }},
              {"a line to be seen", [&] { ::Log("look here", true); }}};
  for (const auto& Way : Ways) {
    SCOPED_TRACE(Way.How);
    Log->hide();
    Log->move(0, 0);
    Way.Show();
    QApplication::processEvents();
    EXPECT_TRUE(Log->isVisible());
    ExpectNear(Log->frameGeometry().topLeft(), Placed());
    // Moved while open, it stays where it was put.
    Log->move(10, 10);
    Way.Show();
    EXPECT_EQ(Log->frameGeometry().topLeft(), QPoint(10, 10));
  }
  // Show Log on the open window clears a selection and leaves the caret.
  QTextCursor Caret = Log->Memo()->textCursor();
  Caret.setPosition(0);
  Caret.setPosition(4, QTextCursor::KeepAnchor);
  Log->Memo()->setTextCursor(Caret);
  Main.ShowLogExec();
  EXPECT_FALSE(Log->Memo()->textCursor().hasSelection());
  EXPECT_EQ(Log->Memo()->textCursor().position(), 4);
  // After the main window moved, the log follows it the next time it opens.
  Log->hide();
  Main.move(20, 30);
  QApplication::processEvents();
  Main.ShowLogExec();
  ExpectNear(Log->frameGeometry().topLeft(), Placed());
  // A line that does not ask to be seen leaves the closed window closed.
  Log->hide();
  ::Log("quiet line", false);
  EXPECT_FALSE(Log->isVisible());
}

// Alt+F10 on the results list did nothing, and the menu key opened the row menu wherever the mouse was:
// both open it at the list's top-left corner, 2 pixels in and 2 below the header (so does the menu
// request the window system makes of the menu key); Shift+F10 is left alone.
TEST_F(MainWindowTest, MenuKeysOpenTheRowMenuBelowTheListsHeader) {
  TMain Main(CommandLine("hello"), ProgramDir_.Path);
  Main.setGeometry(0, 20, 780, 500);  // inside the offscreen screen of 800 x 600
  Main.show();
  QApplication::processEvents();
  // A narrow search panel: the menu has room on the screen right of the list's corner.
  auto* Splitter = Main.findChild<QSplitter*>(QStringLiteral("Splitter"));
  ASSERT_NE(Splitter, nullptr);
  Splitter->setSizes({280, Splitter->width() - Splitter->handleWidth() - 280});
  QApplication::processEvents();
  Main.SearchStartExec();
  QTreeView* List = Main.ResList();
  ASSERT_GT(List->model()->rowCount(), 0);
  List->setCurrentIndex(List->model()->index(0, 0));
  List->setFocus();
  const QPoint Corner = List->mapToGlobal(QPoint(2, List->header()->height() + 2));
  const struct {
    const char* Name;
    std::function<void()> Press;
    bool Opens;
  } Cases[] = {
      {"menu key", [&] { QTest::keyClick(List, Qt::Key_Menu); }, true},
      {"Alt+F10", [&] { QTest::keyClick(List, Qt::Key_F10, Qt::AltModifier); }, true},
      {"Shift+F10", [&] { QTest::keyClick(List, Qt::Key_F10, Qt::ShiftModifier); }, false},
      {"Alt+Shift+F10", [&] { QTest::keyClick(List, Qt::Key_F10, Qt::AltModifier | Qt::ShiftModifier); },
       false},
      {"F10", [&] { QTest::keyClick(List, Qt::Key_F10); }, false},
      {"menu request",
       [&] {
         QContextMenuEvent Request(QContextMenuEvent::Keyboard, QPoint(40, 40),
                                   List->mapToGlobal(QPoint(40, 40)));
         QApplication::sendEvent(List, &Request);
       },
       true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::optional<QPoint> At;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      auto* Popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (Popup == nullptr || !Popup->isVisible()) return;
      if (Popup->objectName() == QStringLiteral("ResultPopup")) At = Popup->pos();
      Popup->close();
    });
    Poll.start(10);
    C.Press();
    QApplication::processEvents();
    Poll.stop();
    EXPECT_EQ(At.has_value(), C.Opens);
    if (At) {
      EXPECT_EQ(*At, Corner);
    }
  }
}

TEST(MessageBoxes, CatalogueBoxComesBackAfterALanguageChange) {
  InstallMessageDialogs();
  int Shown = 0;
  std::function<void()> Answer = [&] {
    auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!Box) {
      QTimer::singleShot(10, Answer);
      return;
    }
    if (++Shown == 1) {
      ReshowMessageDlg();  // the language changed while the box was open
      QTimer::singleShot(10, Answer);
    } else {
      Box->button(QMessageBox::Ok)->click();
    }
  };
  QTimer::singleShot(10, Answer);
  ShowInfoMsg(TMsgIndex::SrchPatNotFound);
  EXPECT_EQ(Shown, 2);
  MessageDlgHandler = nullptr;
  CloseMessageDlgHandler = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication Application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
