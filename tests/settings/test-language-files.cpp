// The shipped language files against the key table in KEYS.md: format, keys,
// line breaks and placeholders as in English, and room in the widgets,
// measured with the fonts the windows draw in.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTextLayout>

#include "settings-language.h"

using namespace slate;

namespace {

// A row of the key table as readKeyTable() takes it from KEYS.md. Cells are kept as written, so a
// wrong font is found by the LanguageKeyTable test and a wrong fit by fitProblem().
struct KeyRow {
    // Name of the fixed group the key belongs to, or else the heading the row stands under.
    QString group;
    QString font;  // wizard, calib or ui
    QString fit;   // "line W", "wrap WxN" or "any"
    QStringList named;  // keys whose text this one quotes
};

QString keysPath() { return QStringLiteral(SLATE_LANGUAGE_KEYS); }
QString languageDir() { return QStringLiteral(SLATE_LANGUAGE_DIR); }

QStringList allFiles()
{
    QStringList files;
    for (int i = 0; i < LanguageTexts::kLanguageCount; ++i)
        files << QString::fromLatin1(LanguageTexts::fileName(i));
    return files;
}

// An empty result means the key is in none of the fixed groups. readKeyTable() then falls back to
// the heading, and the LanguageKeyTable test leaves the key out of its comparison.
QString groupOfKey(const QString& key)
{
    for (const LanguageGroup& g : kTextGroups)
        for (int k = 0; k < g.nCount; ++k)
            if (languageKey(g, k) == key)
                return QString::fromLatin1(g.group);
    for (int k = 0; k < kNameGroup.nCount; ++k)
        if (languageKey(kNameGroup, k) == key)
            return QString::fromLatin1(kNameGroup.group);
    return QString();
}

// Rows of the key tables: | Key | Shown in | Says | Font | Fit |
std::map<QString, KeyRow> readKeyTable()
{
    std::map<QString, KeyRow> rows;
    QFile file(keysPath());
    // Without the file the table stays empty, and each key of a language file is then reported as
    // unknown.
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    // Lets through keys such as T1 or CW3 and the one key that is a bare number. Column titles and
    // the dashes below them do not match, so they drop out here.
    static const QRegularExpression keyCell(QStringLiteral("^([A-Z]+[0-9]+|2107)$"));
    // From "names T3, T4 and M5" this captures "T3, T4 and M5", which the split below turns into
    // three keys.
    static const QRegularExpression names(
        QStringLiteral("names ((?:[A-Z]+[0-9]+)(?:(?:, | and )[A-Z]+[0-9]+)*)"));
    // Sections beyond the fixed groups take their name from their heading.
    QString heading;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("## ")))
            heading = line.mid(3).trimmed();
        if (!line.startsWith('|'))
            continue;
        QStringList cells = line.split('|');
        // Five columns between outer bars split into seven pieces, the first and last of them
        // empty, so the columns are cells[1] to cells[5]. A bar inside a cell changes the count,
        // and the row is skipped.
        if (cells.size() != 7)
            continue;
        for (QString& c : cells)
            c = c.trimmed();
        if (!keyCell.match(cells[1]).hasMatch())
            continue;
        const QString group = groupOfKey(cells[1]);
        KeyRow row{group.isEmpty() ? heading : group, cells[4], cells[5], {}};
        const auto m = names.match(cells[3]);
        if (m.hasMatch())
            row.named = m.captured(1).split(QRegularExpression(QStringLiteral(", | and ")));
        // emplace() keeps the first row of a repeated key. The failure counts for whichever test
        // calls keyTable() first, as the table is read only then.
        EXPECT_TRUE(rows.emplace(cells[1], row).second) << "key listed twice: " << cells[1].toStdString();
    }
    return rows;
}

const std::map<QString, KeyRow>& keyTable()
{
    static const std::map<QString, KeyRow> s_rows = readKeyTable();
    return s_rows;
}

// One file as written: group -> key -> text (Qt INI unescaping by QSettings).
struct LanguageFile {
    QByteArray raw;
    std::map<QString, std::map<QString, QString>> texts;
    // Findings in words. They are collected instead of asserted because the file is cached, so the
    // test that checks the file can report them itself.
    QStringList problems;
};

