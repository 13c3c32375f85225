// Qt's own texts in the interface language: the file, colour and print dialogs, the standard buttons and
// the edit boxes' menus come from Qt's translation files ("qtbase_de.qm" ...), which Debian installs in
// Qt's translations folder (package qt6-translations-l10n). Switching the language replaces the files in
// use; a language Qt has no file for (or a missing or damaged file) leaves Qt's English texts.
// Main thread only.
#pragma once

#include <QString>
#include <string>

// Puts Qt's translation for IsoLanguage ("de", "ru"; empty for English) from Folder (empty: Qt's
// translations folder) in place of the one in use, and delivers the change to the open windows at once.
// Answers whether a translation is in use afterwards.
bool UseQtTranslation(const std::string& IsoLanguage, const QString& Folder = QString());
// The language of the translation in use; empty when none is.
std::string QtTranslationLanguage();
