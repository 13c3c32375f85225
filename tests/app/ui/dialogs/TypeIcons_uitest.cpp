// The icons of file types: the results list's name and path columns and the file-type dialog's list of
// all types. A small icon theme made here stands for a desktop's: it draws archives (the generic icon of
// zip, tar, ...) and files of no known type, and nothing else.
#include <gtest/gtest.h>

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "app/Options.h"
#include "app/ResList.h"
#include "app/ui/Pictures.h"
#include "app/ui/ResListModel.h"
#include "app/ui/SelectFileTypesForm.h"
#include "core/StrLst.h"
#include "search/SrchRes.h"
#include "tests/app/ui/dialogs/UiFixtures.h"
#include "tests/core/FileFixtures.h"

namespace {

// Puts a theme of two icons in place while it lives; the previous theme comes back after.
class TTestIconTheme {
 public:
  TTestIconTheme() : OldName_(QIcon::themeName()), OldPaths_(QIcon::themeSearchPaths()) {
    std::filesystem::create_directories(Dir_ / "scrytest/16x16/mimetypes");
    std::ofstream(Dir_ / "scrytest/index.theme")
        << "[Icon Theme]\nName=scrytest\nDirectories=16x16/mimetypes\n\n"
           "[16x16/mimetypes]\nSize=16\nType=Fixed\n";
    for (const auto& [Name, Colour] :
         {std::pair{"package-x-generic", Qt::darkYellow}, std::pair{"application-x-generic", Qt::gray}}) {
      QPixmap Image(16, 16);
      Image.fill(Colour);
      Image.save(QString::fromStdString(Dir_ / ("scrytest/16x16/mimetypes/" + std::string(Name) + ".png")));
    }
    QIcon::setThemeSearchPaths({QString::fromStdString(Dir_.Path)});
    QIcon::setThemeName("scrytest");
  }
  ~TTestIconTheme() {
    QIcon::setThemeSearchPaths(OldPaths_);
    QIcon::setThemeName(OldName_);
  }

 private:
  TTempFolder Dir_;
  QString OldName_;
  QStringList OldPaths_;
};

qint64 IconKey(const QVariant& Icon) { return Icon.value<QIcon>().cacheKey(); }

}  // namespace

// The path column of an archive item shows the archive's icon; an archive whose type has no icon of its
// own (".arc" is no type the desktop knows) showed the plain file icon and looked like a file: it shows the
// folder icon. Without any icon theme, no type has an icon of its own.
TEST(TypeIcons, ArchiveItemsShowTheArchivesIconOrTheFolderIcon) {
  TSearchResults Results;
  TFoundFileInfo Info;
  Info.Name = u"/d/plain.txt";
  Results.Add(Info);
  Info.InArchive = true;
  for (const char16_t* Name : {u"/d/b.zip|dir/in.txt", u"/d/c.arc|dir/in.txt", u"/d/e.tar.gz|in.txt"}) {
    Info.Name = Name;
    Results.Add(Info);
  }
  struct TCase {
    bool Themed;
    int Row;
    const char* Archive;
    bool OwnIcon;
  };
  const TCase Cases[] = {{true, 1, "b.zip", true},    {true, 2, "c.arc", false},
                         {true, 3, "e.tar.gz", true}, {false, 1, "b.zip", false},
                         {false, 2, "c.arc", false},  {false, 3, "e.tar.gz", false}};
  for (const bool Themed : {true, false}) {
    std::unique_ptr<TTestIconTheme> Theme;
    if (Themed) Theme = std::make_unique<TTestIconTheme>();
    TResListModel Model([&]() -> TSearchResults& { return Results; });
    Model.Reset();
    EXPECT_FALSE(Model.index(0, rlcPath).data(Qt::DecorationRole).isValid()) << "a plain file's path";
    for (const TCase& C : Cases) {
      if (C.Themed != Themed) continue;
      const TFileTypeIcon Archive = FileTypeIcon(C.Archive);
      EXPECT_EQ(Archive.Own, C.OwnIcon) << C.Archive << " themed " << Themed;
      const qint64 Expected = C.OwnIcon ? Archive.Icon.cacheKey() : FolderIcon().cacheKey();
      EXPECT_EQ(IconKey(Model.index(C.Row, rlcPath).data(Qt::DecorationRole)), Expected)
          << C.Archive << " themed " << Themed;
      // The name column shows the item's own type, a text file here.
      EXPECT_EQ(IconKey(Model.index(C.Row, rlcName).data(Qt::DecorationRole)),
                FileTypeIcon("in.txt").Icon.cacheKey());
    }
  }
}

// The list of all types showed extension and name without the type's icon.
TEST(TypeIcons, AllTypesListShowsEachTypesIcon) {
  SetDefaultOptions();
  TTestIconTheme Theme;
  FileTypes().Source = MimeFileTypeSource;
  FileTypes().Ready = false;
  TSelectFileTypes F;
  TWideStrLst Masks;
  Masks.Add(u"*.zip");
  WhenModal(
      [&](QDialog*) {
        int Checked = 0;
        for (int I = 0; I < F.AllTypesList->topLevelItemCount(); ++I) {
          const QTreeWidgetItem* Item = F.AllTypesList->topLevelItem(I);
          const QString Ext = Item->text(0);
          if (Ext != "ZIP" && Ext != "TXT" && Ext != "TGZ") continue;
          ++Checked;
          EXPECT_FALSE(Item->icon(0).isNull()) << Ext.toStdString();
          EXPECT_EQ(Item->icon(0).cacheKey(), FileTypeIcon("x." + Ext.toLower()).Icon.cacheKey())
              << Ext.toStdString();
        }
        EXPECT_EQ(Checked, 3);
      },
      false);
  EXPECT_FALSE(F.Execute(Masks));
  EXPECT_TRUE(FileTypeIcon("x.zip").Own);
  EXPECT_FALSE(FileTypeIcon("x.txt").Own);  // the theme has no icon of text files
}
