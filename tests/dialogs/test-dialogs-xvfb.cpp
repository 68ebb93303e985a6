// The windows on a private X server at 96 and 192 DPI: screenshots into the
// build tree, layout faults, device-pixel placement, and what re-creating the
// engineer mode and the light-pen check costs over many requests.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "test-xvfb.h"

namespace {

// One wait in runHelper covers the whole helper process, so this limit has to be long enough for
// all kCycles open/close cycles as well as for a full set of screenshots.
constexpr int kHelperTimeoutMs = 60000;
constexpr int kCycles = 100;
// Generous: 100 cycles took about 60 kB here, while keeping the closed
// windows alive instead of deleting them took about 7 MB.
constexpr long kLeakBoundKb = 2 * 1024;

struct HelperRun {
    QString strOutput;
    // Stays -1 unless the helper ended by itself, so a timeout or a crash can't pass the tests'
    // check for 0.
    int nExit = -1;
};

// Runs the helper to its end on the given display and returns its standard output and exit code. A
// helper that can't start or runs out of time gives empty output and -1.
HelperRun runHelper(const std::string& strDisplay, int nScale, const QStringList& args)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(strDisplay));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Scale settings inherited from the session would distort the run. Both are removed, so nScale
    // alone decides the scaling and 1 leaves the variable unset.
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    if (nScale != 1)
        env.insert("QT_SCALE_FACTOR", QString::number(nScale));
    helper.setProcessEnvironment(env);
    // Keeps stderr, where Qt writes its warnings, out of the text that the tests search for
    // "problem" lines and figures.
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(QStringLiteral(SLATE_DIALOG_SHOTS), args);
    HelperRun run;
    if (!helper.waitForFinished(kHelperTimeoutMs)) {
        helper.kill();
        // kill() only asks for the end. Waiting here reaps the process before the QProcess object
        // goes out of scope.
        helper.waitForFinished();
        return run;
    }
    run.strOutput = QString::fromUtf8(helper.readAllStandardOutput());
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    run.nExit = helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
    return run;
}

QStringList problems(const QString& strOutput)
{
    // The text is split first, so ^ matches at the start of each line and not just at the start of
    // the whole output.
    return strOutput.split('\n').filter(QRegularExpression("^problem "));
}

struct DpiRow {
    const char* name;
    int nScale;
    const char* screen;  // device pixels
};

class DialogsOnX : public ::testing::TestWithParam<DpiRow> {};

TEST_P(DialogsOnX, EveryWindowShownWithoutLayoutFaults)
{
    const DpiRow& row = GetParam();
    // The server grows with the scale: 2560x1600 at scale 2 leaves the same 1280x800 logical
    // pixels as the 96 DPI row, so both rows lay the windows out in equal room.
    slate::test::Xvfb server(row.screen);
    if (server.display().empty())
        GTEST_SKIP() << "no Xvfb";
    const QString strFolder = QStringLiteral(SLATE_SHOTS_DIR "/") + row.name;
    const HelperRun run = runHelper(server.display(), row.nScale, {"shots", strFolder});
    // A failed run ends the test here, with the helper's output as the message, instead of listing
    // every missing picture below.
    ASSERT_EQ(run.nExit, 0) << run.strOutput.toStdString();
    EXPECT_TRUE(problems(run.strOutput).isEmpty()) << problems(run.strOutput).join('\n').toStdString();
    for (const char* shot : {"alignment", "light-pen-check-target2", "wizard-page1", "wizard-page2", "wizard-page3",
                             "engineer-mode", "engineer-mode-refusal", "about", "wizard-page1-ARA",
                             "wizard-page1-JPN", "wizard-page1-DEU", "tray-menu-ARA", "tray-menu-JPN",
                             "tray-menu-DEU", "calibration-manual", "first-run-page1", "first-run-ok-not-calibrated",
                             "first-run-cancel-question", "wizard-page2-ARA", "wizard-page3-ARA", "about-ARA",
                             "engineer-mode-ARA", "calibration-manual-ARA", "calibration-failed-screen",
                             "calibration-failed-screen-again", "program-chooser-SWE", "engineer-mode-SWE"})
        EXPECT_TRUE(QFileInfo::exists(strFolder + '/' + shot + ".png")) << shot;
}

INSTANTIATE_TEST_SUITE_P(Dpi, DialogsOnX,
                         ::testing::Values(DpiRow{"dpi96", 1, "1280x800x24"}, DpiRow{"dpi192", 2, "2560x1600x24"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogsOnXCycles, RecreatedWindowsReleaseWhatTheyTook)
{
    slate::test::Xvfb server;
    if (server.display().empty())
        GTEST_SKIP() << "no Xvfb";
    const HelperRun run = runHelper(server.display(), 1, {"cycles", QString::number(kCycles)});
    ASSERT_EQ(run.nExit, 0) << run.strOutput.toStdString();
    EXPECT_TRUE(problems(run.strOutput).isEmpty()) << problems(run.strOutput).join('\n').toStdString();
    // Captures 1 and 2 are the memory before and after, 3 and 4 the server's window counts. The
    // helper has to print them on one line in this order.
    const QRegularExpression figures(
        "rss_before_kb (\\d+) rss_after_kb (\\d+) server_windows_before (\\d+) server_windows_after (\\d+)");
    const QRegularExpressionMatch m = figures.match(run.strOutput);
    ASSERT_TRUE(m.hasMatch()) << run.strOutput.toStdString();
    // Signed on purpose: memory may also shrink over the cycles, which passes the bound below and
    // prints with a minus sign.
    const long nGrowthKb = m.captured(2).toLong() - m.captured(1).toLong();
    RecordProperty("rss_growth_kb", std::to_string(nGrowthKb));
    std::printf("RSS over %d open/close cycles: %s kB -> %s kB (%+ld kB); X windows %s -> %s\n", kCycles,
                qPrintable(m.captured(1)), qPrintable(m.captured(2)), nGrowthKb, qPrintable(m.captured(3)),
                qPrintable(m.captured(4)));
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory in its quarantine; its leak check
    // at exit stands in for this figure there.
    EXPECT_LT(nGrowthKb, kLeakBoundKb);
#endif
    // At most as many, not equally many: windows that go away during the cycles are no fault.
    EXPECT_LE(m.captured(4).toInt(), m.captured(3).toInt()) << "no X window outlives its dialog";
}

}  // namespace
