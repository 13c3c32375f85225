// The open and save file dialogs with one read-only line at the top that shows the folder the dialog is
// in, centred on the screen, and the folder picker. Their detail columns and places fit their texts in
// every language. The result commands use the save form to ask where an archive item goes.
// Main thread only.
#pragma once

#include <QFileDialog>
#include <functional>
#include <string>

#include "app/ui/QtLang.h"

class QLineEdit;

class TExtFileDialog : public QFileDialog, public ILanguageWindow {
  Q_OBJECT
 public:
  // FileName with a folder opens in that folder with the name preset; a bare name opens in the current
  // folder. Filter: name filters separated by ";;".
  TExtFileDialog(bool Open, QWidget* Owner, const std::u16string& FileName, const QString& Filter,
                 int32_t FilterIndex, const QString& DefaultExt, const QString& Title);
  QLineEdit* FolderLine;
  // Makes the title again after a change of interface language; unassigned: the title stays.
  std::function<QString()> TitleOf;
  void LanguageChanged() override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // Widens the side bar (the places on the left) to its longest entry.
  void FitSidebar();
};

// Shows the dialog; true on OK with FileName and FilterIndex (1-based) set. TitleOf, when given, makes the
// title again after a change of interface language.
bool ExtFileDialog(bool Open, QWidget* Owner, std::u16string& FileName, int32_t& FilterIndex,
                   const QString& Filter, const QString& DefaultExt, const QString& Title,
                   const std::function<QString()>& TitleOf = {});
// The save form (no owner; the overwrite question is the dialog's own).
bool ExtSaveDialog(std::u16string& FileName, const QString& Title, const QString& DefaultExt,
                   int32_t& FilterIndex, const QString& Filter, const std::function<QString()>& TitleOf = {});

// The folder picker: folders only, opened in Folder (empty: the current folder).
class TFolderDialog : public QFileDialog {
  Q_OBJECT
 public:
  TFolderDialog(QWidget* Owner, const QString& Title, const QString& Folder = QString());

 protected:
  void showEvent(QShowEvent* Event) override;
};

// Shows the folder picker; the chosen folder, empty on cancel.
std::u16string ExtBrowseForFolder(QWidget* Owner, const std::u16string& Title, const std::u16string& Folder);
