// Language files with any content: loading never fails, every text of every
// group and section stays reachable (empty where the file has none), indices
// outside a group give nothing, and loading the same file again gives the
// same texts.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "fuzz-target.h"
#include "settings-language-sections.h"
#include "settings-language.h"

using namespace slate;

namespace {

QStringList everyText()
{
    QStringList texts;
    for (int k = -1; k <= 28; ++k)
        texts << LanguageTexts::trayText(k) << LanguageTexts::configText(k) << LanguageTexts::calibText(k)
              << LanguageTexts::messageText(k) << LanguageTexts::updateText(k)
              << LanguageTexts::languageName(k) << LanguageTexts::inputText(k) << LanguageTexts::noticeText(k)
              << LanguageTexts::penCheckText(k);
    texts << languageSectionText(QStringLiteral("CLASSROOM"), QStringLiteral("CR1"));
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static QTemporaryDir root;
    static const bool bReady = [] {
        LanguageTexts::setFolder(root.path());
        return true;
    }();
    (void)bReady;
    if (nSize < 1)
        return 0;
    // The first byte says which file the rest becomes: English or the index.
    const char* pName = (pData[0] & 1) ? "LangIndex.lng" : "ENU.lng";
    QDir(root.path()).removeRecursively();
    QDir().mkpath(root.path());
    QFile file(root.path() + '/' + QLatin1String(pName));
    FUZZ_CHECK(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(pData + 1), qint64(nSize - 1));
    file.close();

    LanguageTexts::load(LanguageTexts::kEnglishIndex + 1);
    const QStringList first = everyText();
    FUZZ_CHECK(LanguageTexts::trayText(-1).isEmpty() && LanguageTexts::trayText(11).isEmpty());
    FUZZ_CHECK(LanguageTexts::configText(28).isEmpty() && LanguageTexts::messageText(20).isEmpty());
    FUZZ_CHECK(LanguageTexts::calibText(3).isEmpty() && LanguageTexts::updateText(1).isEmpty());
    FUZZ_CHECK(LanguageTexts::languageName(23).isEmpty());
    FUZZ_CHECK(LanguageTexts::currentIndex() >= 0 && LanguageTexts::currentIndex() < LanguageTexts::kLanguageCount);
    LanguageTexts::load(LanguageTexts::kEnglishIndex + 1);
    FUZZ_CHECK(everyText() == first);
    return 0;
}
