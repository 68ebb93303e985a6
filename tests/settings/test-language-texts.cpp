/*
 * Runs LanguageTexts against small language files in a temporary folder and checks which language
 * a load picks and which texts it then returns. The fixture writes one file per language and
 * points LanguageTexts at the folder; a test may then replace or remove files or change the
 * default locale, calls load() with a language id, and reads texts by zero-based index. Folder,
 * locale and loaded texts are state shared by the whole process, so the fixture puts the first two
 * back after each test, and a test loads before it reads.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include "settings-ini.h"
#include "settings-language-sections.h"
#include "settings-language.h"
#include "settings-test-ini.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// Each file names itself in T1, so a test sees which one was read.
struct LanguageFixture : ::testing::Test {
    test::TempFolder folder;
    // A default-constructed QLocale is a copy of the default locale. It is taken when the fixture
    // is created, before the test body can set another one.
    QLocale savedLocale;

    void SetUp() override
    {
        // DEU.lng, for example, gets the line T1=DEU.lng, so trayText(0) returns "DEU.lng" once
        // that file is loaded.
        for (int i = 0; i < LanguageTexts::kLanguageCount; ++i)
            givenFile(LanguageTexts::fileName(i),
                      QByteArray("[TRAY ICON MENU]\nT1=") + LanguageTexts::fileName(i) + "\n");
        LanguageTexts::setFolder(folder.path());
    }
    void TearDown() override
    {
        QLocale::setDefault(savedLocale);
        LanguageTexts::setFolder(QString());
    }
    void givenFile(const char* name, const QByteArray& text) const { folder.write(name, text); }
    void removeFile(const char* name) const { QFile::remove(folder.path() + '/' + name); }
};

// Ids count from 1 and indices from 0, so id 4 is index 3. The name becomes part of the test name
// and must be unique, with letters, digits and underscores only.
struct Choice {
    const char* name;
    int nLanguageId;
    const char* locale;
    int nIndex;
};

// An id from 1 to 23 wins over the locale; 0, negative ids and 24 leave the choice to it. For
// Chinese the region decides between index 2 and 3, and a locale without a file of its own, such
// as Greek, gets English at 6.
const Choice kChoices[] = {
    {"NoIdGermanLocale", 0, "de_DE", 10},
    {"Id4TraditionalChineseOnGerman", 4, "de_DE", 3},
    {"Id4TraditionalChineseOnMainland", 4, "zh_CN", 3},
    {"Id24LikeNone", 24, "de_DE", 10},
    {"NegativeIdLikeNone", -3, "fr_FR", 9},
    {"Id1Arabic", 1, "de_DE", 0},
    {"Id23Swedish", 23, "de_DE", 22},
    {"MainlandChina", 0, "zh_CN", 2},
    {"Singapore", 0, "zh_SG", 2},
    {"HongKong", 0, "zh_HK", 3},
    {"Taiwan", 0, "zh_TW", 3},
    {"GreekHasNoFile", 0, "el_GR", 6},
    {"NorwegianBokmal", 0, "nb_NO", 16},
    {"BrazilianPortuguese", 0, "pt_BR", 18},
    {"Persian", 0, "fa_IR", 7},
};

// Takes only the parameter interface, because LanguageFixture is already a Test and TestWithParam
// would add a second one as base.
class LanguageChoice : public LanguageFixture, public ::testing::WithParamInterface<Choice> {};

TEST_P(LanguageChoice, PicksIndexAndFile)
{
    const Choice& c = GetParam();
    // Set before load(), which looks at the default locale when the id names no language.
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    LanguageTexts::load(c.nLanguageId);
    EXPECT_EQ(LanguageTexts::currentIndex(), c.nIndex);
    EXPECT_EQ(LanguageTexts::trayText(0), QString::fromLatin1(LanguageTexts::fileName(c.nIndex)));
}

INSTANTIATE_TEST_SUITE_P(Load, LanguageChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// Id 10 is index 9, FRA.lng. The index afterwards is that of English, so it tells what was loaded
// and not what was asked for.
TEST_F(LanguageFixture, MissingFileFallsBackToEnglish)
{
    removeFile("FRA.lng");
    LanguageTexts::load(10);
    EXPECT_EQ(LanguageTexts::currentIndex(), 6);
    EXPECT_EQ(LanguageTexts::trayText(0), "ENU.lng");
}

TEST_F(LanguageFixture, MissingEnglishTooLeavesNoTextOfAnEarlierLoad)
{
    LanguageTexts::load(11);
    // Makes sure there is an earlier text; without one, the empty result at the end would prove
    // nothing.
    ASSERT_EQ(LanguageTexts::trayText(0), "DEU.lng");
    removeFile("FRA.lng");
    removeFile("ENU.lng");
    LanguageTexts::load(10);
    EXPECT_EQ(LanguageTexts::currentIndex(), 6);
    EXPECT_EQ(LanguageTexts::trayText(0), QString());
}

TEST_F(LanguageFixture, RightToLeftOnlyForArabicAndPersian)
{
    LanguageTexts::load(8);
    EXPECT_TRUE(LanguageTexts::isRightToLeft());
    LanguageTexts::load(1);
    EXPECT_TRUE(LanguageTexts::isRightToLeft());
    LanguageTexts::load(7);
    EXPECT_FALSE(LanguageTexts::isRightToLeft());
    // The direction follows the file that was loaded: without FAR.lng, id 8 ends in English and
    // reads from left to right.
    removeFile("FAR.lng");
    LanguageTexts::load(8);
    EXPECT_FALSE(LanguageTexts::isRightToLeft());
}

// Keys count from 1 and indices from 0: M20 is messageText(19), so 20 and -1 lie just outside, and
// L23 is languageName(22). The single key 2107 is updateText(0).
TEST_F(LanguageFixture, EntriesOutsideTheTablesAreEmpty)
{
    givenFile("ENU.lng", "[MESSAGEBOX]\nM1=first\nM20=last\n[AutoUpdate]\n2107=update\n");
    givenFile("LangIndex.lng", "[Language]\nL1=one\nL23=last\n");
    LanguageTexts::load(7);
    EXPECT_EQ(LanguageTexts::messageText(0), "first");
    EXPECT_EQ(LanguageTexts::messageText(19), "last");
    EXPECT_EQ(LanguageTexts::messageText(20), QString());
    EXPECT_EQ(LanguageTexts::messageText(-1), QString());
    EXPECT_EQ(LanguageTexts::updateText(0), "update");
    EXPECT_EQ(LanguageTexts::updateText(1), QString());
    EXPECT_EQ(LanguageTexts::languageName(0), "one");
    EXPECT_EQ(LanguageTexts::languageName(22), "last");
    EXPECT_EQ(LanguageTexts::languageName(23), QString());
    EXPECT_EQ(LanguageTexts::trayText(11), QString());
    EXPECT_EQ(LanguageTexts::configText(28), QString());
    EXPECT_EQ(LanguageTexts::calibText(3), QString());
}

TEST_F(LanguageFixture, ReadsUtf8QuotedCommasAndLineBreaks)
{
    // The file holds a backslash and an n in C2, which must come back as a real line break, while
    // the quotes keep the comma of C1 from splitting the text. CW1 shows that a text without
    // quotes is read as well.
    givenFile("RUS.lng",
              "[CONFIGURATION]\nC1=\"Да, нет\"\nC2=\"одна\\nдве\"\n"
              "[CALIBRATION WINDOW]\nCW1=Калибровка\n");
    LanguageTexts::load(21);
    EXPECT_EQ(LanguageTexts::configText(0), QString::fromUtf8("Да, нет"));
    EXPECT_EQ(LanguageTexts::configText(1), QString::fromUtf8("одна\nдве"));
    EXPECT_EQ(LanguageTexts::calibText(0), QString::fromUtf8("Калибровка"));
}

// The fallback works key by key: German keeps its own IN1 and takes from English only what it
// lacks or leaves empty.
TEST_F(LanguageFixture, SectionsOfOurOwnFallBackToEnglishAndFollowTheLastLoad)
{
    givenFile("ENU.lng", "[INPUT]\nIN1=touch\nIN2=tuio\n[CLASSROOM]\nCR1=english\n");
    givenFile("DEU.lng", "[INPUT]\nIN1=Touch\n[CLASSROOM]\nCR1=\n[TRAY ICON MENU]\nT1=Menü\n");
    LanguageTexts::load(11);
    EXPECT_EQ(LanguageTexts::inputText(0), "Touch");
    EXPECT_EQ(LanguageTexts::inputText(1), "tuio") << "a key the file lacks";
    EXPECT_EQ(languageSectionText("CLASSROOM", "CR1"), "english") << "a key the file leaves empty";
    EXPECT_EQ(LanguageTexts::inputText(2), QString());
    EXPECT_EQ(LanguageTexts::inputText(-1), QString());
    EXPECT_EQ(languageSectionText("TRAY ICON MENU", "T1"), QString()) << "the fixed groups have their tables";

    // The same path with new texts: nothing of the earlier load is kept.
    givenFile("DEU.lng", "[INPUT]\nIN1=Berührung\n");
    LanguageTexts::load(11);
    EXPECT_EQ(LanguageTexts::inputText(0), QString::fromUtf8("Berührung"));
    // IN2 came from English before. With that file gone, the next load must not keep the old text.
    removeFile("ENU.lng");
    LanguageTexts::load(11);
    EXPECT_EQ(LanguageTexts::inputText(1), QString());
}

// The bound itself is still allowed. One byte more drops the whole file, although its entry stands
// at the very top. Id 7 is English, so no other language can step in and the text is empty.
TEST_F(LanguageFixture, FileOverItsBoundIsNotReadAtAll)
{
    const qint64 nBound = kLanguageFileMaxBytes;
    givenFile("ENU.lng", test::paddedTo("[TRAY ICON MENU]\nT1=\"at the bound\"\n", nBound));
    LanguageTexts::load(7);
    EXPECT_EQ(LanguageTexts::trayText(0), "at the bound");

    givenFile("ENU.lng", test::paddedTo("[TRAY ICON MENU]\nT1=\"over the bound\"\n", nBound + 1));
    LanguageTexts::load(7);
    EXPECT_EQ(LanguageTexts::trayText(0), QString());
}

TEST_F(LanguageFixture, SectionsOfAFileOverItsBoundAreNotReadEither)
{
    const qint64 nBound = kLanguageFileMaxBytes;
    // Over the bound from the start, so English has nothing to offer. Otherwise the last check
    // would find "english" in place of the empty text.
    givenFile("ENU.lng", test::paddedTo("[NOTICES]\nNOT1=\"english\"\n", nBound + 1));
    givenFile("DEU.lng", test::paddedTo("[NOTICES]\nNOT1=\"at the bound\"\n", nBound));
    LanguageTexts::load(11);
    EXPECT_EQ(LanguageTexts::noticeText(0), "at the bound");
    givenFile("DEU.lng", test::paddedTo("[NOTICES]\nNOT1=\"over the bound\"\n", nBound + 1));
    LanguageTexts::load(11);
    EXPECT_EQ(LanguageTexts::noticeText(0), QString()) << "nor the English one over its bound";
}

}  // namespace
