/*
 * Loads the interface texts of one language into static tables and hands them out by index. load()
 * settles on a language index, falls back to English when that language has no file, fills one
 * table per fixed group, passes the other sections to setLanguageSections and reads the language
 * names from the index file. The text getters then only look up: entry() for the tables,
 * languageSectionText for the sections reached by name. Tables, current index and folder are
 * shared by the whole process without a lock, and setFolder affects only loads that come after it.
 */
#include "settings-language.h"

#include <array>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "settings-ini.h"
#include "settings-language-sections.h"

namespace slate {

namespace {

struct LanguageEntry {
    const char* file;
    QLocale::Language eLanguage;
};

// The order is the language index the rest of the program stores
// (LanguageID - 1). Chinese appears twice; the locale's region picks one.
constexpr std::array<LanguageEntry, LanguageTexts::kLanguageCount> kLanguages = {{
    {"ARA.lng", QLocale::Arabic},     {"BUL.lng", QLocale::Bulgarian},
    {"CHS.lng", QLocale::Chinese},    {"CHT.lng", QLocale::Chinese},
    {"CES.lng", QLocale::Czech},      {"DAN.lng", QLocale::Danish},
    {"ENU.lng", QLocale::English},    {"FAR.lng", QLocale::Persian},
    {"FIN.lng", QLocale::Finnish},    {"FRA.lng", QLocale::French},
    {"DEU.lng", QLocale::German},     {"IND.lng", QLocale::Indonesian},
    {"ITA.lng", QLocale::Italian},    {"JPN.lng", QLocale::Japanese},
    {"KOR.lng", QLocale::Korean},     {"LTU.lng", QLocale::Lithuanian},
    {"NOR.lng", QLocale::NorwegianBokmal}, {"PLK.lng", QLocale::Polish},
    {"PTB.lng", QLocale::Portuguese}, {"ROM.lng", QLocale::Romanian},
    {"RUS.lng", QLocale::Russian},    {"ESN.lng", QLocale::Spanish},
    {"SWE.lng", QLocale::Swedish},
}};
// Positions in kLanguages, which must move together with its rows: LanguageID 3 is Simplified and
// 4 is Traditional Chinese.
constexpr int kSimplifiedChineseIndex = 2;
constexpr int kTraditionalChineseIndex = 3;

// One table per group of kTextGroups, then the language names.
constexpr int kTableCount = int(std::size(kTextGroups)) + 1;
// The names come last, so a text group's table number equals its index in kTextGroups: the five
// groups take 0 to 4, the names 5. The getters below rely on that order.
constexpr int kNameTable = kTableCount - 1;

std::array<QStringList, kTableCount>& tables()
{
    // The sizes are set once, on first use. A getter called before load() therefore finds empty
    // strings, and readGroup can assign table[k] without growing the list.
    static std::array<QStringList, kTableCount> s_tables = [] {
        std::array<QStringList, kTableCount> t;
        for (int i = 0; i < kNameTable; ++i)
            t[i] = QStringList(kTextGroups[i].nCount, QString());
        t[kNameTable] = QStringList(kNameGroup.nCount, QString());
        return t;
    }();
    return s_tables;
}

int s_nCurrentIndex = LanguageTexts::kEnglishIndex;
QString s_strFolder;

// k is checked here, nTable is not: callers pass a constant or a number they have checked. With 11
// tray texts, entry(0, 10) is the last one and entry(0, 11) gives an empty string.
QString entry(int nTable, int k)
{
    const QStringList& table = tables()[nTable];
    return k >= 0 && k < table.size() ? table[k] : QString();
}

// A missing file or key leaves the entry empty: every entry is overwritten,
// so nothing of an earlier load survives.
// A file that was not read (missing, over its bound) leaves every entry empty.
void readGroup(IniReader& file, const LanguageGroup& group, QStringList& table)
{
    if (!file.isOpen()) {
        for (QString& text : table)
            text.clear();
        return;
    }
    QSettings& ini = file.ini();
    ini.beginGroup(QString::fromLatin1(group.group));
    for (int k = 0; k < group.nCount; ++k)
        table[k] = ini.value(languageKey(group, k)).toString();
    // Without this the next beginGroup would nest inside the group, and readLanguageSections would
    // not start from the top level of the file.
    ini.endGroup();
}

// Text k of a section of our own: key prefix + (k + 1), e.g. "IN1" for k = 0.
QString ownSectionText(const char* pSection, const char* pKeyPrefix, int k)
{
    if (k < 0)
        return {};
    return languageSectionText(QString::fromLatin1(pSection),
                               QString::fromLatin1(pKeyPrefix) + QString::number(k + 1));
}

QString defaultFolder()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString beside = programDir + QStringLiteral("/language");
    if (QFileInfo(beside).isDir())
        return beside;
    // Installed as <prefix>/bin/slatework: found relative to the program, so
    // an install into any prefix (or a package unpacked elsewhere) runs.
    return QDir::cleanPath(programDir + QStringLiteral("/../share/slatework/language"));
}

// ID 7 gives index 6. An ID such as 0 or 24 is out of range and follows the default locale, and a
// locale without an entry ends at English, so the result is always a valid row of kLanguages.
int chosenIndex(int nLanguageId)
{
    if (nLanguageId >= 1 && nLanguageId <= LanguageTexts::kLanguageCount)
        return nLanguageId - 1;
    const int nIndex = LanguageTexts::indexForLocale(QLocale());
    return nIndex >= 0 ? nIndex : LanguageTexts::kEnglishIndex;
}

}  // namespace

