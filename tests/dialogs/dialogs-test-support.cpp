/*
 * Writes a language file whose texts are their own keys into a temporary folder, beside an index
 * of language names, and points LanguageTexts at that folder until the fixture is destroyed.
 */
#include "dialogs-test-support.h"

#include "settings-language.h"
#include "test-language-file.h"

namespace slate::test {

KeyTexts::KeyTexts(int nLanguageIndex)
{
    const QByteArray texts = languageFileLikeEnglish(
        QStringLiteral(SLATE_LANGUAGE_DIR "/") + QLatin1String(LanguageTexts::fileName(LanguageTexts::kEnglishIndex)),
        [](const QString& strKey, const QString&) { return strKey; });
    m_folder.write(QString::fromLatin1(LanguageTexts::fileName(nLanguageIndex)), texts);
    QByteArray names = QByteArray("[") + kNameGroup.group + "]\n";
    for (int k = 0; k < kNameGroup.nCount; ++k)
        names += (languageKey(kNameGroup, k) + '=' + languageKey(kNameGroup, k) + '\n').toUtf8();
    m_folder.write(QString::fromLatin1(kLanguageIndexFile), names);
    LanguageTexts::setFolder(m_folder.path());
    // load() is given the index plus one, while fileName() takes the index itself.
    LanguageTexts::load(nLanguageIndex + 1);
}

KeyTexts::~KeyTexts()
{
    LanguageTexts::setFolder(QString());
}

}  // namespace slate::test
