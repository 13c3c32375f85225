// The language files shipped in the program folder: each one translates every catalogue message and every
// text of every window (the window's title, and the caption, tool tip and list items of each named
// control), so that switching the interface language leaves nothing in English.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/IO.h"
#include "app/MLAux.h"
#include "app/MsgStr.h"
#include "app/MultiLan.h"
#include "app/Options.h"
#include "app/ui/AboutForm.h"
#include "app/ui/ArchiveOptionsFrame.h"
#include "app/ui/CustomizeToolbarForm.h"
#include "app/ui/EditFiltersForm.h"
#include "app/ui/EditMasksForm.h"
#include "app/ui/FilePropertiesForm.h"
#include "app/ui/FormUtils.h"
#include "app/ui/LogWindow.h"
#include "app/ui/MainActions.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageDlg.h"
#include "app/ui/PasswordForm.h"
#include "app/ui/PreferencesForm.h"
#include "app/ui/QtLang.h"
#include "app/ui/QtTranslation.h"
#include "app/ui/SearchForm.h"
#include "app/ui/SelectFileTypesForm.h"
#include "app/ui/SelectPathsForm.h"
#include "app/ui/SysInfoForm.h"
#include "app/ui/VExtDlgs.h"
#include "core/FileLayer.h"
#include "core/StrUtils.h"
#include "search/QVConvIntf.h"
#include "search/SrchRes.h"
#include "tests/app/AppFixtures.h"
#include "viewer/ui/PreviewForm.h"
#include "viewer/ui/PreviewOptionsForm.h"

namespace {

// The language files the program folder ships, besides the built-in English.
const char* const kShippedLanguages[] = {"qvsrchde.lng", "qvsrchru.lng"};

// Texts that are not designed texts: the language menu's items show the languages' own names, and the
// About box's build line shows the build.
bool IsDataText(const std::string& Form, const std::string& Component) {
  if (Form == "About" && Component == "lBuild") return true;
  return QRegularExpression(QStringLiteral("^ml\\d+$")).match(QString::fromStdString(Component)).hasMatch();
}

// Every designed text of a window by its property key ("Form.Component.Property", "Form.Caption"), with
// the English text (a list's items joined by " | ").
using TTexts = std::map<std::string, std::string>;
void CollectComponentTexts(IComponentNode* Owner, const std::string& Prefix, const std::string& Form,
                           TTexts& Keys) {
  for (int32_t I = 0; I < Owner->OwnedCount(); ++I) {
    IComponentNode* Node = Owner->Owned(I);
    auto* Component = dynamic_cast<ILangComponent*>(Node);
    if (Component == nullptr || IsDataText(Form, Component->Name())) continue;
    const std::string Name = Prefix + Component->Name();
    for (const char* Prop : {"Caption", "Hint"})
      if (Component->PropertyKind(Prop) == TLangPropKind::String &&
          !Component->GetStringProperty(Prop).empty())
        Keys[Name + "." + Prop] = Utf16ToUtf8(Component->GetStringProperty(Prop));
    // A list's column captions.
    IComponentNode* Header = Component->ObjectProperty("Header");
    IComponentNode* Columns = Header != nullptr ? Header->ObjectProperty("Columns") : nullptr;
    for (int32_t C = 0; Columns != nullptr && C < Columns->CollectionCount(); ++C)
      if (auto* Column = dynamic_cast<ILangComponent*>(Columns->CollectionItem(C)))
        Keys[Name + ".Header.Columns[" + std::to_string(C) + "].Text"] =
            Utf16ToUtf8(Column->GetStringProperty("Text"));
    if (Component->PropertyKind("Items") == TLangPropKind::Strings) {
      std::string Items;
      for (const std::u16string& Item : Component->GetStringsProperty("Items"))
        Items += (Items.empty() ? "" : " | ") + Utf16ToUtf8(Item);
      if (!Items.empty()) Keys[Name + ".Items"] = Items;
    }
    // A frame's controls are its own.
    CollectComponentTexts(Component, Name + ".", Form, Keys);
  }
}

void CollectTexts(TQtLangForm& Form, TTexts& Keys) {
  const std::string Name = Form.Name();
  if (!Form.GetStringProperty("Caption").empty())
    Keys[Name + ".Caption"] = Utf16ToUtf8(Form.GetStringProperty("Caption"));
  CollectComponentTexts(&Form, Name + ".", Name, Keys);
}

class LanguageFilesTest : public ::testing::Test {
 protected:
  // The panel style is stored, so the search dialog does not open by itself when the window shows.
  void SetUp() override {
    SetDefaultOptions();
    ProgramSettings().ViewOptions.InterfaceStyle = 0;
    ASSERT_TRUE(SaveOptions());
  }
  // The language files as the program loads them from its folder.
  void CopyShippedLanguages() {
    for (const char* File : kShippedLanguages) {
      std::ifstream In(std::string(SCRYLINE_PROGRAM_DATA) + "/" + File, std::ios::binary);
      WriteFileBytes(ProgramDir_ / File, std::string(std::istreambuf_iterator<char>(In), {}));
    }
  }
  // Every window of the program, as it is made, with the texts it was designed with.
  TTexts WindowTexts() {
    TTexts Keys;
    TMainCommandLine Line;
    Line.ProgramPath = Utf8ToUtf16(ProgramDir_ / "Scryline");
    TMain Main(Line, ProgramDir_.Path);
    TQtLangForm MainForm(&Main, "TMain");
    CollectTexts(MainForm, Keys);
    TQtLangForm LogForm(Main.GetLogForm(), "TLog");
    CollectTexts(LogForm, Keys);

    TAbout About;
    CollectTexts(About.LangForm(), Keys);
    TCustomizeToolbar Toolbar;
    CollectTexts(Toolbar.LangForm(), Keys);
    TQVConverters Converters;
    TEditFilters Filters(Converters);
    CollectTexts(Filters.LangForm(), Keys);
    TEditMasks Masks;
    CollectTexts(Masks.LangForm(), Keys);
    TEnterPassword Password;
    CollectTexts(Password.LangForm(), Keys);
    TFilePropertiesForm Properties;
    CollectTexts(Properties.LangForm(), Keys);
    TPreferencesHooks Hooks;
    int32_t AskMode = 0;
    Hooks.PasswordAskMode = &AskMode;
    TPreferences Preferences(Hooks);
    CollectTexts(Preferences.LangForm(), Keys);
    TSearch Search;
    CollectTexts(Search.LangForm(), Keys);
    TSelectFileTypes Types;
    CollectTexts(Types.LangForm(), Keys);
    TSelectPaths Paths;
    CollectTexts(Paths.LangForm(), Keys);
    TSysInfo SysInfo;
    CollectTexts(SysInfo.LangForm(), Keys);
    // The viewer's windows, as the language object sees them.
    TPreview Preview;
    TQtLangForm PreviewForm(&Preview, "TPreview");
    CollectTexts(PreviewForm, Keys);
    TPreviewOptions PreviewOptions;
    TQtLangForm PreviewOptionsForm(&PreviewOptions, "TPreviewOptions");
    CollectTexts(PreviewOptionsForm, Keys);
    return Keys;
  }

