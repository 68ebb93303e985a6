/*
 * Finds a text by group and key: numbered keys of the groups in kTextGroups become an index into
 * that group's texts, and other pairs are looked up as named sections.
 */
#include "app-text-provider.h"

#include "settings-language-sections.h"
#include "settings-language.h"

namespace slate {

QString LanguageTextProvider::text(const QString& strGroup, const QString& strKey) const
{
    for (const LanguageGroup& group : kTextGroups) {
        if (strGroup != QLatin1String(group.group) || !strKey.startsWith(QLatin1String(group.keyPrefix)))
            continue;
        bool bOk = false;
        const int k = strKey.mid(int(qstrlen(group.keyPrefix))).toInt(&bOk) - group.nFirstNumber;
        // A bad number ends the search here.
        if (!bOk || k < 0 || k >= group.nCount)
            return {};
        return LanguageTexts::groupText(int(&group - kTextGroups), k);
    }
    // The sections added later are read by name.
    return languageSectionText(strGroup, strKey);
}

}  // namespace slate
