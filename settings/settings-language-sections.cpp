/*
 * Holds the language texts outside the fixed groups, filed as "section/key". Texts gathered from
 * INI files are handed over as a chosen and an English set, and a lookup tries them in that order.
 * Until both are set, a lookup gives an empty string.
 */
#include "settings-language-sections.h"

#include <mutex>

#include "settings-language.h"

namespace slate {

namespace {

struct SectionStore {
    std::mutex mutex;
    LanguageSectionTexts chosen;
    LanguageSectionTexts english;
};

SectionStore& store()
{
    static SectionStore s_store;
    return s_store;
}

bool isFixedGroup(const QString& strGroup)
{
    for (const LanguageGroup& group : kTextGroups)
        if (strGroup == QLatin1String(group.group))
            return true;
    return false;
}

QString find(const LanguageSectionTexts& texts, const QString& strName)
{
    const auto it = texts.find(strName);
    return it == texts.end() ? QString() : it->second;
}

}  // namespace

LanguageSectionTexts readLanguageSections(QSettings& ini)
{
    LanguageSectionTexts texts;
    for (const QString& strName : ini.allKeys()) {
        const qsizetype nSlash = strName.indexOf(QLatin1Char('/'));
        // In "FEEDBACK/FB1" the slash is at 8, so "FEEDBACK" is tested; a key without a group
        // gives -1 and is skipped.
        if (nSlash > 0 && !isFixedGroup(strName.left(nSlash)))
            texts[strName] = ini.value(strName).toString();
    }
    return texts;
}

void setLanguageSections(LanguageSectionTexts chosen, LanguageSectionTexts english)
{
    SectionStore& s = store();
    std::lock_guard lock(s.mutex);
    s.chosen = std::move(chosen);
    s.english = std::move(english);
}

QString languageSectionText(const QString& strSection, const QString& strKey)
{
    const QString strName = strSection + QLatin1Char('/') + strKey;
    SectionStore& s = store();
    std::lock_guard lock(s.mutex);
    QString strText = find(s.chosen, strName);
    // An empty chosen text counts as missing; a name in neither set gives an empty string.
    return strText.isEmpty() ? find(s.english, strName) : strText;
}

}  // namespace slate