  TRegistrySandbox Registry_;
  TTempFolder ProgramDir_;
};

TEST_F(LanguageFilesTest, EveryMessageAndEveryWindowTextIsTranslated) {
  const TTexts Texts = WindowTexts();
  ASSERT_GT(Texts.size(), 100u) << "the windows were not made";
  for (const char* File : kShippedLanguages) {
    TLangStorage Storage;
    Storage.AddLanguage("English", 1);
    int32_t Language = -1;
    std::string Id;
    ASSERT_NO_THROW(
        Storage.ImportFile(Utf8ToUtf16(std::string(SCRYLINE_PROGRAM_DATA) + "/" + File), Language, Id))
        << File;
    ASSERT_GT(Language, 0) << File;
    std::string Missing;
    for (int32_t I = 0; I <= kLastMsgIndex; ++I) {
      const char* Key = MsgTable[I].Key;
      std::u16string Value;
      if (Key != nullptr && *MsgTable[I].Default != '\0' && !Storage.GetString(Language, Key, Value))
        Missing += std::string("\n[$] ") + Key;
    }
    for (const auto& [Key, English] : Texts)
      if (Storage.GetProperty(Language, Key) == nullptr) Missing += "\n" + Key + " = " + English;
    EXPECT_TRUE(Missing.empty()) << File << " has no entry for:" << Missing;
  }
}

TEST_F(LanguageFilesTest, ShippedLanguagesTranslateTheMainWindowAndTheMessages) {
  // The files as the program loads them from its folder: the menu lists them, and a switch translates.
  CopyShippedLanguages();
  TMainCommandLine Line;
  Line.ProgramPath = Utf8ToUtf16(ProgramDir_ / "Scryline");
  TMain Main(Line, ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  auto* Exact = Main.findChild<QRadioButton*>(QStringLiteral("ExactRadio"));
  ASSERT_NE(Exact, nullptr);
  const struct {
    int32_t Language;
    std::u16string SearchFinished, Exact;
  } Cases[] = {{1, u"Suche beendet", u"&Genau"}, {2, u"Поиск завершён", u"&Точно"}};
  for (const auto& Case : Cases) {
    Main.SetLanguage(Case.Language);
    EXPECT_EQ(GetMsgW(TMsgIndex::SrchFin), Case.SearchFinished);
    EXPECT_EQ(Exact->text().toStdU16String(), Case.Exact);
  }
  Main.SetLanguage(0);
  EXPECT_EQ(GetMsgW(TMsgIndex::SrchFin), u"Search finished");
  EXPECT_EQ(Exact->text(), QStringLiteral("E&xact"));
}

// The status line kept the last search's summary in the language it was made in until the next search:
// it follows a change of language at once, and back.
TEST_F(LanguageFilesTest, StatusLineFollowsALanguageChangeAtOnce) {
  CopyShippedLanguages();
  TTempFolder Tree;
  WriteFileBytes(Tree / "a.txt", "a needle in a file");
  TMain Main(TreeSearchCommandLine(ProgramDir_.Path, Tree.Path, "needle"), ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  Main.SearchStartExec();
  const std::u16string English = Main.StatusText();
  ASSERT_EQ(English, u"Files scanned: 1. Files found: 1.");
  for (const int32_t Language : {1, 2, 0}) {
    Main.SetLanguage(Language);
    EXPECT_EQ(Main.StatusText(), WideAddPeriod(FormatMsgW(TMsgIndex::SrchStat_dd, {1, 1}))) << Language;
    EXPECT_EQ(Main.StatusText() == English, Language == 0) << Language;
  }
}

// Every text a user sees in Window: its title, the captions of its buttons, labels, group boxes, tabs and
// menus and their entries, the column captions of its lists and the items of its fixed lists, each with
// the object that shows it.
std::vector<std::pair<std::string, QString>> VisibleTexts(QWidget* Window) {
  std::vector<std::pair<std::string, QString>> Texts;
  auto Add = [&Texts](const QObject* Object, const QString& Text) {
    if (!Text.isEmpty()) Texts.emplace_back(Object->objectName().toStdString(), Text);
  };
  Add(Window, Window->windowTitle());
  QList<QWidget*> Widgets = Window->findChildren<QWidget*>();
  Widgets.prepend(Window);
  for (QWidget* W : Widgets) {
    if (auto* B = qobject_cast<QAbstractButton*>(W)) Add(B, B->text());
    if (auto* L = qobject_cast<QLabel*>(W); L != nullptr && L->pixmap().isNull()) Add(L, L->text());
    if (auto* G = qobject_cast<QGroupBox*>(W)) Add(G, G->title());
    if (auto* T = qobject_cast<QTabWidget*>(W))
      for (int I = 0; I < T->count(); ++I) Add(T, T->tabText(I));
    if (auto* V = qobject_cast<QTreeView*>(W); V != nullptr && V->model() != nullptr && !V->isHeaderHidden())
      for (int C = 0; C < V->model()->columnCount(); ++C)
        Add(V, V->model()->headerData(C, Qt::Horizontal, Qt::DisplayRole).toString());
    if (auto* C = qobject_cast<QComboBox*>(W); C != nullptr && !C->isEditable())
      for (int I = 0; I < C->count(); ++I) Add(C, C->itemText(I));
    if (auto* M = qobject_cast<QMenu*>(W)) {
      Add(M, M->title());
      for (QAction* A : M->actions()) Add(A, A->text());
    }
  }
  return Texts;
}

// The column captions of Window's lists that their columns cut off (a stretched last column aside), each
// with its list.
std::string CutColumnCaptions(QWidget* Window) {
  std::string Cut;
  for (QTreeView* View : Window->findChildren<QTreeView*>()) {
    if (View->isHeaderHidden() || View->model() == nullptr) continue;
    QHeaderView* Header = View->header();
    for (int Column = 0; Column < Header->count(); ++Column) {
      if (Header->isSectionHidden(Column) ||
          (Header->stretchLastSection() && Header->logicalIndex(Header->count() - 1) == Column))
        continue;
      if (Header->sectionSize(Column) < Header->sectionSizeHint(Column))
        Cut += " " + View->objectName().toStdString() + ": \"" +
               View->model()->headerData(Column, Qt::Horizontal).toString().toStdString() + "\" in " +
               std::to_string(Header->sectionSize(Column)) + " of " +
               std::to_string(Header->sectionSizeHint(Column)) + " pixels";
    }
  }
  return Cut;
}

// Runs Act on the next modal dialog once it shows (polled, since it opens inside a nested loop); the poll
// stops when it has run Act or after a few seconds. The caller owns the timer.
std::unique_ptr<QTimer> WhenModal(std::function<void(QWidget*)> Act) {
  auto Poll = std::make_unique<QTimer>();
  QTimer* Timer = Poll.get();
  auto Tries = std::make_shared<int>(0);
  QWidget* Before = QApplication::activeModalWidget();
  QObject::connect(Timer, &QTimer::timeout, [Timer, Act, Tries, Before] {
    QWidget* Modal = QApplication::activeModalWidget();
    if (Modal != nullptr && Modal != Before && Modal->isVisible()) {
      Timer->stop();
      Act(Modal);
    } else if (++*Tries > 500) {
      Timer->stop();
    }
  });
  Poll->start(10);
  return Poll;
}

// Each shipped language applied to every window as the program opens it: no English text that the file
// translates is left (the About picture turned into the word "Scryline", the system report, the toolbar
// and masks dialogs stayed English, the search dialog's tabs and the results list's columns had no
// entries; the previews, their find dialog and the preview options stayed English), and no list cuts a
// column caption (the German "Ausgewählte Ty..." of the file types). A preview opened before the language
// changed follows the change, as does one opened after it.
TEST_F(LanguageFilesTest, EveryWindowAsOpenedShowsNoEnglishTextTheFileTranslates) {
  const TTexts English = WindowTexts();
  CopyShippedLanguages();
  TMainCommandLine Line;
  Line.ProgramPath = Utf8ToUtf16(ProgramDir_ / "Scryline");
  TMain Main(Line, ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  const TPreviewSearchSettings Search{};
  auto Found = [this](const std::string& Name) {
    WriteFileBytes(ProgramDir_ / Name, "a line of text\n");
    TFoundFileInfo Info;
    Info.Name = Utf8ToUtf16(ProgramDir_ / Name);
    return Info;
  };
  TPreview* Earlier = OpenPreview(Found("earlier.txt"), false, u"", Search);
  ASSERT_NE(Earlier, nullptr);
  for (int32_t Language = 1; Language <= 2; ++Language) {
    const char* File = kShippedLanguages[Language - 1];
    TLangStorage Storage;
    Storage.AddLanguage("English", 1);
    int32_t Index = -1;
    std::string Id;
    Storage.ImportFile(Utf8ToUtf16(std::string(SCRYLINE_PROGRAM_DATA) + "/" + File), Index, Id);
    // The English texts this file gives another text for.
    std::set<QString> Translated;
    for (const auto& [Key, Text] : English)
      if (const TLangValue* V = Storage.GetProperty(Index, Key);
          V != nullptr && !V->IsList && V->Text != Utf8ToUtf16(Text))
        Translated.insert(QString::fromStdString(Text));
    ASSERT_GT(Translated.size(), 100u) << File;

    Main.SetLanguage(Language);
    std::string Left;
    auto Check = [&](const std::string& Where, QWidget* Window) {
      for (const auto& [Object, Text] : VisibleTexts(Window))
        if (Translated.count(Text) != 0)
          Left += "\n" + Where + ": " + Object + " \"" + Text.toStdString() + "\"";
      // A translated column caption is shown whole.
      if (const std::string Cut = CutColumnCaptions(Window); !Cut.empty())
        Left += "\n" + Where + ": cut column captions:" + Cut;
    };
    Check("main window", &Main);
    Check("log", Main.GetLogForm());
    Check("preview opened before", Earlier);
    TPreview* Later = OpenPreview(Found("later" + std::to_string(Language) + ".txt"), false, u"", Search);
    ASSERT_NE(Later, nullptr);
    Check("preview opened after", Later);
    // Each dialog is walked while it is open, with the dialog it opens in turn, then closed.
    auto Walk = [&](const std::string& Where, const char* Inner, const std::string& InnerWhere,
                    const std::function<void()>& Open) {
      bool Seen = false, InnerSeen = false;
      std::unique_ptr<QTimer> InnerPoll;
      std::unique_ptr<QTimer> Poll = WhenModal([&](QWidget* Dialog) {
        Seen = true;
        Check(Where, Dialog);
        // The About box keeps its picture.
        if (auto* Picture = Dialog->findChild<QLabel*>(QStringLiteral("I"));
            Picture && Picture->pixmap().isNull())
          Left += "\n" + Where + ": the picture is gone (\"" + Picture->text().toStdString() + "\")";
        // The masks editor opens from the selected-types mode.
        if (auto* Selected = Dialog->findChild<QAbstractButton*>(QStringLiteral("SelectedRadio")))
          Selected->click();
        if (Inner != nullptr) {
          if (auto* Button = Dialog->findChild<QAbstractButton*>(QString::fromUtf8(Inner))) {
            InnerPoll = WhenModal([&](QWidget* Nested) {
              InnerSeen = true;
              Check(InnerWhere, Nested);
              static_cast<QDialog*>(Nested)->reject();
            });
            Button->click();
          }
          if (!InnerSeen) Left += "\n" + InnerWhere + " did not open";
        }
        static_cast<QDialog*>(Dialog)->reject();
      });
      Open();
      if (!Seen) Left += "\n" + Where + " did not open";
    };
    Walk("About", "SysInfoBtn", "System Information", [&] { Main.AboutExec(); });
    Walk("Options", "SelTBBtnsBtn", "Customize Toolbar", [&] { Main.OptionsExec(1); });
    Walk("Select Paths", nullptr, "", [&] { Main.BrowsePathsExec(); });
    Walk("Select File Types", "EditMasksBtn", "Edit Masks", [&] { Main.SelectFileTypesExec(); });
    Walk("Filters", nullptr, "", [&] { Main.EditFiltersExec(); });
    Walk("Password", nullptr, "",
         [&] { static_cast<ISearchHost&>(Main).AskPassword("item.txt", "archive.zip"); });
    ProgramSettings().ViewOptions.InterfaceStyle = 1;
    Walk("Search", nullptr, "", [&] { Main.Actions().ActionByIndex(maSearchStart)->trigger(); });
    ProgramSettings().ViewOptions.InterfaceStyle = 0;
    Walk("Preview Properties", nullptr, "", [&] { ShowPreviewOptions(Later); });
    EXPECT_TRUE(Left.empty()) << File << " leaves English texts:" << Left;
  }
  Main.SetLanguage(0);
}

// A converted document's preview put the status line back as the text it showed before the conversion,
// which then stayed in that language: it is put back as the message it was, and follows a change.
TEST_F(LanguageFilesTest, StatusLineFollowsALanguageChangeAfterAConvertedPreview) {
  CopyShippedLanguages();
  std::ifstream Plugin(std::string(SCRYLINE_TEST_PLUGINS) + "/impxls.so", std::ios::binary);
  ASSERT_TRUE(Plugin);
  WriteFileBytes(ProgramDir_ / "impxls.so", std::string(std::istreambuf_iterator<char>(Plugin), {}));
  ProgramSettings().ScanOptions.ConvertToText = true;
  ASSERT_TRUE(SaveOptions());
  TTempFolder Tree;
  WriteFileBytes(Tree / "sheet.xls", "xls: text a needle in a sheet\n");
  TMainCommandLine Line = TreeSearchCommandLine(ProgramDir_.Path, Tree.Path, "needle");
  Line.Mask = u"*.xls";
  TMain Main(Line, ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  Main.SearchStartExec();
  ASSERT_EQ(Main.ResList()->model()->rowCount(), 1);
  TFoundFileInfo Info;
  Main.Results().GetInfo(0, Info);
  ASSERT_NE(Info.Converter, nullptr) << "the hit was not found in the converted text";
  Main.ResList()->setCurrentIndex(Main.ResList()->model()->index(0, 0));
  const std::u16string Summary = Main.StatusText();
  ASSERT_EQ(Summary, u"Files scanned: 1. Files found: 1.");
  Main.PreviewExec();
  ASSERT_EQ(PreviewWindows().size(), 1u);
  EXPECT_EQ(Main.StatusText(), Summary);
  for (const int32_t Language : {1, 2, 0}) {
    Main.SetLanguage(Language);
    EXPECT_EQ(Main.StatusText(), WideAddPeriod(FormatMsgW(TMsgIndex::SrchStat_dd, {1, 1}))) << Language;
    EXPECT_EQ(Main.StatusText() == Summary, Language == 0) << Language;
  }
}

// The row menus' own entries, the archive page's self-extracting row, the file-type dialog's description
// of a mask that names no type and Qt's own dialogs (the extract dialog, the colour dialog) stayed English
// in German and Russian.
TEST_F(LanguageFilesTest, RowMenusArchivePageAndQtDialogsSpeakTheLanguage) {
  CopyShippedLanguages();
  TTempFolder Tree;
  WriteFileBytes(Tree / "a.txt", "hello");
  WriteFileBytes(Tree / "note.zip", ReadFileBytes(AppTestData("ui/note.zip")));
  TMain Main(TreeSearchCommandLine(ProgramDir_.Path, Tree.Path, "hello"), ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  Main.SearchStartExec();
  ASSERT_EQ(Main.ResList()->model()->rowCount(), 2);

  // The captions of the row menu of Row, in menu order (separators left out).
  auto RowMenu = [&Main](const QString& Row) {
    auto* Model = Main.ResList()->model();
    const QModelIndex Index =
        Model->match(Model->index(0, 0), Qt::DisplayRole, Row, 1, Qt::MatchExactly).value(0);
    std::vector<std::u16string> Captions;
    if (!Index.isValid()) return Captions;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      auto* Popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (Popup == nullptr) return;
      Poll.stop();
      for (QAction* A : Popup->actions())
        if (!A->isSeparator()) Captions.push_back(A->text().toStdU16String());
      Popup->close();
    });
    Poll.start(10);
    const QPoint At = Main.ResList()->visualRect(Index).center();
    QContextMenuEvent Click(QContextMenuEvent::Mouse, At, Main.ResList()->viewport()->mapToGlobal(At));
    QApplication::sendEvent(Main.ResList()->viewport(), &Click);
    return Captions;
  };
  // The first row of the archive page's list of kinds.
  auto SelfExtractingRow = [&Main] {
    QString Row;
    std::unique_ptr<QTimer> Poll = WhenModal([&Row](QWidget* Dialog) {
      if (auto* List = Dialog->findChild<QListWidget*>(QStringLiteral("ArchivesCheckList"));
          List && List->count())
        Row = List->item(0)->text();
      static_cast<QDialog*>(Dialog)->reject();
    });
    Main.OptionsExec();
    return Row.toStdU16String();
  };
  // The description the file-type dialog gives a selected mask that names no type.
  auto UnknownTypeRow = [&Main] {
    QString Description;
    Main.MaskCombo()->setEditText(QStringLiteral("readme.*"));
    std::unique_ptr<QTimer> Poll = WhenModal([&Description](QWidget* Dialog) {
      if (auto* List = Dialog->findChild<QTreeWidget*>(QStringLiteral("SelTypesList"));
          List && List->topLevelItemCount() == 1 &&
          List->topLevelItem(0)->text(0) == QStringLiteral("readme.*"))
        Description = List->topLevelItem(0)->text(1);
      static_cast<QDialog*>(Dialog)->reject();
    });
    Main.SelectFileTypesExec();
    return Description.toStdU16String();
  };
  // Every text of a Qt dialog's labels and buttons.
  auto QtTexts = [](QDialog& Dialog) {
    std::set<QString> Texts;
    for (QLabel* L : Dialog.findChildren<QLabel*>())
      if (!L->text().isEmpty()) Texts.insert(L->text());
    for (QAbstractButton* B : Dialog.findChildren<QAbstractButton*>())
      if (!B->text().isEmpty()) Texts.insert(B->text());
    return Texts;
  };
  auto ExtractDialogTexts = [&QtTexts] {
    TExtFileDialog Dialog(false, nullptr, u"note.txt", QString(), 1, QString(), QStringLiteral("Extract"));
    return QtTexts(Dialog);
  };
  auto ColourDialogTexts = [&QtTexts] {
    QColorDialog Dialog;
    Dialog.setOption(QColorDialog::DontUseNativeDialog);
    return QtTexts(Dialog);
  };
  const std::set<QString> EnglishExtract = ExtractDialogTexts(), EnglishColour = ColourDialogTexts();
  ASSERT_TRUE(EnglishExtract.count(QStringLiteral("File &name:"))) << "the dialog's labels changed";
  ASSERT_TRUE(EnglishColour.count(QStringLiteral("&Basic colors"))) << "the dialog's labels changed";

  const struct {
    int32_t Language;
    std::vector<std::u16string> Item, File;
    std::u16string SelfExtracting, Unknown;
  } Cases[] = {
      {1,
       {u"Vorschau", u"&Entpacken nach...", u"Ordner mit dem ausgewählten Eintrag öffnen"},
       {u"Vorschau", u"Ordner mit dem ausgewählten Eintrag öffnen", u"Ö&ffnen", u"Pfad &kopieren"},
       u"Selbstentpackende Archive (EXE)",
       u"Unbekannt"},
      {2,
       {u"Просмотр", u"&Извлечь в...", u"Открыть папку, содержащую выбранный элемент"},
       {u"Просмотр", u"Открыть папку, содержащую выбранный элемент", u"&Открыть", u"&Копировать путь"},
       u"Самораспаковывающиеся архивы (EXE)",
       u"Неизвестно"},
  };
  for (const auto& Case : Cases) {
    Main.SetLanguage(Case.Language);
    EXPECT_EQ(RowMenu(QStringLiteral("note.txt")), Case.Item) << Case.Language;
    EXPECT_EQ(RowMenu(QStringLiteral("a.txt")), Case.File) << Case.Language;
    EXPECT_EQ(SelfExtractingRow(), Case.SelfExtracting) << Case.Language;
    EXPECT_EQ(UnknownTypeRow(), Case.Unknown) << Case.Language;
    // Qt's own dialogs: not one of their English texts is left.
    std::string Left;
    for (const QString& Text : ExtractDialogTexts())
      if (EnglishExtract.count(Text) && Text.contains(QRegularExpression(QStringLiteral("[a-z]{3}"))))
        Left += " \"" + Text.toStdString() + "\"";
    for (const QString& Text : ColourDialogTexts())
      if (EnglishColour.count(Text) && Text.contains(QRegularExpression(QStringLiteral("[a-z]{3}"))))
        Left += " \"" + Text.toStdString() + "\"";
    EXPECT_TRUE(Left.empty()) << "language " << Case.Language << " leaves Qt's English texts:" << Left;
  }
  // Back in English, and the captions are the designed ones again.
  Main.SetLanguage(0);
  EXPECT_EQ(RowMenu(QStringLiteral("a.txt")),
            (std::vector<std::u16string>{u"Preview", u"Open a folder containing the selected item", u"&Open",
                                         u"&Copy Path"}));
  EXPECT_EQ(SelfExtractingRow(), u"Self-extracted Archives (EXE)");
  EXPECT_EQ(UnknownTypeRow(), u"Unknown");
  EXPECT_EQ(ExtractDialogTexts(), EnglishExtract);
  EXPECT_EQ(ColourDialogTexts(), EnglishColour);
}

// A language Qt has no translation for, or a folder without Qt's files, leaves Qt's English texts and
// nothing else changes.
TEST_F(LanguageFilesTest, AMissingQtTranslationLeavesQtInEnglish) {
  TTempFolder Empty;
  EXPECT_FALSE(UseQtTranslation("de", QString::fromStdString(Empty.Path)));
  EXPECT_EQ(QtTranslationLanguage(), "");
  EXPECT_FALSE(UseQtTranslation("xx"));
  EXPECT_EQ(QtTranslationLanguage(), "");
  // A damaged file is no translation either.
  WriteFileBytes(Empty / "qtbase_ru.qm", "not a translation");
  EXPECT_FALSE(UseQtTranslation("ru", QString::fromStdString(Empty.Path)));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
  // Qt's own file is taken, and given up again.
  ASSERT_TRUE(UseQtTranslation("de"))
      << "Qt's German translation is not installed (Debian: qt6-translations-l10n)";
  EXPECT_EQ(QtTranslationLanguage(), "de");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
  EXPECT_FALSE(UseQtTranslation("xx"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
}

// A file dialog's type column names a folder in the interface language. Qt asks for the name under a context
// that some of its translation files (the Russian one) do not hold, and "Folder" stayed English there.
TEST_F(LanguageFilesTest, FileDialogNamesFoldersInTheInterfaceLanguage) {
  TTempFolder Folder;
  const QFileInfo Info(QString::fromStdString(Folder.Path));
  ASSERT_FALSE(UseQtTranslation("xx"));
  const QString English = QFileIconProvider().type(Info);
  ASSERT_EQ(English, QStringLiteral("Folder")) << "Qt names folders differently";
  for (const char* Language : {"de", "ru"}) {
    ASSERT_TRUE(UseQtTranslation(Language)) << Language;
    const QString Type = QFileIconProvider().type(Info);
    EXPECT_NE(Type, English) << Language;
    EXPECT_FALSE(Type.isEmpty()) << Language;
  }
  // Qt's own context still comes first: the German file has it.
  ASSERT_TRUE(UseQtTranslation("de"));
  EXPECT_EQ(QFileIconProvider().type(Info),
            QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"));
  EXPECT_FALSE(UseQtTranslation(""));
  EXPECT_EQ(QFileIconProvider().type(Info), English);
}

// What a file dialog cuts in the language in use: a cell or a column caption of its detail view wider than
// its column, columns that are not all in sight beside each other, a place wider than the side bar.
std::string CutInFileDialog(QTreeView& Details, QListView& Places) {
  std::string Cut;
  const QModelIndex Root = Details.rootIndex();
  // The text and the margins the style keeps on either side of an item's text.
  const int Margin = Details.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &Details) + 1;
  for (int Column = 1; Column < Details.header()->count(); ++Column) {
    if (Details.header()->sectionSizeHint(Column) > Details.columnWidth(Column))
      Cut += " the caption \"" +
             Details.model()->headerData(Column, Qt::Horizontal).toString().toStdString() + "\"";
    for (int Row = 0; Row < Details.model()->rowCount(Root); ++Row) {
      const QString Text = Details.model()->index(Row, Column, Root).data().toString();
      const int Needed = Details.fontMetrics().horizontalAdvance(Text) + 2 * Margin;
      if (Needed > Details.columnWidth(Column))
        Cut += " \"" + Text.toStdString() + "\" (" + std::to_string(Needed) + " > " +
               std::to_string(Details.columnWidth(Column)) + ")";
    }
  }
  // Every column is in sight at once, beside the scroll bar.
  if (Details.header()->length() > Details.viewport()->width())
    Cut += " the columns (" + std::to_string(Details.header()->length()) + " > " +
           std::to_string(Details.viewport()->width()) + ")";
  for (int Row = 0; Row < Places.model()->rowCount(); ++Row) {
    const QModelIndex Place = Places.model()->index(Row, 0);
    if (Places.sizeHintForIndex(Place).width() > Places.viewport()->width())
      Cut += " the place \"" + Place.data().toString().toStdString() + "\"";
  }
  return Cut;
}

// The Extract dialog shows a folder's entries whole in German and Russian: Qt sized the size, type and date
// columns for short English texts ("Verzeichnis", "Einfaches Textdokument" were cut); a folder with more
// entries than fit brought a vertical scroll bar that hid the end of the dates; and the side bar kept the
// width an earlier dialog left in Qt's settings, which cut "Компьютер".
TEST_F(LanguageFilesTest, ExtractDialogShowsTypesDatesAndPlacesWhole) {
  TTempFolder Folder;
  ASSERT_TRUE(std::filesystem::create_directory(Folder / "Unterordner"));
  WriteFileBytes(Folder / "Bericht.txt", std::string(123456, 'x'));
  for (int I = 0; I < 40; ++I) WriteFileBytes(Folder / ("note" + std::to_string(I) + ".txt"), "x");
  const QLocale Kept;
  const struct {
    const char* Language;
    QLocale Locale;
  } Cases[] = {{"de", QLocale(QLocale::German, QLocale::Germany)},
               {"ru", QLocale(QLocale::Russian, QLocale::Russia)}};
  for (const auto& Case : Cases) {
    // A side bar as narrow as a dialog in a language with short place names may leave it.
    {
      QSettings Qt(QSettings::UserScope, QStringLiteral("QtProject"));
      Qt.setValue(QStringLiteral("FileDialog/sidebarWidth"), 40);
      Qt.setValue(QStringLiteral("FileDialog/shortcuts"),
                  QStringList{QStringLiteral("file:"), QUrl::fromLocalFile(QDir::homePath()).toString()});
    }
    QLocale::setDefault(Case.Locale);
    ASSERT_TRUE(UseQtTranslation(Case.Language));
    TExtFileDialog Dialog(false, nullptr, Utf8ToUtf16(Folder / "Bericht.txt"), QString(), 1, QString(),
                          QStringLiteral("Extract"));
    auto* Details = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* Files = Dialog.findChild<QFileSystemModel*>();
    auto* Places = Dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_TRUE(Details != nullptr && Files != nullptr && Places != nullptr) << "Qt's file dialog changed";
    ASSERT_EQ(Places->model()->rowCount(), 2) << "the places were not taken from Qt's settings";
    Dialog.setViewMode(QFileDialog::Detail);
    QEventLoop Wait;
    QObject::connect(Files, &QFileSystemModel::directoryLoaded, &Wait, &QEventLoop::quit);
    QTimer::singleShot(60000, &Wait, &QEventLoop::quit);
    Dialog.show();
    Wait.exec();
    QApplication::processEvents();
    const QModelIndex Root = Details->rootIndex();
    const int Rows = Details->model()->rowCount(Root);
    ASSERT_EQ(Rows, 42) << "the folder was not listed";
    ASSERT_TRUE(Details->verticalScrollBar()->isVisible()) << "the folder's entries fit without scrolling";
    const std::string Cut = CutInFileDialog(*Details, *Places);
    EXPECT_TRUE(Cut.empty()) << Case.Language << " cut:" << Cut;
  }
  QLocale::setDefault(Kept);
  UseQtTranslation("");
}

// The folder picker of Options > System > Add cut its type column in German ("Ver...nis") and left the
// dates behind the vertical scroll bar: its columns and places are fitted as the Extract dialog's are.
TEST_F(LanguageFilesTest, FolderPickerShowsItsColumnsWhole) {
  TTempFolder Folder;
  for (int I = 0; I < 40; ++I)
    ASSERT_TRUE(std::filesystem::create_directory(Folder / ("Unterordner" + std::to_string(I))));
  WriteFileBytes(Folder / "Bericht.txt", "not listed");
  {
    QSettings Qt(QSettings::UserScope, QStringLiteral("QtProject"));
    Qt.setValue(QStringLiteral("FileDialog/sidebarWidth"), 40);
    Qt.setValue(QStringLiteral("FileDialog/shortcuts"),
                QStringList{QStringLiteral("file:"), QUrl::fromLocalFile(QDir::homePath()).toString()});
  }
  const QLocale Kept;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ASSERT_TRUE(UseQtTranslation("de"));
  {
    TFolderDialog Dialog(nullptr, QStringLiteral("Exclude"), QString::fromStdString(Folder.Path));
    auto* Details = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* Files = Dialog.findChild<QFileSystemModel*>();
    auto* Places = Dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    ASSERT_TRUE(Details != nullptr && Files != nullptr && Places != nullptr) << "Qt's file dialog changed";
    ASSERT_EQ(Places->model()->rowCount(), 2) << "the places were not taken from Qt's settings";
    Dialog.setViewMode(QFileDialog::Detail);
    QEventLoop Wait;
    QObject::connect(Files, &QFileSystemModel::directoryLoaded, &Wait, &QEventLoop::quit);
    QTimer::singleShot(60000, &Wait, &QEventLoop::quit);
    Dialog.show();
    Wait.exec();
    QApplication::processEvents();
    ASSERT_EQ(Details->model()->rowCount(Details->rootIndex()), 40) << "the folders were not listed";
    ASSERT_TRUE(Details->verticalScrollBar()->isVisible()) << "the folders fit without scrolling";
    const std::string Cut = CutInFileDialog(*Details, *Places);
    EXPECT_TRUE(Cut.empty()) << "cut:" << Cut;
  }
  // The program's folder picker is this dialog.
  bool Opened = false;
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, [&Poll, &Opened] {
    auto* Picker = qobject_cast<TFolderDialog*>(QApplication::activeModalWidget());
    if (Picker == nullptr || !Picker->isVisible()) return;
    Opened = true;
    Picker->reject();
    Poll.stop();
  });
  Poll.start(5);
  std::u16string Chosen;
  EXPECT_FALSE(BrowseForFolder(nullptr, u"Exclude", Utf8ToUtf16(Folder.Path), Chosen));
  EXPECT_TRUE(Opened);
  QLocale::setDefault(Kept);
  UseQtTranslation("");
}

// The items of Window's fixed lists (combo boxes that take no typing) that their box cuts off.
std::string CutItems(QWidget* Window) {
  std::string Cut;
  for (QComboBox* Box : Window->findChildren<QComboBox*>()) {
    if (Box->isEditable() || !Box->isVisibleTo(Window)) continue;
    QStyleOptionComboBox Option;
    Option.initFrom(Box);
    const int Room =
        Box->style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, Box).width();
    for (int I = 0; I < Box->count(); ++I)
      if (Box->fontMetrics().horizontalAdvance(Box->itemText(I)) > Room)
        Cut += "\n" + Box->objectName().toStdString() + ": \"" + Box->itemText(I).toStdString() + "\" in " +
               std::to_string(Room) + " pixels";
  }
  return Cut;
}

// The German "Ein beliebiges Wort (ODER)" was cut off in the search dialog, whose logic box kept the width
// of its first items: a fixed list shows its longest item whole, in every language.
TEST_F(LanguageFilesTest, SearchDialogShowsItsListsWholeInEveryLanguage) {
  CopyShippedLanguages();
  TMainCommandLine Line;
  Line.ProgramPath = Utf8ToUtf16(ProgramDir_ / "Scryline");
  TMain Main(Line, ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  ProgramSettings().ViewOptions.InterfaceStyle = 1;
  for (const int32_t Language : {0, 1, 2}) {
    Main.SetLanguage(Language);
    bool Seen = false;
    std::string Cut;
    std::unique_ptr<QTimer> Poll = WhenModal([&](QWidget* Dialog) {
      Seen = true;
      auto* Pages = Dialog->findChild<QTabWidget*>(QStringLiteral("Pages"));
      for (int Page = 0; Pages != nullptr && Page < Pages->count(); ++Page) {
        Pages->setCurrentIndex(Page);
        QApplication::processEvents();
        Cut += CutItems(Dialog);
      }
      static_cast<QDialog*>(Dialog)->reject();
    });
    Main.Actions().ActionByIndex(maSearchStart)->trigger();
    EXPECT_TRUE(Seen) << Language;
    EXPECT_TRUE(Cut.empty()) << "language " << Language << ":" << Cut;
  }
  ProgramSettings().ViewOptions.InterfaceStyle = 0;
  Main.SetLanguage(0);
}

// The text Window shows in its object Name: "" its title; a button's, label's or action's caption; a list's
// or tree's current row.
QString TextOf(QWidget* Window, const char* Name) {
  if (*Name == '\0') return Window->windowTitle();
  QObject* Object = Window->findChild<QObject*>(QString::fromUtf8(Name));
  if (auto* B = qobject_cast<QAbstractButton*>(Object)) return B->text();
  if (auto* L = qobject_cast<QLabel*>(Object))
    return QTextDocumentFragment::fromHtml(L->text()).toPlainText();
  if (auto* A = qobject_cast<QAction*>(Object)) return A->text();
  if (auto* E = qobject_cast<QPlainTextEdit*>(Object)) return E->toPlainText();
  if (auto* C = qobject_cast<QComboBox*>(Object)) return C->currentText();
  if (auto* T = qobject_cast<QTreeWidget*>(Object)) return T->currentItem() ? T->currentItem()->text(0) : "";
  if (auto* L = qobject_cast<QListWidget*>(Object)) return L->currentItem() ? L->currentItem()->text() : "";
  return QStringLiteral("(no %1)").arg(Name);
}

std::function<QStringList(QWidget*)> TextsOf(std::vector<const char*> Names) {
  return [Names](QWidget* Window) {
    QStringList Texts;
    for (const char* Name : Names) Texts << TextOf(Window, Name);
    return Texts;
  };
}

QStringList Flags(std::initializer_list<bool> On) {
  QStringList Texts;
  for (bool B : On) Texts << (B ? "on" : "off");
  return Texts;
}

// Options, the search dialog, About, the input dialog and the other dialogs stayed in the old language
// while the main window switched (a language key pressed while one of them was open): every window that
// can be open switches with the main window, there and back, when the user presses the language keys in
// it, and keeps what the user typed or chose in it.
TEST_F(LanguageFilesTest, ALanguageKeyInAnOpenWindowSwitchesItAndKeepsWhatWasChosen) {
  CopyShippedLanguages();
  TMainCommandLine Line;
  Line.ProgramPath = Utf8ToUtf16(ProgramDir_ / "Scryline");
  TMain Main(Line, ProgramDir_.Path);
  Main.show();
  QApplication::processEvents();
  InstallMessageDialogs();
  auto* MainExact = Main.findChild<QRadioButton*>(QStringLiteral("ExactRadio"));
  ASSERT_NE(MainExact, nullptr);
  Main.GetLogForm()->AddLine("a line the log keeps", false);

  // Ctrl+Alt+F<Number> on the focused control of Window, where the user presses it (F1 English, F2
  // German).
  auto PressLanguageKey = [](QWidget* Window, int Number) {
    Window->activateWindow();
    QApplication::setActiveWindow(Window);
    QWidget* Target = QApplication::focusWidget();
    if (Target == nullptr || Target->window() != Window) Target = Window;
    QTest::keyClick(Target, static_cast<Qt::Key>(Qt::Key_F1 + Number - 1),
                    Qt::ControlModifier | Qt::AltModifier);
  };
  const auto Reject = [](QWidget* Window) { static_cast<QDialog*>(Window)->reject(); };
  const auto Nothing = [](QWidget*) {};
  const auto NoState = [](QWidget*) { return QStringList(); };
  auto Toggle = [](QListWidgetItem* Item) {
    Item->setCheckState(Item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  };
  auto Options = [](QWidget* W) { return dynamic_cast<TPreferences*>(W); };
  auto Search = [](QWidget* W) { return dynamic_cast<TSearch*>(W); };
  auto Password = [](QWidget* W) { return dynamic_cast<TEnterPassword*>(W); };
  auto Types = [](QWidget* W) { return dynamic_cast<TSelectFileTypes*>(W); };
  auto Toolbar = [](QWidget* W) { return dynamic_cast<TCustomizeToolbar*>(W); };
  std::u16string Asked = u"start";

  struct TWindowCase {
    const char* Name;
    // Opens the window: a modal one returns when it has closed and answers null, another answers it.
    std::function<QWidget*()> Open;
    // The button of the opened window that opens the window checked; null: the opened one is checked.
    const char* Inner;
    std::function<void(QWidget*)> Choose;        // the user's input before the switch
    std::function<QStringList(QWidget*)> Texts;  // texts the language decides
    QStringList English, German;
    std::function<QStringList(QWidget*)> Chosen;  // the user's input as the window shows it
    std::function<void(QWidget*)> Close;          // takes back what Choose would store, and closes
  };
  const std::vector<TWindowCase> Cases = {
      {"Options",
       [&] {
         Main.OptionsExec(0);
         return nullptr;
       },
       nullptr,
       [&](QWidget* W) {
         TPreferences* P = Options(W);
         // The user picks the archives page in the tree, and changes it.
         for (QTreeWidgetItemIterator It(P->OptionsTree); *It != nullptr; ++It)
           if ((*It)->data(0, Qt::UserRole).toInt() == 3) P->OptionsTree->setCurrentItem(*It);
         Toggle(P->ArchivePage->ArchivesCheckList->item(1));
         P->ArchivePage->ArchivesCheckList->setCurrentRow(2);
         P->ArchivePage->ProcessSubArchivesCheck->toggle();
         P->ArchivePage->MaxSizeEdit->setText("77");
       },
       [&](QWidget* W) {
         QStringList Texts = TextsOf({"", "OptionsTree", "CloseBtn"})(W);
         TPreferences* P = Options(W);
         Texts << P->OptionsTree->topLevelItem(0)->text(0)
               << P->ArchivePage->ArchivesCheckList->item(0)->text();
         return Texts;
       },
       {"Options", "Archives", "Close", "User Interface", "Self-extracted Archives (EXE)"},
       {"Optionen", "Archive", "Schließen", "Benutzeroberfläche", "Selbstentpackende Archive (EXE)"},
       [&](QWidget* W) {
         TPreferences* P = Options(W);
         QListWidget* List = P->ArchivePage->ArchivesCheckList;
         return QStringList{QString::number(P->Pages->currentIndex()),
                            QString::number(List->item(1)->checkState()), QString::number(List->currentRow()),
                            P->ArchivePage->ProcessSubArchivesCheck->isChecked() ? "on" : "off",
                            P->ArchivePage->MaxSizeEdit->text()};
       },
       [&](QWidget* W) {
         // Closing stores the page: the archive kind and the sub-archives choice go back as they were.
         TPreferences* P = Options(W);
         Toggle(P->ArchivePage->ArchivesCheckList->item(1));
         P->ArchivePage->ProcessSubArchivesCheck->toggle();
         P->ArchivePage->MaxSizeEdit->setText(
             QString::number(ProgramSettings().MaxArchiveSize / (1024 * 1024)));
         P->reject();
       }},
      {"Customize Toolbar",
       [&] {
         Main.OptionsExec(1);
         return nullptr;
       },
       "SelTBBtnsBtn",
       [&](QWidget* W) {
         QListWidget* Visible = Toolbar(W)->VisLst;
         for (int I = 0; I < Visible->count(); ++I)
           if (Visible->item(I)->data(Qt::UserRole).toInt() == maPreview) Visible->setCurrentRow(I);
       },
       TextsOf({"", "lVis", "VisLst"}),
       {"Customize Toolbar", "&Visible buttons:", "Preview"},
       {"Symbolleiste anpassen", "&Sichtbare Schaltflächen:", "Vorschau"},
       [&](QWidget* W) {
         TCustomizeToolbar* T = Toolbar(W);
         return QStringList{QString::number(T->VisLst->currentRow()),
                            QString::number(T->VisLst->selectedItems().size())} +
                Flags({T->VisUpBtn->isEnabled(), T->DelFromVisBtn->isEnabled()});
       },
       Reject},
      {"Search",
       [&] {
         ProgramSettings().ViewOptions.InterfaceStyle = 1;
         Main.Actions().ActionByIndex(maSearchStart)->trigger();
         ProgramSettings().ViewOptions.InterfaceStyle = 0;
         return nullptr;
       },
       nullptr,
       [&](QWidget* W) {
         TSearch* S = Search(W);
         S->PatternCmb->setEditText("needle");
         S->CaseCheck->setChecked(true);
         S->LogicCmb->setCurrentIndex(1);
         S->Pages->setCurrentIndex(1);
       },
       TextsOf({"", "ExactRadio", "LogicCmb"}),
       {"Search", "E&xact", "All words (AND)"},
       {"Suche", "&Genau", "Alle Wörter (UND)"},
       [&](QWidget* W) {
         TSearch* S = Search(W);
         return QStringList{S->PatternCmb->currentText(), QString::number(S->LogicCmb->currentIndex()),
                            QString::number(S->Pages->currentIndex())} +
                Flags({S->CaseCheck->isChecked()});
       },
       Reject},
      {"About",
       [&] {
         Main.AboutExec();
         return nullptr;
       },
       nullptr,
       Nothing,
       TextsOf({"", "SysInfoBtn", "pContact"}),
       {"About", "&System Info", "Questions, reports and suggestions are welcome on the Scryline home page."},
       {"Info", "&Systeminformationen",
        "Fragen, Berichte und Vorschläge sind auf der Homepage von Scryline willkommen."},
       NoState,
       Reject},
      {"System Information",
       [&] {
         Main.AboutExec();
         return nullptr;
       },
       "SysInfoBtn",
       Nothing,
       TextsOf({"", "CopyToClipBtn"}),
       {"System Information", "&Clipboard Copy"},
       {"Systeminformationen", "In die &Zwischenablage"},
       TextsOf({"InfoMemo"}),
       Reject},
      {"Password",
       [&] {
         static_cast<ISearchHost&>(Main).AskPassword("item.txt", "archive.zip");
         return nullptr;
       },
       nullptr,
       [&](QWidget* W) {
         TEnterPassword* P = Password(W);
         P->PWDEdit->setText("secret");
         P->AskModeRadio->button(2)->click();
         P->ShowPWDCheck->setChecked(true);
       },
       TextsOf({"", "MsgMemo", "ShowPWDCheck"}),
       {"Enter Password", "Enter password for \"item.txt\" from \"archive.zip\"", "&Show password"},
       {"Kennwort eingeben", "Kennwort für „item.txt“ aus „archive.zip“ eingeben", "Kennwort &anzeigen"},
       [&](QWidget* W) {
         TEnterPassword* P = Password(W);
         return QStringList{P->PWDEdit->text(), QString::number(P->AskModeRadio->checkedId())} +
                Flags({P->ShowPWDCheck->isChecked()});
       },
       Reject},
      {"Select File Types",
       [&] {
         Main.MaskCombo()->setEditText(QStringLiteral("readme.*"));
         Main.SelectFileTypesExec();
         return nullptr;
       },
       nullptr,
       [&](QWidget* W) { Types(W)->SelTypesList->setCurrentItem(Types(W)->SelTypesList->topLevelItem(0)); },
       [&](QWidget* W) {
         QTreeWidgetItem* Row = Types(W)->SelTypesList->topLevelItem(0);
         return QStringList{W->windowTitle(), Row ? Row->text(1) : QString()};
       },
       {"Select File Types", "Unknown"},
       {"Dateitypen auswählen", "Unbekannt"},
       [&](QWidget* W) {
         TSelectFileTypes* T = Types(W);
         return QStringList{T->MasksEdit->text(), TextOf(W, "SelTypesList")} +
                Flags({T->SelectedRadio->isChecked()});
       },
       Reject},
      {"Select Paths",
       [&] {
         Main.BrowsePathsExec();
         return nullptr;
       },
       nullptr,
       [&](QWidget* W) { W->findChild<QCheckBox*>(QStringLiteral("RecursCheck"))->toggle(); },
       TextsOf({"", "RecursCheck"}),
       {"Select Paths", "Su&bdirectories"},
       {"Pfade auswählen", "&Unterordner"},
       [&](QWidget* W) {
         return Flags({W->findChild<QCheckBox*>(QStringLiteral("RecursCheck"))->isChecked()});
       },
       Reject},
      {"Select Filters",
       [&] {
         Main.EditFiltersExec();
         return nullptr;
       },
       nullptr,
       [&](QWidget* W) { W->findChild<QLineEdit*>(QStringLiteral("MaxSizeEdit"))->setText("9"); },
       TextsOf({"", "lMaxSize"}),
       {"Select Filters", "&Don't convert files larger than:"},
       {"Filter auswählen", "&Dateien nicht umwandeln, die größer sind als:"},
       [&](QWidget* W) {
         return QStringList{W->findChild<QLineEdit*>(QStringLiteral("MaxSizeEdit"))->text()};
       },
       Reject},
      {"the extract dialog",
       [&] {
         TFoundFileInfo Item;
         Item.Name = Utf8ToUtf16(ProgramDir_ / "note.zip") + u"|inner/note.txt";
         Item.InArchive = true;
         Item.ItemPath = {ProgramDir_ / "note.zip", "inner/note.txt"};
         ExtractItemTo(Item, {});
         return nullptr;
       },
       nullptr,
       [&](QWidget* W) { W->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("kept.txt"); },
       TextsOf({""}),
       {"Extract \"note.txt\" As"},
       {"„note.txt“ entpacken als"},
       [&](QWidget* W) {
         return QStringList{W->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
                            W->findChild<QLineEdit*>(QStringLiteral("FolderLine"))->text()};
       },
       Reject},
      {"the input dialog",
       [&] {
         QueryString(static_cast<int32_t>(TMsgIndex::SavePaths),
                     static_cast<int32_t>(TMsgIndex::SaveSelectedPathsAs), Asked, nullptr, false);
         return nullptr;
       },
       nullptr,
       [&](QWidget* W) { W->findChild<QLineEdit*>()->setText("my paths"); },
       [&](QWidget* W) {
         return QStringList{W->windowTitle(), W->findChild<QLabel*>()->text(),
                            W->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text()};
       },
       {"Save Paths", "Save selected paths as:", "Cancel"},
       {"Pfade speichern", "Ausgewählte Pfade speichern unter:", "Abbrechen"},
       [&](QWidget* W) { return QStringList{W->findChild<QLineEdit*>()->text()}; },
       Reject},
      {"a message box with a given text",
       [&] {
         MsgDlgText(u"Plain words", mtWarning, mbOK | mbCancel);
         return nullptr;
       },
       nullptr,
       Nothing,
       [&](QWidget* W) {
         auto* Box = static_cast<QMessageBox*>(W);
         return QStringList{Box->windowTitle(), Box->text(), Box->button(QMessageBox::Cancel)->text()};
       },
       {"Warning", "Plain words.", "Cancel"},
       {"Warnung", "Plain words.", "Abbrechen"},
       NoState,
       Reject},
      {"Log",
       [&] {
         Main.ShowLogExec();
         return Main.GetLogForm();
       },
       nullptr,
       Nothing,
       TextsOf({"", "mClose"}),
       {"Log", "Close"},
       {"Protokoll", "Schließen"},
       TextsOf({"Memo"}),
       [](QWidget* W) { W->hide(); }},
  };

  for (const TWindowCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    bool Seen = false;
    auto Check = [&](QWidget* Window) {
      Seen = true;
      Case.Choose(Window);
      const QStringList Chosen = Case.Chosen(Window);
      EXPECT_EQ(Case.Texts(Window), Case.English);
      PressLanguageKey(Window, 2);
      EXPECT_EQ(MainExact->text(), QStringLiteral("&Genau")) << "the key did not reach the main window";
      EXPECT_EQ(Case.Texts(Window), Case.German);
      EXPECT_EQ(Case.Chosen(Window), Chosen);
      PressLanguageKey(Window, 1);
      EXPECT_EQ(MainExact->text(), QStringLiteral("E&xact"));
      EXPECT_EQ(Case.Texts(Window), Case.English);
      EXPECT_EQ(Case.Chosen(Window), Chosen);
      Case.Close(Window);
    };
    std::unique_ptr<QTimer> Poll, InnerPoll;
    Poll = WhenModal([&](QWidget* Opened) {
      if (Case.Inner == nullptr) return Check(Opened);
      InnerPoll = WhenModal(Check);
      if (auto* Button = Opened->findChild<QAbstractButton*>(QString::fromUtf8(Case.Inner))) Button->click();
      static_cast<QDialog*>(Opened)->reject();
    });
    if (QWidget* Window = Case.Open()) {
      Poll.reset();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
      Check(Window);
    }
    EXPECT_TRUE(Seen) << "the window did not open";
  }
  MessageDlgHandler = nullptr;
  CloseMessageDlgHandler = nullptr;
}

}  // namespace
