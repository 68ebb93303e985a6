// The package's udev rules: `udevadm verify` where this udev has it (253 and
// later), and always a check of every line's keys, operators and values
// against udev(7), since Debian 12's udevadm cannot verify.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

// Bit flags: kBoth is kMatch | kAssign, so a single & test tells whether a key allows an
// operator's kind.
enum KeyUse { kMatch = 1, kAssign = 2, kBoth = 3 };
// kOptionalAttribute raises no error either way; the other two forbid or require the braces.
enum AttributeUse { kNoAttribute, kOptionalAttribute, kAttribute };

struct KeyRule {
    KeyUse eUse;
    AttributeUse eAttribute;
};

// Keys of udev(7): whether they match, assign or both, and their {attribute}.
const std::map<std::string, KeyRule> kKeys = {
    {"ACTION", {kMatch, kNoAttribute}},     {"DEVPATH", {kMatch, kNoAttribute}},
    {"KERNEL", {kMatch, kNoAttribute}},     {"KERNELS", {kMatch, kNoAttribute}},
    {"SUBSYSTEM", {kMatch, kNoAttribute}},  {"SUBSYSTEMS", {kMatch, kNoAttribute}},
    {"DRIVER", {kMatch, kNoAttribute}},     {"DRIVERS", {kMatch, kNoAttribute}},
    {"ATTRS", {kMatch, kAttribute}},        {"TAGS", {kMatch, kNoAttribute}},
    {"TEST", {kMatch, kOptionalAttribute}}, {"PROGRAM", {kMatch, kNoAttribute}},
    {"RESULT", {kMatch, kNoAttribute}},     {"CONST", {kMatch, kAttribute}},
    {"NAME", {kBoth, kNoAttribute}},        {"SYMLINK", {kBoth, kNoAttribute}},
    {"ATTR", {kBoth, kAttribute}},          {"SYSCTL", {kBoth, kAttribute}},
    {"ENV", {kBoth, kAttribute}},           {"TAG", {kBoth, kNoAttribute}},
    {"OWNER", {kAssign, kNoAttribute}},     {"GROUP", {kAssign, kNoAttribute}},
    {"MODE", {kAssign, kNoAttribute}},      {"SECLABEL", {kAssign, kAttribute}},
    {"RUN", {kAssign, kOptionalAttribute}}, {"LABEL", {kAssign, kNoAttribute}},
    {"GOTO", {kAssign, kNoAttribute}},      {"IMPORT", {kAssign, kOptionalAttribute}},
    {"OPTIONS", {kAssign, kNoAttribute}},
};

// Problems of one rules line; empty when it is well formed.
std::string lineProblems(const std::string& strLine)
{
    // Groups: 1 the key, 2 the braces with their content, 3 the content alone, 4 the operator, 5
    // the value without its quotes. The ^ keeps the search from skipping text it cannot read, and
    // a backslash lets a value hold a quote.
    static const std::regex kPair(R"re(^([A-Z]+)(\{([^{}"]+)\})?(==|!=|\+=|-=|:=|=)"((?:[^"\\]|\\.)*)")re");
    std::string strErrors;
    std::string strRest = strLine;
    bool bFirst = true;
    bool bAssigns = false;
    while (!strRest.empty()) {
        if (!bFirst) {
            // Pairs are separated by exactly a comma and one space. A line that ends in this
            // separator leaves an empty rest, which then fails the pair pattern below.
            if (strRest.rfind(", ", 0) != 0) {
                strErrors += "expected \", \" before: " + strRest + "\n";
                break;
            }
            strRest.erase(0, 2);
        }
        bFirst = false;
        std::smatch m;
        if (!std::regex_search(strRest, m, kPair)) {
            strErrors += "not KEY OP \"value\": " + strRest + "\n";
            break;
        }
        const std::string strKey = m[1], strOp = m[4], strValue = m[5];
        const auto it = kKeys.find(strKey);
        if (it == kKeys.end()) {
            // Parsing goes on after an unknown key, since the pair itself was readable; the breaks
            // above are for text with no clear place to resume.
            strErrors += "unknown key " + strKey + "\n";
        } else {
            const bool bMatchOp = strOp == "==" || strOp == "!=";
            const KeyRule& rule = it->second;
            // For example, GROUP=="x" needs kMatch but the key has only kAssign: 2 & 1 is 0, an
            // error.
            if (!(rule.eUse & (bMatchOp ? kMatch : kAssign)))
                strErrors += strKey + " does not take " + strOp + "\n";
            bAssigns = bAssigns || !bMatchOp;
            if (m[2].matched && rule.eAttribute == kNoAttribute)
                strErrors += strKey + " takes no {attribute}\n";
            if (!m[2].matched && rule.eAttribute == kAttribute)
                strErrors += strKey + " needs an {attribute}\n";
        }
        if (strKey == "RUN" && strValue.rfind('/', 0) != 0)
            strErrors += "RUN needs an absolute program path: " + strValue + "\n";
        // The suffix refers into strRest, so it becomes a string of its own before the assignment;
        // m must not be read after this.
        strRest = m.suffix();
    }
    // A line of matches alone, such as ACTION=="add", parses but does nothing. An empty line would
    // also land here, so the caller skips those first.
    if (strErrors.empty() && !bAssigns)
        strErrors = "rule assigns nothing\n";
    return strErrors;
}

}  // namespace

TEST(UdevRules, EveryLineIsWellFormedAndTheFileSortsBeforeTheSeatRules)
{
    const QFileInfo rules(QStringLiteral(SLATE_UDEV_RULES));
    // 73-seat-late.rules turns the uaccess tag into the seat user's ACL.
    EXPECT_LT(rules.fileName(), QStringLiteral("73-seat-late.rules"));
    EXPECT_TRUE(rules.fileName().endsWith(".rules"));

    QFile file(rules.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    int nRules = 0;
    int nLine = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        ++nLine;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        ++nRules;
        // The untrimmed line is checked, so leading or trailing blanks count as errors. Each
        // physical line must be a whole rule.
        EXPECT_EQ(lineProblems(line.toStdString()), "") << "line " << nLine << ": " << line.toStdString();
    }
    // The bridge's access, its unbinding from ftdi_sio, and uinput.
    EXPECT_EQ(nRules, 3);
}

TEST(UdevRules, UdevadmVerifyAcceptsThem)
{
    QProcess probe;
    probe.start("udevadm", {"verify", "--help"});
    // A missing udevadm, a hang or a failing exit all count as having no verify, and the test is
    // skipped rather than failed.
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "this udevadm has no verify";
    QProcess verify;
    verify.start("udevadm", {"verify", QStringLiteral(SLATE_UDEV_RULES)});
    ASSERT_TRUE(verify.waitForFinished(10000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().constData()
                                    << verify.readAllStandardOutput().constData();
}
