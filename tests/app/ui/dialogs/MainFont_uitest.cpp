// The main font in the windows that show lists, trees and the search boxes: each takes it whole (family,
// size and style), and the rows of its lists and trees take their height from it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "app/Options.h"
#include "app/ui/ArchiveOptionsFrame.h"
#include "app/ui/CustomizeToolbarForm.h"
#include "app/ui/EditFiltersForm.h"
#include "app/ui/EditMasksForm.h"
#include "app/ui/MessageDlg.h"
#include "app/ui/PreferencesForm.h"
#include "app/ui/SearchForm.h"
#include "app/ui/SelectPathsForm.h"
#include "app/ui/qvShellTree.h"
#include "core/WideStrings.h"
#include "search/QVConvIntf.h"
#include "tests/app/ui/dialogs/UiFixtures.h"

namespace {

// Called while a window is shown, with the controls that must show the main font.
using TLook = std::function<void(const std::vector<QWidget*>&)>;

// The control shows Main, and so does every row it has: a row is at least a line of the font tall, and a
// row with a font of its own has the main font's family and size.
void ExpectMainFont(const QWidget* Control, const QFont& Main) {
  SCOPED_TRACE(Control->objectName().toStdString());
  EXPECT_EQ(Control->font().family(), Main.family());
  EXPECT_EQ(Control->font().pixelSize(), Main.pixelSize());
  EXPECT_TRUE(Control->font().italic());
  const auto* View = qobject_cast<const QAbstractItemView*>(Control);
  if (View == nullptr) return;
  const QAbstractItemModel* Model = View->model();
  ASSERT_GT(Model->rowCount(), 0) << "no row to measure";
  for (int Row = 0; Row < Model->rowCount(); ++Row) {
    const QModelIndex Index = Model->index(Row, 0);
    EXPECT_GE(View->visualRect(Index).height(), QFontMetrics(Main).height()) << "row " << Row;
    const QVariant Own = Index.data(Qt::FontRole);
    if (!Own.isValid()) continue;
    EXPECT_EQ(Own.value<QFont>().family(), Main.family()) << "row " << Row;
    EXPECT_EQ(Own.value<QFont>().pixelSize(), Main.pixelSize()) << "row " << Row;
  }
}

}  // namespace

// The input dialog kept the default font, the search dialog and the converter filters took the family
// alone, and the path, mask and toolbar dialogs none of it: one main font whose family and pixel size
// both differ from the application's shows in every one of them.
TEST(MainFont, EveryWindowThatShowsItTakesFamilySizeAndStyle) {
  SetDefaultOptions();
  const QFont Default = QApplication::font();
  QString Family;
  for (const QString& F : QFontDatabase::families())
    if (F != Default.family() && QFontInfo(QFont(F)).family() == F) {
      Family = F;
      break;
    }
  if (Family.isEmpty()) GTEST_SKIP() << "no second font family is installed";
  constexpr int kPixels = 23;
  ASSERT_NE(QFontInfo(Default).pixelSize(), kPixels);
  TFontRec& Rec = ProgramSettings().MainFont;
  Rec.Name = Family.toStdString();
  Rec.Height = -kPixels;
  Rec.Style = fsItalic;
  QFont Main(Family);
  Main.setPixelSize(kPixels);
  Main.setItalic(true);

  TQVConverters Converters;
  ASSERT_EQ(Converters.AddConverter(std::string(SCRYLINE_TEST_PLUGINS) + "/impxls.so", false),
            kConverterLoaded);
  ProgramSettings().ExcludedDirs.Add(u"/srv/excluded/");

  const struct {
    const char* Window;
    // Opens the window; Look is called while it is shown.
    std::function<void(const TLook& Look)> Open;
  } Windows[] = {
      {"input dialog",
       [](const TLook& Look) {
         WhenModal([&](QDialog* D) { Look({D->findChild<QLabel*>(), D->findChild<QComboBox*>()}); }, false);
         TWideStringList History;
         History.Add(u"saved");
         std::u16string Value = u"name";
         QueryString(static_cast<int32_t>(TMsgIndex::SavePaths),
                     static_cast<int32_t>(TMsgIndex::SaveSelectedPathsAs), Value, &History, false);
       }},
      {"search dialog",
       [](const TLook& Look) {
         TSearch F;
         WhenModal([&](QDialog*) { Look({F.PatternCmb, F.PathsCmb, F.MasksCmb}); }, false);
         TSearchFormState State;
         State.Fields.Paths = u"/tmp";
         F.Execute(State);
       }},
      {"select paths",
       [](const TLook& Look) {
         TSelectPaths S;
         WhenModal([&](QDialog*) { Look({S.ShellTree, S.SavedPathsCombo, S.PathList}); }, false);
         std::u16string Paths = u"/tmp";
         S.Execute(Paths);
       }},
      {"mask editor",
       [](const TLook& Look) {
         TEditMasks E;
         WhenModal([&](QDialog*) { Look({E.MasksBox}); }, false);
         std::u16string Masks = u"*.txt;*.doc";
         E.Execute(Masks);
       }},
      {"customize toolbar",
       [](const TLook& Look) {
         TCustomizeToolbar C;
         ProgramSettings().ToolbarButtons.SetCount(0);
         for (int8_t A : {0, 1, 2}) ProgramSettings().ToolbarButtons.Add(A);
         WhenModal([&](QDialog*) { Look({C.AvailLst, C.VisLst}); }, false);
         C.exec();
       }},
      {"converter filters",
       [&Converters, &Main](const TLook& Look) {
         TEditFilters F(Converters);
         WhenModal(
             [&](QDialog*) {
               Look({F.FiltersTree});
               // The converter's file types, below its (underlined) row.
               const QTreeWidgetItem* Root = F.FiltersTree->topLevelItem(0);
               ASSERT_GT(Root->childCount(), 0);
               EXPECT_TRUE(Root->font(0).underline());
               EXPECT_GE(F.FiltersTree->visualItemRect(Root->child(0)).height(), QFontMetrics(Main).height());
             },
             false);
         F.Execute();
       }},
      {"options",
       [](const TLook& Look) {
         TPreferencesHooks Hooks;
         TPreferences P(Hooks);
         WhenModal(
             [&](QDialog*) {
               Look({P.SystemPage->ExcludePathsList, P.ArchivePage->ArchivesCheckList, P.OptionsTree});
             },
             false);
         P.Execute(2);
       }},
  };
  for (const auto& W : Windows) {
    SCOPED_TRACE(W.Window);
    int Looks = 0;
    W.Open([&](const std::vector<QWidget*>& Controls) {
      ++Looks;
      for (const QWidget* Control : Controls) {
        ASSERT_NE(Control, nullptr);
        ExpectMainFont(Control, Main);
      }
    });
    EXPECT_GT(Looks, 0) << "the window was not shown";
  }
  SetDefaultOptions();
}
