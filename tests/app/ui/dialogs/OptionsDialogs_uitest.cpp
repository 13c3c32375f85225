#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include "app/Options.h"
#include "app/WHistList.h"
#include "app/ui/ArchiveOptionsFrame.h"
#include "app/ui/CustomizeToolbarForm.h"
#include "app/ui/PreferencesForm.h"
#include "archive/ArcScan.h"
#include "core/WideStrings.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/ui/dialogs/UiFixtures.h"

namespace {

class OptionsDialogs : public testing::Test {
 protected:
  void SetUp() override {
    Saved_ = ArcInfos;
    SetDefaultOptions();
  }
  void TearDown() override {
    ArcInfos = Saved_;
    SetDefaultOptions();
  }
  decltype(ArcInfos) Saved_;
};

std::vector<int32_t> Buttons() {
  std::vector<int32_t> R;
  for (int32_t I = 0; I < ProgramSettings().ToolbarButtons.GetCount(); ++I)
    R.push_back(ProgramSettings().ToolbarButtons.Get(I));
  return R;
}

}  // namespace

TEST_F(OptionsDialogs, PreferencesPagesLoadActAndSave) {
  int32_t AskMode = 1, Style = -1, Rebuilds = 0, Histories = 0;
  TPreferencesHooks Hooks;
  Hooks.PasswordAskMode = &AskMode;
  Hooks.SetInterfaceStyle = [&](int32_t S) { Style = S; };
  Hooks.BuildToolbar = [&](bool) { ++Rebuilds; };
  Hooks.LoadHistories = [&] { ++Histories; };
  Hooks.BrowseForFolder = [](const std::u16string&) { return std::u16string(u"/srv/x"); };
  TPreferences P(Hooks);
  ExpectObjectNames(&P, {"OptionsTree",
                         "CloseBtn",
                         "InterfaceStyleRadio",
                         "AnimRadio",
                         "lSample",
                         "MainFontBtn",
                         "ClearHistBtn",
                         "WarningsOnBtn",
                         "UseLargeBtnCheck",
                         "ShowBtnTxtCheck",
                         "FlatBtnCheck",
                         "ShowToolTipsCheck",
                         "SelTBBtnsBtn",
                         "MaxSizeEdit",
                         "ExcludePathsList",
                         "AddBtn",
                         "DelBtn",
                         "ArchivesCheckList",
                         "CheckAllBtn",
                         "UncheckAllBtn",
                         "ProcessSubArchivesCheck",
                         "SkipEncryptedArchivesCheck"});
  TRegistrySandbox Registry;
  TWideStringList Items;
  Items.Add(u"old pattern");
  SaveHistory(kProgramRegKey, "Pattern", Items);
  ProgramSettings().ViewOptions.WarningBits = 3;
  ProgramSettings().ArchiveFlags.SkipProtectedArchives = false;
  WhenModal(
      [&](QDialog*) {
        EXPECT_EQ(P.Pages->currentIndex(), 2);
        EXPECT_EQ(P.OptionsTree->topLevelItemCount(), 3);
        // Interface page: the style acts at once; the warnings come back on.
        P.ShowPage(0);
        P.InterfacePage->InterfaceStyleRadio->button(0)->click();
        EXPECT_EQ(Style, 1);
        P.InterfacePage->WarningsOnBtn->click();
        EXPECT_EQ(ProgramSettings().ViewOptions.WarningBits, 0);
        EXPECT_FALSE(P.InterfacePage->WarningsOnBtn->isEnabled());
        P.InterfacePage->ClearHistBtn->click();
        // Toolbar page: a box stores its setting and rebuilds the toolbar.
        P.ShowPage(1);
        const bool Large = ProgramSettings().ViewOptions.LargeButtons;
        P.ToolbarPage->Boxes[0]->click();
        EXPECT_NE(ProgramSettings().ViewOptions.LargeButtons, Large);
        EXPECT_EQ(Rebuilds, 1);
        // System page: the size field corrects itself when left; a folder twice is one entry.
        P.ShowPage(2);
        P.SystemPage->MaxSizeEdit->setText("abc");
        emit P.SystemPage->MaxSizeEdit->editingFinished();
        EXPECT_EQ(P.SystemPage->MaxSizeEdit->text(), "128");
        P.SystemPage->AddFolder();
        P.SystemPage->AddFolder();
        EXPECT_EQ(P.SystemPage->ExcludePathsList->count(), ProgramSettings().ExcludedDirs.GetCount());
        EXPECT_EQ(P.SystemPage->ExcludePathsList->currentItem()->text(), "/srv/x/");
        // Archive page: mode 1 shows the skip box grayed; "Disable all" clears every kind.
        P.ShowPage(3);
        EXPECT_EQ(P.ArchivePage->SkipEncryptedArchivesCheck->checkState(), Qt::PartiallyChecked);
        P.ArchivePage->findChild<QPushButton*>("UncheckAllBtn")->click();
        P.ArchivePage->MaxSizeEdit->setText("0");
      },
      true);
  P.Execute(2);
  EXPECT_EQ(ProgramSettings().MaxScanSize, 128 * kBytesPerMb);
  EXPECT_EQ(ProgramSettings().MaxArchiveSize, kBytesPerMb);
  for (int Kind = akExe; Kind <= akZoo; ++Kind) EXPECT_FALSE(ArcInfos[Kind].Enabled);
  EXPECT_EQ(AskMode, 1);  // the grayed box was left alone
  EXPECT_EQ(Histories, 1);
  TWideStringList Loaded;
  LoadHistory(kProgramRegKey, "Pattern", Loaded);
  EXPECT_EQ(Loaded.GetCount(), 0);

  // A click on the grayed box ticks it: skip protected archives, and ask mode 0.
  WhenModal([&](QDialog*) { P.ArchivePage->SkipEncryptedArchivesCheck->click(); }, false);
  P.Execute(3);
  EXPECT_TRUE(ProgramSettings().ArchiveFlags.SkipProtectedArchives);
  EXPECT_EQ(AskMode, 0);
}

