#pragma once
// Texts of a language file's sections beyond the fixed groups, by section and
// key, from the file the last LanguageTexts::load chose. A key missing there
// falls back to English, so a text added later never shows up empty.

#include <QString>

namespace slate {

QString languageSectionText(const QString& strSection, const QString& strKey);

}  // namespace slate
