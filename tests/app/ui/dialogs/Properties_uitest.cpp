#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <filesystem>
#include <fstream>

#include "app/ui/FilePropertiesForm.h"
#include "core/FileLayer.h"
#include "tests/core/FileFixtures.h"

namespace {

// The label that shows the value of the row LabelName.
const QLabel* ValueLabel(const TFilePropertiesForm& Form, const char* LabelName) {
  const auto* Caption = Form.findChild<QLabel*>(LabelName);
  return Caption != nullptr ? qobject_cast<const QLabel*>(Caption->buddy()) : nullptr;
}

}  // namespace

// The Folder line of a file deep in a tree showed only its first wrapped line ("…/gui/gui/" of
// "…/gui/gui/T5"), and widening the window did not help: the value grows with the window, and the window
// is as tall as all its lines need, at any width.
TEST(FileProperties, WrappedFolderShowsAllItsLinesAtEveryWidth) {
  TTempFolder Dir;
  std::string Deep;
  for (int I = 0; I < 12; ++I) Deep += "/subfolder" + std::to_string(I);
  Deep += "/gui/gui/T5";
  std::filesystem::create_directories(Dir.Path + Deep);
  const std::string File = Dir.Path + Deep + "/notes.txt";
  std::ofstream(File) << "x";
  TFilePropertiesForm Form;
  ASSERT_TRUE(Form.ShowFile(Utf8ToUtf16(File)));
  Form.show();
  QApplication::processEvents();
  const QLabel* Folder = ValueLabel(Form, "FolderLabel");
  ASSERT_NE(Folder, nullptr);
  EXPECT_EQ(Folder->text().toStdString(), Dir.Path + Deep);
  int LastWidth = 0;
  for (const int Width : {460, 300, 900, 2000}) {
    Form.resize(Width, Form.minimumHeight());
    QApplication::processEvents();
    EXPECT_GE(Folder->height(), Folder->heightForWidth(Folder->width())) << "window width " << Width;
    if (Width > 460) {
      EXPECT_GT(Folder->width(), LastWidth) << "window width " << Width;
    }
    LastWidth = Folder->width();
  }
  // Wide enough, the folder is one line.
  EXPECT_EQ(Folder->heightForWidth(Folder->width()), Folder->heightForWidth(100000));
}
