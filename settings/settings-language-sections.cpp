#include "settings-language-sections.h"

#include <map>
#include <mutex>

#include <QDir>
#include "settings-ini.h"
#include "settings-language.h"

namespace slate {

namespace {

// Parsed files by path: a window paints its texts many times a second.
QString readCached(const QString& strPath, const QString& strSection, const QString& strKey)
{
    static std::mutex s_mutex;
    static std::map<QString, std::map<QString, QString>> s_files;
    std::lock_guard lock(s_mutex);
    auto it = s_files.find(strPath);
    if (it == s_files.end()) {
        std::map<QString, QString> texts;
        // Held to the language files' size bound like the fixed groups.
        IniReader reader(strPath, kLanguageFileMaxBytes, IniSource::Installed);
        if (reader.isOpen()) {
            for (const QString& strName : reader.ini().allKeys())
                texts[strName] = reader.ini().value(strName).toString();
        }
        it = s_files.emplace(strPath, std::move(texts)).first;
    }
    const auto text = it->second.find(strSection + QLatin1Char('/') + strKey);
    return text == it->second.end() ? QString() : text->second;
}

}  // namespace

QString languageSectionText(const QString& strSection, const QString& strKey)
{
    const QDir dir(LanguageTexts::folder());
    const QString strFile = dir.filePath(QString::fromLatin1(LanguageTexts::fileName(LanguageTexts::currentIndex())));
    QString strText = readCached(strFile, strSection, strKey);
    if (strText.isEmpty())
        strText = readCached(dir.filePath(QString::fromLatin1(LanguageTexts::fileName(LanguageTexts::kEnglishIndex))),
                             strSection, strKey);
    return strText;
}

}  // namespace slate