// Goes over the file twice: first over the raw lines, for faults that QSettings would hide, then
// through QSettings for the texts, asking only for the keys found in the first pass.
LanguageFile readFile(const QString& name)
{
    LanguageFile f;
    QFile file(QDir(languageDir()).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        f.problems << "cannot open";
        return f;
    }
    f.raw = file.readAll();
    if (f.raw.startsWith("\xEF\xBB\xBF"))
        f.problems << "starts with a byte-order mark";
    // Stateless makes a sequence cut off at the end of the file an error; otherwise the decoder
    // would keep it and wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(f.raw);
    if (utf8.hasError())
        f.problems << "not valid UTF-8";

    // Every value quoted: unquoted, a comma makes a list and ';' a comment.
    static const QRegularExpression entry(QStringLiteral("^([^=\\[]+)=\"(?:[^\"\\\\]|\\\\.)*\"$"));
    static const QRegularExpression section(QStringLiteral("^\\[(.+)\\]$"));
    QString group;
    std::map<QString, std::set<QString>> seen;
    for (const QString& line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (const auto s = section.match(line); s.hasMatch()) {
            group = s.captured(1);
            continue;
        }
        const auto e = entry.match(line);
        // Anything that is neither blank, a section nor a quoted entry ends up here, a plain
        // comment line such as "; note" included.
        if (!e.hasMatch()) {
            f.problems << "not a quoted entry: " + line;
            continue;
        }
        // QSettings yields one value per key, so a repeated key can be seen only in the raw lines.
        if (!seen[group].insert(e.captured(1)).second)
            f.problems << "key twice: " + group + '/' + e.captured(1);
    }

    QSettings ini(file.fileName(), QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        f.problems << "QSettings reports a format error";
    for (const auto& [g, keys] : seen) {
        ini.beginGroup(g);
        for (const QString& key : keys) {
            const QVariant v = ini.value(key);
            // A list has another type than QString, and so has the invalid value returned for a
            // key that QSettings does not find under this name.
            if (v.typeId() != QMetaType::QString)
                f.problems << "not a single text: " + g + '/' + key;
            f.texts[g][key] = v.toString();
        }
        ini.endGroup();
    }
    return f;
}

// The text of a key, empty when the file lacks it.
QString textOf(const LanguageFile& file, const QString& key)
{
    const auto row = keyTable().find(key);
    // The key table also knows the sections beyond the fixed groups, for which groupOfKey()
    // returns an empty name. groupOfKey() is asked only for a key without a row.
    const auto group = file.texts.find(row != keyTable().end() ? row->second.group : groupOfKey(key));
    if (group == file.texts.end())
        return QString();
    const auto it = group->second.find(key);
    return it == group->second.end() ? QString() : it->second;
}

// Reads each file once per run. The references stay valid while further files are added, because a
// std::map does not move its elements; the tests rely on this when they hold a language and
// English side by side.
const LanguageFile& cachedFile(const QString& name)
{
    static std::map<QString, LanguageFile> s_files;
    auto it = s_files.find(name);
    if (it == s_files.end())
        it = s_files.emplace(name, readFile(name)).first;
    return it->second;
}

// Every kind but ui is measured in Tahoma, except the wizard in Korean. Qt replaces a family that
// is not installed, so the measured widths depend on the fonts of the machine.
QFont fontFor(const QString& kind, const QString& file)
{
    QFont font(kind == "ui" ? QStringLiteral("Sans Serif") : QStringLiteral("Tahoma"));
    if (kind == "wizard" && file == "KOR.lng")
        font.setFamily(QStringLiteral("Malgun Gothic"));
    font.setPointSize(9);
    return font;
}

// Lines the text takes when wrapped at nWidth, line breaks included.
int wrappedLines(const QString& text, const QFont& font, int nWidth, bool bRightToLeft)
{
    QString s = text;
    // QTextLayout does not break a line at '\n', only at the separator character. With it, "a\nb"
    // counts as two lines however wide the widget is.
    s.replace('\n', QChar::LineSeparator);
    QTextLayout layout(s, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(bRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    int nLines = 0;
    layout.beginLayout();
    // Lines may be created only between beginLayout() and endLayout(), and each needs its width
    // before the next is asked for, since the width decides where the next one starts. An invalid
    // line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(nWidth);
        ++nLines;
    }
    layout.endLayout();
    return nLines;
}

// Why the text does not fit, or empty when it does.
QString fitProblem(const QString& text, const KeyRow& row, const QString& file)
{
    const QFont font = fontFor(row.font, file);
    const bool bRtl = file == "ARA.lng" || file == "FAR.lng";
    static const QRegularExpression line(QStringLiteral("^line ([0-9]+)$"));
    static const QRegularExpression wrap(QStringLiteral("^wrap ([0-9]+)x([0-9]+)$"));
    if (const auto m = line.match(row.fit); m.hasMatch()) {
        if (text.contains('\n'))
            return QStringLiteral("has a line break");
        const int nWidth = QFontMetrics(font).horizontalAdvance(text);
        return nWidth > m.captured(1).toInt() ? QStringLiteral("%1 px wide").arg(nWidth) : QString();
    }
    if (const auto m = wrap.match(row.fit); m.hasMatch()) {
        const int nLines = wrappedLines(text, font, m.captured(1).toInt(), bRtl);
        return nLines > m.captured(2).toInt() ? QStringLiteral("%1 lines").arg(nLines) : QString();
    }
    // A fit in no known form counts as a problem, so a typing error in the table shows up instead
    // of switching the check off.
    return row.fit == "any" ? QString() : QStringLiteral("unknown fit ") + row.fit;
}

QStringList placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%[0-9]+"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorted because a translation may change the order: "%2 of %1" matches "%1 of %2". Repeats
    // are kept, so each placeholder must also occur as often as in English.
    found.sort();
    return found;
}

// A quoted button name: "Next >" is quoted as "Next".
QString quotedName(QString text)
{
    text.remove('<').remove('>');
    return text.trimmed();
}

// Asks the installed families in turn until one has the character. The answer is cached, also when
// it is no, because the texts share most characters and the search may go through every family.
bool coveredByAFont(char32_t c)
{
    static std::map<char32_t, bool> s_cache;
    static const QStringList families = QFontDatabase::families();
    const auto it = s_cache.find(c);
    if (it != s_cache.end())
        return it->second;
    bool bCovered = false;
    for (const QString& family : families)
        if ((bCovered = QFontMetrics(QFont(family)).inFontUcs4(c)))
            break;
    return s_cache[c] = bCovered;
}

TEST(LanguageKeyTable, ListsEveryKeyOfTheFileFormatOnce)
{
    std::set<QString> expected;
    for (const LanguageGroup& g : kTextGroups)
        for (int k = 0; k < g.nCount; ++k)
            expected.insert(languageKey(g, k));
    for (int k = 0; k < kNameGroup.nCount; ++k)
        expected.insert(languageKey(kNameGroup, k));
    std::set<QString> listed;
    for (const auto& [key, row] : keyTable()) {
        // Keys of the sections beyond the fixed groups are no part of the format.
        if (!groupOfKey(key).isEmpty())
            listed.insert(key);
        // fontFor() takes any kind it does not know for Tahoma, so a misspelled one has to be
        // caught here.
        EXPECT_TRUE(row.font == "wizard" || row.font == "calib" || row.font == "ui") << key.toStdString();
        // textOf() can return an empty text for a key without a row, and every text contains the
        // empty one, so the quoting check could not notice a wrong key name.
        for (const QString& named : row.named)
            EXPECT_TRUE(keyTable().count(named)) << key.toStdString() << " names " << named.toStdString();
    }
    // Only keys with a fixed group get into listed, so a difference means that a key of the format
    // has no row. Repeated rows are reported by readKeyTable().
    EXPECT_EQ(listed, expected);
}

TEST(LanguageFolder, HoldsTheIndexAndOneFilePerLanguageOnly)
{
    QStringList expected = allFiles() << QString::fromLatin1(kLanguageIndexFile);
    QStringList present = QDir(languageDir()).entryList({QStringLiteral("*.lng")}, QDir::Files);
    expected.sort();
    present.sort();
    EXPECT_EQ(present.join(' ').toStdString(), expected.join(' ').toStdString());
}

// The parameter is the index of a language, which fileName() turns into its file.
class LanguageFileCheck : public ::testing::TestWithParam<int> {};

// English runs through this as well. Compared with itself it cannot differ, but the checks of
// width, quoting and fonts still apply to it.
TEST_P(LanguageFileCheck, MatchesEnglishAndFitsItsWidgets)
{
    const QString name = QString::fromLatin1(LanguageTexts::fileName(GetParam()));
    const LanguageFile& file = cachedFile(name);
    const LanguageFile& english = cachedFile(QStringLiteral("ENU.lng"));
    for (const QString& p : file.problems)
        ADD_FAILURE() << p.toStdString();

    std::set<QString> written;
    for (const auto& [group, keys] : file.texts)
        for (const auto& [key, text] : keys) {
            const auto row = keyTable().find(key);
            // The names of the languages belong in the index file, so they are refused here even
            // though they have a row. A key in the wrong section is refused too, and is then also
            // reported as missing below.
            if (row == keyTable().end() || row->second.group != group || group == kNameGroup.group) {
                ADD_FAILURE() << "unknown key " << group.toStdString() << '/' << key.toStdString();
                continue;
            }
            written.insert(key);
            const QString reference = textOf(english, key);
            const std::string where = (group + '/' + key).toStdString();
            EXPECT_EQ(text.isEmpty(), reference.isEmpty()) << where << ": empty where English is not, or the reverse";
            EXPECT_EQ(text.count('\n'), reference.count('\n')) << where << ": line breaks";
            EXPECT_EQ(placeholders(text).join(QChar(0x20)).toStdString(), placeholders(reference).join(QChar(0x20)).toStdString()) << where << ": placeholders";
            EXPECT_EQ(text, text.trimmed()) << where << ": leading or trailing blanks";
            const QString fit = fitProblem(text, row->second, name);
            EXPECT_TRUE(fit.isEmpty()) << where << " \"" << text.toStdString() << "\" does not fit "
                                       << row->second.fit.toStdString() << ": " << fit.toStdString();
            for (const QString& named : row->second.named) {
                // The name is looked up in the same language, not in English: if the named button
                // reads "Next >" here, this text must contain "Next", in upper or lower case.
                const QString target = quotedName(textOf(file, named));
                EXPECT_TRUE(text.contains(target, Qt::CaseInsensitive))
                    << where << " should quote " << named.toStdString() << " \"" << target.toStdString() << '"';
            }
            // Taken as whole code points, so a character stored as a surrogate pair is looked up
            // once and not as two halves.
            for (char32_t c : text.toUcs4()) {
                // Blanks, line breaks and format characters such as direction marks need no glyph,
                // so no font has to have them.
                EXPECT_TRUE(QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format || coveredByAFont(c))
                    << where << ": no installed font has U+" << std::hex << unsigned(c);
            }
        }
    // The opposite direction: each row outside the name group must have turned up in the file,
    // including those of sections beyond the fixed groups.
    for (const auto& [key, row] : keyTable()) {
        EXPECT_TRUE(row.group == kNameGroup.group || written.count(key)) << "missing key " << key.toStdString();
    }
}

// Names each case after the first three letters of its file, such as DEU. GoogleTest needs these
// names to be unique.
INSTANTIATE_TEST_SUITE_P(Shipped, LanguageFileCheck, ::testing::Range(0, LanguageTexts::kLanguageCount),
                         [](const auto& info) { return std::string(LanguageTexts::fileName(info.param), 3); });

TEST(LanguageIndexFile, NamesEveryLanguageAndFitsTheList)
{
    const LanguageFile& file = cachedFile(QString::fromLatin1(kLanguageIndexFile));
    for (const QString& p : file.problems)
        ADD_FAILURE() << p.toStdString();
    const QString group = QString::fromLatin1(kNameGroup.group);
    ASSERT_EQ(file.texts.size(), 1u);
    // Has to stop the test, because at() below throws when the section is absent.
    ASSERT_TRUE(file.texts.count(group));
    const auto& names = file.texts.at(group);
    // Together with the lookup of each key below, the equal count rules out surplus keys.
    EXPECT_EQ(names.size(), size_t(kNameGroup.nCount));
    std::set<QString> distinct;
    for (int k = 0; k < kNameGroup.nCount; ++k) {
        const QString key = languageKey(kNameGroup, k);
        const auto it = names.find(key);
        ASSERT_NE(it, names.end()) << key.toStdString();
        EXPECT_FALSE(it->second.isEmpty()) << key.toStdString();
        distinct.insert(it->second);
        // Without a file name fitProblem() measures every name from left to right and without the
        // Korean font, whatever its language.
        const QString fit = fitProblem(it->second, keyTable().at(key), QString());
        EXPECT_TRUE(fit.isEmpty()) << key.toStdString() << ": " << fit.toStdString();
    }
    // Two languages with the same name could not be told apart in the list.
    EXPECT_EQ(distinct.size(), size_t(kNameGroup.nCount));
}

}  // namespace