QString languageKey(const LanguageGroup& group, int k)
{
    return QString::fromLatin1(group.keyPrefix) + QString::number(group.nFirstNumber + k);
}

int LanguageTexts::indexForLocale(const QLocale& locale)
{
    // Both Chinese rows carry the same language value, so the loop below would always stop at the
    // first. The locale's tag decides instead, with Simplified for everything but the two listed
    // regions.
    if (locale.language() == QLocale::Chinese) {
        const QString name = locale.bcp47Name();
        return name == QLatin1String("zh-TW") || name == QLatin1String("zh-HK")
                   ? kTraditionalChineseIndex
                   : kSimplifiedChineseIndex;
    }
    for (int i = 0; i < kLanguageCount; ++i)
        if (kLanguages[i].eLanguage == locale.language())
            return i;
    return -1;
}

void LanguageTexts::load(int nLanguageId)
{
    const QDir dir(folder());
    int nIndex = chosenIndex(nLanguageId);
    // The fallback comes before s_nCurrentIndex is stored, so isRightToLeft agrees with the file
    // that is read: Arabic without ARA.lng becomes index 6, left to right.
    if (!QFileInfo::exists(dir.filePath(QString::fromLatin1(kLanguages[nIndex].file))))
        nIndex = kEnglishIndex;
    s_nCurrentIndex = nIndex;

    auto& t = tables();
    LanguageSectionTexts chosenSections;
    LanguageSectionTexts englishSections;
    {
        IniReader file(dir.filePath(QString::fromLatin1(kLanguages[nIndex].file)), kLanguageFileMaxBytes,
                       IniSource::Installed);
        for (int i = 0; i < kNameTable; ++i)
            readGroup(file, kTextGroups[i], t[i]);
        if (file.isOpen())
            chosenSections = readLanguageSections(file.ini());
    }
    // When English itself is chosen, its sections are already the chosen ones, so the file is not
    // read twice and the fallback map stays empty.
    if (nIndex != kEnglishIndex) {
        IniReader english(dir.filePath(QString::fromLatin1(kLanguages[kEnglishIndex].file)),
                          kLanguageFileMaxBytes, IniSource::Installed);
        if (english.isOpen())
            englishSections = readLanguageSections(english.ini());
    }
    // Runs even when both maps are empty, so that the sections of an earlier load do not stay in
    // use.
    setLanguageSections(std::move(chosenSections), std::move(englishSections));
    IniReader index(dir.filePath(QString::fromLatin1(kLanguageIndexFile)), kLanguageFileMaxBytes,
                    IniSource::Installed);
    readGroup(index, kNameGroup, t[kNameTable]);
}

QString LanguageTexts::trayText(int k) { return entry(0, k); }
QString LanguageTexts::configText(int k) { return entry(1, k); }
QString LanguageTexts::calibText(int k) { return entry(2, k); }
QString LanguageTexts::messageText(int k) { return entry(3, k); }
QString LanguageTexts::updateText(int k) { return entry(4, k); }
QString LanguageTexts::groupText(int nGroup, int k)
{
    // The name table is left out on purpose of the bound: groupText(5, k) is empty, and the names
    // come from languageName.
    return nGroup >= 0 && nGroup < kNameTable ? entry(nGroup, k) : QString();
}
QString LanguageTexts::inputText(int k) { return ownSectionText("INPUT", "IN", k); }
QString LanguageTexts::noticeText(int k) { return ownSectionText("NOTICES", "NOT", k); }
QString LanguageTexts::penCheckText(int k) { return ownSectionText("PEN CHECK", "PC", k); }
QString LanguageTexts::languageName(int k) { return entry(kNameTable, k); }

int LanguageTexts::currentIndex() { return s_nCurrentIndex; }

bool LanguageTexts::isRightToLeft()
{
    return s_nCurrentIndex == kArabicIndex || s_nCurrentIndex == kPersianIndex;
}

void LanguageTexts::setFolder(const QString& strFolder) { s_strFolder = strFolder; }

QString LanguageTexts::folder()
{
    return s_strFolder.isEmpty() ? defaultFolder() : s_strFolder;
}

const char* LanguageTexts::fileName(int nIndex)
{
    return nIndex >= 0 && nIndex < kLanguageCount ? kLanguages[nIndex].file : nullptr;
}

QLocale::Language LanguageTexts::localeLanguage(int nIndex)
{
    return nIndex >= 0 && nIndex < kLanguageCount ? kLanguages[nIndex].eLanguage
                                                   : QLocale::AnyLanguage;
}

}  // namespace slate
