// The program's pictures: the toolbar images by index (the eleven actions, then the pressed Pause, Files
// and Archives buttons), each in a large and a small size, and the About box's picture. A toolbar image
// comes from the desktop's icon theme when the theme has it; otherwise, and on desktops without a theme,
// the program draws its own, so every button shows an image anywhere. Beside them, the icons of file types
// and of a plain folder, as the lists of found files and of file types show them.
//
// Main thread only (pixmaps need the GUI application).
#pragma once

#include <QIcon>
#include <QPixmap>

// The sizes of the toolbar images: large and small buttons.
constexpr int kLargeImageSize = 32;
constexpr int kSmallImageSize = 16;
// The images past the actions' own.
constexpr int kToolbarImageCount = 14;

// The theme's names for image Index (0..13); null beyond.
const char* ToolbarThemeName(int Index);
// The program's own drawing of image Index at Size pixels (a transparent square beyond 0..13).
QPixmap DrawnToolbarImage(int Index, int Size);
// Image Index in both sizes: the theme's icon, else the drawn one.
QIcon ToolbarImage(int Index);
// The icon of a toolbar action: its image, and for Pause, Files and Archives the pressed image as the
// checked state.
QIcon ToolbarActionIcon(int Action);
// The About box's picture: the program's mark and name.
QPixmap AboutPicture();
// The program's own icon (the window icon).
QIcon ProgramIcon();

// The icon of the file type that a file name's extension names, and whether the type has an icon of its
// own. The icon is the theme's icon of the type, else the theme's generic icon of its kind, else the
// default file icon, which a name of no known type gets as well: Own is false then, and also when the
// type's icon found is the very icon that a name of no known type shows. Looked up once per type and
// icon theme.
struct TFileTypeIcon {
  QIcon Icon;
  bool Own = false;
};
TFileTypeIcon FileTypeIcon(const QString& FileName);
// The icon of a plain folder.
QIcon FolderIcon();
