#pragma once
// A language file with every group and key of the shipped English one, each
// text made by the test from its key and the English text: a test that walks
// the windows then sees where every text of the files shows, also of sections
// added later.

#include <functional>

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace slate::test {

using LanguageTextMaker = std::function<QString(const QString& strKey, const QString& strEnglish)>;

inline QByteArray languageFileLikeEnglish(const QString& strShippedEnglish, const LanguageTextMaker& makeText)
{
    QSettings english(strShippedEnglish, QSettings::IniFormat);
    QByteArray texts;
    for (const QString& strGroup : english.childGroups()) {
        texts += '[' + strGroup.toUtf8() + "]\n";
        english.beginGroup(strGroup);
        for (const QString& strKey : english.childKeys())
            texts += (strKey + "=\"" + makeText(strKey, english.value(strKey).toString()) + "\"\n").toUtf8();
        english.endGroup();
    }
    return texts;
}

}  // namespace slate::test
