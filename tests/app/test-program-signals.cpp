// The session's request to end reaches the program at any moment, also while
// its start holds the GUI thread.

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "platform-termination.h"
#include "test-tempdir.h"
#include "x11-test-env.h"

using namespace slate;

TEST(ProgramSignals, TerminationDuringTheBlockingStartEndsTheProgramAfterTheGrace)
{
    SLATE_REQUIRE_X11();
    test::TempFolder home;
    QDir().mkpath(home.path() + "/run");
    ::chmod(QFile::encodeName(home.path() + "/run").constData(), 0700);
    home.write("vp.ini", "[VirtualProjector]\nCapture = 0\nFreshState = 1\n");
    const std::string strHome = home.path().toStdString();
    test::ChildProcess program(
        {"sh", "-c", "exec \"$0\" >\"$1\" 2>&1", SLATEWORK_BINARY, strHome + "/run.log"},
        {"XDG_RUNTIME_DIR=" + strHome + "/run", "XDG_CONFIG_HOME=" + strHome + "/config",
         "XDG_STATE_HOME=" + strHome + "/state", "SLATE_VP_SCENARIO=" + strHome + "/vp.ini",
         "SLATE_VP_STATE_DIR=" + strHome + "/vp", "SLATE_VP_SOCKET=" + strHome + "/vp.sock",
         "LD_LIBRARY_PATH=" SLATE_VP_D2XX_DIR, "QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    // Inside the splash screen's two seconds: no event loop runs to take it.
    QTest::qWait(500);
    ASSERT_TRUE(program.running()) << home.read("run.log").constData();
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    QElapsedTimer elapsed;
    elapsed.start();
    QTRY_VERIFY_WITH_TIMEOUT(!program.running(), 10000);
    // Without the grace the end waits for the start routine, well over a
    // second later.
    EXPECT_LT(elapsed.elapsed(), kTerminationGraceMs + 600) << home.read("run.log").constData();
}
