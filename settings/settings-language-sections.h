#pragma once
// Texts of a language file's sections beyond the file format's fixed groups
// (the tray, configuration, calibration-window, message and update tables),
// by section and key, from the file the last LanguageTexts::load chose. A key
// missing there falls back to English, so a text added later never shows up
// empty. Sections are reached by name only: a new one needs no table entry.

#include <map>

#include <QSettings>
#include <QString>

namespace slate {

QString languageSectionText(const QString& strSection, const QString& strKey);

// Text by "section/key", as QSettings names a key of a group.
using LanguageSectionTexts = std::map<QString, QString>;
// Every key of every group of an open file but the fixed ones.
LanguageSectionTexts readLanguageSections(QSettings& ini);
// For LanguageTexts::load: what languageSectionText hands out from now on.
void setLanguageSections(LanguageSectionTexts chosen, LanguageSectionTexts english);

}  // namespace slate
