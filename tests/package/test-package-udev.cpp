// The package's udev rules: `udevadm verify` where this udev has it (253 and
// later), and always a check of every line's keys, operators and values
// against udev(7), since Debian 12's udevadm cannot verify.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

enum KeyUse { kMatch = 1, kAssign = 2, kBoth = 3 };

// Keys of udev(7) and whether they match, assign or both.
const std::map<std::string, KeyUse> kKeys = {
    {"ACTION", kMatch},     {"DEVPATH", kMatch}, {"KERNEL", kMatch},   {"KERNELS", kMatch},
    {"SUBSYSTEM", kMatch},  {"SUBSYSTEMS", kMatch}, {"DRIVER", kMatch}, {"DRIVERS", kMatch},
    {"ATTRS", kMatch},      {"TAGS", kMatch},    {"TEST", kMatch},     {"PROGRAM", kMatch},
    {"RESULT", kMatch},     {"CONST", kMatch},   {"NAME", kBoth},      {"SYMLINK", kBoth},
    {"ATTR", kBoth},        {"SYSCTL", kBoth},   {"ENV", kBoth},       {"TAG", kBoth},
    {"OWNER", kAssign},     {"GROUP", kAssign},  {"MODE", kAssign},    {"SECLABEL", kAssign},
    {"RUN", kAssign},       {"LABEL", kAssign},  {"GOTO", kAssign},    {"IMPORT", kAssign},
    {"OPTIONS", kAssign},
};
// Keys that take {attribute}.
const std::set<std::string> kKeysWithAttribute = {"ATTR", "ATTRS", "SYSCTL", "ENV", "TEST",
                                                  "IMPORT", "RUN", "SECLABEL", "CONST"};

// Problems of one rules line; empty when it is well formed.
std::string lineProblems(const std::string& strLine)
{
    static const std::regex kPair(R"re(^([A-Z]+)(\{([^{}"]+)\})?(==|!=|\+=|-=|:=|=)"((?:[^"\\]|\\.)*)")re");
    std::string strErrors;
    std::string strRest = strLine;
    bool bFirst = true;
    bool bAssigns = false;
    while (!strRest.empty()) {
        if (!bFirst) {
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
            strErrors += "unknown key " + strKey + "\n";
        } else {
            const bool bMatchOp = strOp == "==" || strOp == "!=";
            if (!(it->second & (bMatchOp ? kMatch : kAssign)))
                strErrors += strKey + " does not take " + strOp + "\n";
            bAssigns = bAssigns || !bMatchOp;
            if (m[2].matched != (kKeysWithAttribute.count(strKey) > 0) && strKey != "RUN" && strKey != "IMPORT")
                strErrors += strKey + (m[2].matched ? " takes no {attribute}\n" : " needs an {attribute}\n");
        }
        if (strKey == "RUN" && strValue.rfind('/', 0) != 0)
            strErrors += "RUN needs an absolute program path: " + strValue + "\n";
        strRest = m.suffix();
    }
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
        EXPECT_EQ(lineProblems(line.toStdString()), "") << "line " << nLine << ": " << line.toStdString();
    }
    // The bridge's access, its unbinding from ftdi_sio, and uinput.
    EXPECT_EQ(nRules, 3);
}

TEST(UdevRules, UdevadmVerifyAcceptsThem)
{
    QProcess probe;
    probe.start("udevadm", {"verify", "--help"});
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "this udevadm has no verify";
    QProcess verify;
    verify.start("udevadm", {"verify", QStringLiteral(SLATE_UDEV_RULES)});
    ASSERT_TRUE(verify.waitForFinished(10000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().constData()
                                    << verify.readAllStandardOutput().constData();
}