// The main font through the font dialog: OK on the unchanged dialog keeps the font's face (it came back
// italic), a size chosen in points becomes the font's height in pixels (it was dropped), a cancel keeps all.
TEST_F(OptionsDialogs, MainFontDialogKeepsTheFaceAndTakesTheSize) {
  if (!QFontDatabase::families().contains("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
  TFontRec& Main = ProgramSettings().MainFont;
  Main.Name = "DejaVu Sans";
  Main.Height = -11;
  Main.Style = 0;
  int32_t Applied = 0, PointSize = 0;
  bool Answer = true;
  TPreferencesHooks Hooks;
  Hooks.ApplyMainFont = [&] { ++Applied; };
  // Qt's dialog without its event loop: opened at the font, answering with its current font.
  Hooks.PickFont = [&](QFont& Font) {
    QFontDialog Dialog;
    Dialog.setCurrentFont(Font);
    Font = Dialog.currentFont();
    if (PointSize > 0) Font.setPointSize(PointSize);
    return Answer;
  };
  TPreferences P(Hooks);
  QPushButton* FontBtn = P.findChild<QPushButton*>("MainFontBtn");
  ASSERT_NE(FontBtn, nullptr);
  FontBtn->click();
  EXPECT_EQ(Applied, 1);
  EXPECT_EQ(Main.Name, "DejaVu Sans");
  EXPECT_EQ(Main.Style, 0);
  EXPECT_LT(Main.Height, 0);

  PointSize = 16;
  FontBtn->click();
  QFont Sixteen("DejaVu Sans");
  Sixteen.setPointSize(16);
  EXPECT_EQ(Main.Height, -QFontInfo(Sixteen).pixelSize());
  EXPECT_LT(Main.Height, -11);
  EXPECT_EQ(Main.Style, 0);

  Answer = false;
  PointSize = 8;
  const int32_t Height = Main.Height;
  FontBtn->click();
  EXPECT_EQ(Main.Height, Height);
  EXPECT_EQ(Applied, 2);
}

// The font dialog offers underline and strike-out, but only bold and italic were kept, and a click on the
// sample did nothing: the main font keeps its whole style (bits 2 and 3 of the stored style), the sample
// shows it, the sample opens the dialog as the Main Font button does, and a size outside 4 to 48 points is
// taken at the nearest end.
TEST_F(OptionsDialogs, MainFontKeepsItsWholeStyleAndTheSampleOpensTheDialog) {
  if (!QFontDatabase::families().contains("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
  TFontRec& Main = ProgramSettings().MainFont;
  Main.Name = "DejaVu Sans";
  Main.Height = -11;
  Main.Style = 0;
  struct TCase {
    bool Bold, Italic, Underline, StrikeOut;
    int Points;
    uint8_t Style;
    int ShownPoints;
  };
  const TCase Cases[] = {
      {false, false, true, false, 10, fsUnderline, 10},
      {false, false, false, true, 10, fsStrikeOut, 10},
      {true, true, true, true, 12, fsBold | fsItalic | fsUnderline | fsStrikeOut, 12},
      {true, false, false, false, 2, fsBold, 4},
      {false, false, false, false, 72, 0, 48},
  };
  const TCase* Current = nullptr;
  int Opened = 0, Applied = 0;
  TPreferencesHooks Hooks;
  Hooks.ApplyMainFont = [&] { ++Applied; };
  Hooks.PickFont = [&](QFont& Font) {
    ++Opened;
    Font.setBold(Current->Bold);
    Font.setItalic(Current->Italic);
    Font.setUnderline(Current->Underline);
    Font.setStrikeOut(Current->StrikeOut);
    Font.setPointSize(Current->Points);
    return true;
  };
  TPreferences P(Hooks);
  P.InterfacePage->LoadPage();
  auto Click = [&P](Qt::MouseButton Button) {
    QLabel* Sample = P.InterfacePage->LSample;
    const QPointF At = QRectF(Sample->rect()).center();
    for (QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent Event(Type, At, Sample->mapToGlobal(At), Button,
                        Type == QEvent::MouseButtonPress ? Button : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(Sample, &Event);
    }
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Style));
    Current = &C;
    const int Before = Opened;
    // By the sample: a click on it, as on the button.
    Click(Qt::LeftButton);
    EXPECT_EQ(Opened, Before + 1);
    EXPECT_EQ(Main.Style, C.Style);
    QFont Expected("DejaVu Sans");
    Expected.setPointSize(C.ShownPoints);
    EXPECT_EQ(Main.Height, -QFontInfo(Expected).pixelSize());
    const QFont Sample = P.InterfacePage->LSample->font();
    EXPECT_EQ(Sample.underline(), C.Underline);
    EXPECT_EQ(Sample.strikeOut(), C.StrikeOut);
    EXPECT_EQ(Sample.bold(), C.Bold);
  }
  EXPECT_EQ(Applied, static_cast<int>(std::size(Cases)));
  // A right click is no choice.
  Click(Qt::RightButton);
  EXPECT_EQ(Opened, static_cast<int>(std::size(Cases)));
}

TEST_F(OptionsDialogs, CustomizeToolbarKeepsTheOrder) {
  int Rebuilds = 0;
  TCustomizeToolbar C;
  C.RebuildToolbar = [&] { ++Rebuilds; };
  ExpectObjectNames(&C, {"AvailLst", "VisLst", "AddToVisBtn", "DelFromVisBtn", "VisUpBtn", "VisDownBtn",
                         "CloseBtn", "DefaultsBtn"});
  ProgramSettings().ToolbarButtons.SetCount(0);
  for (int8_t A : {0, 1, 2}) ProgramSettings().ToolbarButtons.Add(A);
  WhenModal(
      [&](QDialog*) {
        EXPECT_EQ(C.VisLst->count(), 3);
        EXPECT_EQ(C.AvailLst->count(), 8);
        EXPECT_FALSE(C.AddToVisBtn->isEnabled());
        // Two available buttons after the selected visible one.
        C.VisLst->item(0)->setSelected(true);
        C.AvailLst->item(0)->setSelected(true);  // 3
        C.AvailLst->item(2)->setSelected(true);  // 5
        EXPECT_TRUE(C.AddToVisBtn->isEnabled());
        C.AddToVisBtn->click();
        EXPECT_EQ(Buttons(), (std::vector<int32_t>{0, 3, 5, 1, 2}));
        EXPECT_EQ(C.VisLst->currentRow(), 1);
        // The last button cannot move down; the first can move down.
        C.VisLst->clearSelection();
        C.VisLst->item(4)->setSelected(true);
        EXPECT_FALSE(C.VisDownBtn->isEnabled());
        EXPECT_TRUE(C.VisUpBtn->isEnabled());
        C.VisLst->clearSelection();
        C.VisLst->item(0)->setSelected(true);
        C.VisDownBtn->click();
        EXPECT_EQ(Buttons(), (std::vector<int32_t>{3, 0, 5, 1, 2}));
        C.MoveVisible(0, 4);
        EXPECT_EQ(Buttons(), (std::vector<int32_t>{0, 5, 1, 2, 3}));
        // Removing every button leaves an empty toolbar; Defaults brings back all eleven.
        C.VisLst->selectAll();
        C.DelFromVisBtn->click();
        EXPECT_TRUE(Buttons().empty());
        C.findChild<QPushButton*>("DefaultsBtn")->click();
        EXPECT_EQ(Buttons(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
      },
      true);
  C.exec();
  EXPECT_EQ(Rebuilds, 5);
}

// The page tree had a fixed width and cut "User Interface" to "User Inte...": it takes the width of its
// widest caption (bold, at its depth), also for a caption longer than any English one.
TEST_F(OptionsDialogs, PageTreeIsWideEnoughForItsCaptions) {
  TPreferences P(TPreferencesHooks{});
  P.show();
  QApplication::processEvents();
  auto FitsAll = [&P] {
    const QFontMetrics Metrics(P.OptionsTree->font());
    for (QTreeWidgetItemIterator It(P.OptionsTree); *It != nullptr; ++It) {
      const QRect Row = P.OptionsTree->visualItemRect(*It);
      const int Needed = Row.left() + Metrics.horizontalAdvance((*It)->text(0));
      if (Needed > P.OptionsTree->viewport()->width()) return false;
    }
    return true;
  };
  EXPECT_TRUE(FitsAll());
  P.OptionsTree->topLevelItem(0)->child(0)->setText(0, "Werkzeugleisten und Schaltflächen");
  P.FitTreeWidth();
  QApplication::processEvents();
  EXPECT_TRUE(FitsAll());
  P.close();
}

// The main font reached only the sample: the page tree stayed at its small font beside a large main font.
// The tree (in bold, its rows as tall as the font and wide enough for the captions), the excluded folders
// and the archive kinds take the main font when the window opens, and again after the Main Font button.
TEST_F(OptionsDialogs, MainFontReachesThePageTreeAndTheLists) {
  if (!QFontDatabase::families().contains("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
  TFontRec& Main = ProgramSettings().MainFont;
  Main.Name = "DejaVu Sans";
  Main.Height = -11;
  Main.Style = 0;
  ProgramSettings().ExcludedDirs.Add(u"/srv/excluded/");
  int32_t Applied = 0, Picked = 0;
  TPreferencesHooks Hooks;
  Hooks.ApplyMainFont = [&] { ++Applied; };
  Hooks.PickFont = [&](QFont& Font) {
    Font = QFont("DejaVu Sans");
    Font.setPixelSize(Picked);
    return true;
  };
  TPreferences P(Hooks);
  // What is wrong with the window's fonts for a main font of Pixels pixels.
  auto Wrong = [&](int Pixels) {
    std::string W;
    auto Check = [&](const char* Name, QWidget* Control, bool Bold) {
      const QFont F = Control->font();
      if (F.family() != "DejaVu Sans" || F.pixelSize() != Pixels || F.bold() != Bold)
        W += std::string(" ") + Name + " has " + F.family().toStdString() + " " +
             std::to_string(F.pixelSize()) + " px" + (F.bold() ? " bold" : "");
    };
    Check("ExcludePathsList", P.SystemPage->ExcludePathsList, false);
    Check("ArchivesCheckList", P.ArchivePage->ArchivesCheckList, false);
    Check("OptionsTree", P.OptionsTree, true);
    const QFontMetrics Metrics(P.OptionsTree->font());
    for (QTreeWidgetItemIterator It(P.OptionsTree); *It != nullptr; ++It) {
      const QRect Row = P.OptionsTree->visualItemRect(*It);
      if (Row.height() < Metrics.height()) W += " a tree row of " + std::to_string(Row.height()) + " px";
      if (Row.left() + Metrics.horizontalAdvance((*It)->text(0)) > P.OptionsTree->viewport()->width())
        W += " \"" + (*It)->text(0).toStdString() + "\" cut";
    }
    return W;
  };
  // The main font changed after the window was made: it is taken when the window opens.
  Main.Height = -24;
  WhenModal(
      [&](QDialog*) {
        QApplication::processEvents();
        EXPECT_EQ(Wrong(24), "") << "when the window opened";
        P.ShowPage(0);
        Picked = 40;
        P.InterfacePage->MainFontBtn->click();
        QApplication::processEvents();
        EXPECT_EQ(Main.Height, -40);
        EXPECT_EQ(Applied, 1);
        EXPECT_EQ(Wrong(40), "") << "after the Main Font button";
        // A smaller font makes the rows smaller again.
        const int Tall = P.OptionsTree->visualItemRect(P.OptionsTree->topLevelItem(0)).height();
        Picked = 12;
        P.InterfacePage->MainFontBtn->click();
        QApplication::processEvents();
        EXPECT_EQ(Wrong(12), "") << "after the Main Font button";
        EXPECT_LT(P.OptionsTree->visualItemRect(P.OptionsTree->topLevelItem(0)).height(), Tall);
      },
      true);
  P.Execute(2);
}
