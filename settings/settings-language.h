#pragma once
// The user-visible texts of the tray, the wizard, the calibration window and
// the message boxes, loaded once at start-up from one language file. The
// tables are static: every user of the class shares one copy, and the class
// itself holds nothing. Load before any other thread reads a text.

#include <iterator>

#include <QLocale>
#include <QString>

namespace slate {

// One group of a language file: keys are prefix + number (1-based), except
// the single update text whose key is the number itself.
struct LanguageGroup {
    const char* group;
    const char* keyPrefix;
    int nCount;
    int nFirstNumber;  // number of the first key
};

// The fixed groups of every language file, in reading order. The sections
// added by later features are read by name (settings-language-sections.h).
inline constexpr LanguageGroup kTextGroups[] = {
    {"TRAY ICON MENU", "T", 11, 1},
    {"CONFIGURATION", "C", 28, 1},
    {"CALIBRATION WINDOW", "CW", 3, 1},
    {"MESSAGEBOX", "M", 20, 1},
    {"AutoUpdate", "", 1, 2107},
};
// The only group of the index file.
inline constexpr LanguageGroup kNameGroup = {"Language", "L", 23, 1};
inline constexpr const char* kLanguageIndexFile = "LangIndex.lng";

// Key k (0-based) of a group, e.g. "T1" for k = 0 of the tray group.
QString languageKey(const LanguageGroup& group, int k);

class LanguageTexts {
public:
    static constexpr int kLanguageCount = 23;
    static constexpr int kEnglishIndex = 6;
    static constexpr int kArabicIndex = 0;
    static constexpr int kPersianIndex = 7;

    // Chooses the language (LanguageID 1..23 picks index id - 1; anything else
    // follows the default locale) and fills every table; see the .cpp.
    static void load(int nLanguageId);

    static QString trayText(int k);     // k 0..10
    static QString configText(int k);   // k 0..27
    // The configuration group's "OK", every OK button's text.
    static constexpr int kConfigOk = 13;
    static QString calibText(int k);    // k 0..2
    static QString messageText(int k);  // k 0..19
    static QString updateText(int k);   // k 0 only
    // Texts of sections of our own, key prefix + (k + 1).
    static QString inputText(int k);    // k 0..1
    static QString noticeText(int k);   // k 0..1
    // The pen check: its window, its tray entry, the wizard's board width.
    static QString penCheckText(int k);
    static QString languageName(int k); // k 0..22
    // Text k of fixed group nGroup of kTextGroups.
    static QString groupText(int nGroup, int k);

    // Language index of the last load; 6 (English) before the first.
    static int currentIndex();
    static bool isRightToLeft();

    // Folder the files are read from. Empty (the default) searches
    // "language/" beside the executable, then the install prefix's
    // share/slatework/language.
    static void setFolder(const QString& folder);
    static QString folder();

    // The language list: file name and locale language of an index 0..22
    // (nullptr / AnyLanguage outside).
    static const char* fileName(int nIndex);
    static QLocale::Language localeLanguage(int nIndex);
    // Index the locale maps to, or -1 when no entry has its language.
    static int indexForLocale(const QLocale& locale);
};

}  // namespace slate
