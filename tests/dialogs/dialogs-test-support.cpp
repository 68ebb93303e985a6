#include "dialogs-test-support.h"

#include "settings-language.h"

namespace slate::test {

KeyTexts::KeyTexts(int nLanguageIndex)
{
    QByteArray texts;
    for (const LanguageGroup& group : kTextGroups) {
        texts += QByteArray("[") + group.group + "]\n";
        for (int k = 0; k < group.nCount; ++k)
            texts += (languageKey(group, k) + '=' + languageKey(group, k) + '\n').toUtf8();
    }
    texts += "[CLASSROOM]\n";
    for (int k = 1; k <= kClassroomTextCount; ++k)
        texts += QByteArray("CR") + QByteArray::number(k) + "=CR" + QByteArray::number(k) + '\n';
    m_folder.write(QString::fromLatin1(LanguageTexts::fileName(nLanguageIndex)), texts);
    QByteArray names = QByteArray("[") + kNameGroup.group + "]\n";
    for (int k = 0; k < kNameGroup.nCount; ++k)
        names += (languageKey(kNameGroup, k) + '=' + languageKey(kNameGroup, k) + '\n').toUtf8();
    m_folder.write(QString::fromLatin1(kLanguageIndexFile), names);
    LanguageTexts::setFolder(m_folder.path());
    LanguageTexts::load(nLanguageIndex + 1);
}

KeyTexts::~KeyTexts()
{
    LanguageTexts::setFolder(QString());
}

}  // namespace slate::test
