// The shell on a real X server: client messages from another connection, the
// tray per edition under a tray host, and the program itself started twice.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "settings-input-choices.h"
#include "app-tray-icon.h"
#include "app-message-filter.h"
#include "app-single-application.h"
#include "main-window-fixture.h"
#include "platform-window-messages.h"
#include "settings-config-store.h"
#include "settings-language.h"
#include "x11-test-env.h"

#include <X11/Xlib.h>

#include "test-client-message.h"

using namespace slate;

namespace {

void sendMessage(Display* pDisplay, Window target, const char* pAtom, int nFormat, long nNumber, long w, long l)
{
    test::sendClientMessage(pDisplay, target, XInternAtom(pDisplay, pAtom, False), nFormat, nNumber, w, l);
}

// Window titles on the server, through xdotool as a user's script would.
QStringList windowsNamed(const QString& strPattern)
{
    QProcess search;
    // The name is a regular expression, so "^Slatework$" matches that title alone. If xdotool is
    // missing or finds nothing, its output is empty and so is the list.
    search.start("xdotool", {"search", "--onlyvisible", "--name", strPattern});
    search.waitForFinished(3000);
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Polls about every 100 ms and handles Qt events in between. The limit is checked only between
// searches, so a slow search can stretch the wait beyond nMs.
bool waitForWindow(const QString& strPattern, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nMs) {
        if (!windowsNamed(strPattern).isEmpty())
            return true;
        QTest::qWait(100);
    }
    return false;
}

QStringList menuLayout(TrayIcon& tray)
{
    QStringList entries;
    for (QAction* pAction : tray.menu()->actions()) {
        if (pAction->isSeparator()) {
            entries << "|";
            continue;
        }
        if (pAction == tray.lightPenCheckAction())
            entries << "lightpen";
        if (pAction == tray.penCheckAction())
            entries << "pencheck";
        if (pAction == tray.touchInputAction())
            entries << "touch";
        if (pAction == tray.tuioAction())
            entries << "tuio";
        if (pAction == tray.stateLine())
            entries << "state";
        for (int i = 0; i < TrayIcon::kActionCount; ++i)
            if (tray.action(i) == pAction)
                entries << QString::number(i);
    }
    return entries;
}

}  // namespace

// Sends a row of messages of which only the last four may act. Those four must give one key signal
// and one data signal; any more would mean that one of the earlier messages had got through.
TEST(AppMessages, RealClientMessagesActMalformedOnesAreIgnored)
{
    SLATE_REQUIRE_X11();
    QWidget window;
    AppMessageFilter filter;
    ASSERT_TRUE(attachMessageFilter(filter, &window));
    QSignalSpy data(&filter, &AppMessageFilter::eventData);
    QSignalSpy keys(&filter, &AppMessageFilter::keyActionSend);

    Display* pOther = XOpenDisplay(test::x11Display().c_str());
    ASSERT_NE(pOther, nullptr);
    const Window target = window.winId();
    sendMessage(pOther, target, kMessageAtomName, 8, 2024, 0x400001, 1);   // bytes, not longs
    sendMessage(pOther, target, kMessageAtomName, 16, 3040, 0, 0);
    sendMessage(pOther, target, "WM_PROTOCOLS", 32, 2024, 0x400001, 1);    // someone else's type
    // The top three bits of an X resource id are zero, so the largest possible one is 0x1fffffff.
    sendMessage(pOther, target, kMessageAtomName, 32, 2024, 0x7fffffff, 1); // no X window id
    sendMessage(pOther, target, kMessageAtomName, 32, 4711, 1, 1);
    sendMessage(pOther, target, kMessageAtomName, 32, 3049, 0, 0);          // release, nothing pending
    // The key is reported once for the whole sequence: 3040, 3042 and the release 3049 give a
    // single signal carrying 3040.
    sendMessage(pOther, target, kMessageAtomName, 32, 3040, 0, 0);
    sendMessage(pOther, target, kMessageAtomName, 32, 3042, 0, 0);
    sendMessage(pOther, target, kMessageAtomName, 32, 3049, 0, 0);
    // The valid data message goes last. The server keeps the order of one connection, so once it
    // has arrived the earlier ones have arrived too.
    sendMessage(pOther, target, kMessageAtomName, 32, 2024, 0x400001, 1);
    // Makes sure the server has processed all requests before the connection closes.
    XSync(pOther, False);
    XCloseDisplay(pOther);

    ASSERT_TRUE(data.wait(2000));
    // Leaves time for surplus signals to show up before they are counted.
    QTest::qWait(100);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data[0][0].value<WindowHandle>(), 0x400001u);
    EXPECT_TRUE(data[0][1].toBool());
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys[0][0].toUInt(), 3040u);
}

// The expected menu of one edition, in the form menuLayout() returns. {"0", "1", "3", "|", "9"}
// means three entries, a separator and action 9.
struct TrayCase {
    Edition eEdition;
    QStringList layout;
};

class TrayPerEdition : public ::testing::TestWithParam<TrayCase> {};

TEST_P(TrayPerEdition, MenuAndToolTipUnderATrayHost)
{
    SLATE_REQUIRE_X11();
    test::ChildProcess trayHost = test::startTrayHost();
    if (trayHost.pid() <= 0)
        GTEST_SKIP() << "no trayer";
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);

    test::MainWindowRig rig(GetParam().eEdition);
    bool bConnectOnStart = false;
    rig.prepareControl = [&](test::RecordingControl& control) {
        control.onEvent = [&control, &bConnectOnStart](int nEvent) {
            if (nEvent == 1)
                control.bConnected = bConnectOnStart;
        };
    };
    MainWindow& window = rig.build();
    TrayIcon& tray = *window.tray();
    EXPECT_EQ(menuLayout(tray), GetParam().layout);
    EXPECT_EQ(tray.menu()->defaultAction(), tray.action(0));
    for (int i = 0; i < TrayIcon::kActionCount; ++i)
        EXPECT_EQ(tray.action(i)->text(), LanguageTexts::trayText(i));
    // Not connected yet: the camera entries are grey, the rest work.
    EXPECT_EQ(tray.toolTip(), tray.stateText(BoardState::NoCamera));
    for (int i = 0; i <= 5; ++i)
        EXPECT_FALSE(tray.action(i)->isEnabled()) << i;
    EXPECT_TRUE(tray.action(7)->isEnabled());
    EXPECT_TRUE(tray.action(9)->isEnabled());

    window.startUp();
    EXPECT_FALSE(window.trayMissing());
    EXPECT_TRUE(rig.notices.isEmpty());
    EXPECT_TRUE(tray.isVisible());
    EXPECT_EQ(tray.toolTip(), tray.stateText(BoardState::NoCamera));

    const bool bWhiteboard = tray.action(6)->isEnabled();
    rig.pControl->bConnected = true;
    window.config()->setCornerCount(0, 16);
    window.config()->setCount(1);
    tray.setConnectedState(true, true);
    EXPECT_EQ(tray.toolTip(), tray.stateText(BoardState::Ready));
    for (int i = 0; i <= 5; ++i)
        EXPECT_TRUE(tray.action(i)->isEnabled()) << i;
    // The whiteboard entry follows the installation, not the connection.
    EXPECT_EQ(tray.action(6)->isEnabled(), bWhiteboard);
    tray.setConnectedState(false, false);
    EXPECT_EQ(tray.action(6)->isEnabled(), bWhiteboard);
    tray.setConnectedState(true, false);

    // The mode marks follow the setting, also for entries a menu leaves out.
    window.config()->setPenTouchMode(1);
    tray.updateModeChecks();
    EXPECT_TRUE(tray.action(5)->isChecked());
    EXPECT_TRUE(tray.action(5)->font().bold());
    EXPECT_FALSE(tray.action(4)->isChecked());
    EXPECT_FALSE(tray.action(4)->font().bold());

    // The TUIO switch: off by default, and the shared setting follows it.
    EXPECT_EQ(tray.tuioAction()->text(), LanguageTexts::inputText(1));
    EXPECT_FALSE(tray.tuioAction()->isChecked());
    const unsigned nGeneration = InputChoices::instance().tuioGeneration();
    tray.tuioAction()->setChecked(true);
    EXPECT_TRUE(window.config()->tuio().bEnabled);
    EXPECT_TRUE(InputChoices::instance().tuio().bEnabled);
    EXPECT_NE(InputChoices::instance().tuioGeneration(), nGeneration);
    tray.tuioAction()->setChecked(false);
    EXPECT_FALSE(InputChoices::instance().tuio().bEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Editions, TrayPerEdition,
    ::testing::Values(TrayCase{Edition::HALVARD, {"state", "|", "0", "1", "2", "3", "lightpen", "pencheck", "|", "4", "5", "|", "7", "6", "|", "8",
                                                 "touch", "tuio", "|", "9"}},
                      TrayCase{Edition::TB72A,
                               {"state", "|", "0", "1", "2", "3", "lightpen", "pencheck", "|", "7", "6", "|", "8", "touch", "tuio", "|", "9"}},
                      TrayCase{Edition::ZOL, {"state", "|", "0", "1", "3", "lightpen", "pencheck", "|", "touch", "tuio", "|", "9"}}),
    [](const auto& info) { return std::string(editionName(info.param.eEdition)); });

// ---- the program itself

namespace {

// Starts the real program with its runtime, configuration and state folders below one home folder.
// Runs from the same object share these folders, which is what lets a second copy notice the
// first.
class ProgramRun {
public:
    explicit ProgramRun(const QString& strHome) : m_strHome(strHome) {}
    test::ChildProcess start(const QString& strLog) const
    {
        const std::string strHome = m_strHome.toStdString();
        // The shell receives the program as $0 and the log file as $1, so neither path needs
        // quoting inside the script. exec replaces the shell by the program, so a signal sent to
        // the child process hits the program itself and not a shell around it.
        return test::ChildProcess(
            {"sh", "-c", "exec \"$0\" >\"$1\" 2>&1", SLATEWORK_BINARY, strLog.toStdString()},
            {"XDG_RUNTIME_DIR=" + strHome + "/run", "XDG_CONFIG_HOME=" + strHome + "/config",
             "XDG_STATE_HOME=" + strHome + "/state", "SLATE_VP_SCENARIO=" + strHome + "/vp.ini",
             "SLATE_VP_STATE_DIR=" + strHome + "/vp", "SLATE_VP_SOCKET=" + strHome + "/vp.sock",
             "LD_LIBRARY_PATH=" SLATE_VP_D2XX_DIR, "QT_QPA_PLATFORM=xcb"});
    }

private:
    QString m_strHome;
};

}  // namespace

// Follows three starts in one home folder: the first shows the wizard, the second is turned away
// while the first runs, and the third must succeed after the first was killed without a chance to
// tidy up.
TEST(Program, FirstRunWizardOneCopyPerEditionAndAKilledCopyBlocksNothing)
{
    SLATE_REQUIRE_X11();
    test::ChildProcess trayHost = test::startTrayHost();
    test::TempFolder home;
    // A runtime folder has to belong to the user alone, hence mode 0700 below.
    QDir().mkpath(home.path() + "/run");
    ::chmod(QFile::encodeName(home.path() + "/run").constData(), 0700);
    home.write("vp.ini", "[VirtualProjector]\nCapture = 0\nFreshState = 1\n");
    ProgramRun program(home.path());

    // No calibration stored anywhere: the first start opens the wizard.
    test::ChildProcess first = program.start(home.path() + "/first.log");
    ASSERT_TRUE(waitForWindow("Setup Wizard", 10000)) << home.read("first.log").constData();

    // A second start of the same edition is refused with the edition's box.
    test::ChildProcess second = program.start(home.path() + "/second.log");
    ASSERT_TRUE(waitForWindow("^Slatework$", 8000)) << home.read("second.log").constData();
    // Finds the box, focuses it and presses Return in a single xdotool call, each command working
    // on the window found before it. The anchored title keeps the key away from the wizard of the
    // first copy.
    QProcess::execute("xdotool", {"search", "--onlyvisible", "--name", "^Slatework$", "windowfocus", "key", "Return"});
    // The refused copy ends with exit code 1 once its box is closed, and the first copy must not
    // be disturbed by that.
    EXPECT_EQ(second.waitExit(5000), 1);
    EXPECT_TRUE(first.running());

    // A copy killed outright leaves its lock with the kernel.
    first.stop(SIGKILL);
    // The old wizard window has to be gone before the third start, otherwise the search below
    // would find it and pass without the new copy.
    QTRY_VERIFY_WITH_TIMEOUT(windowsNamed("Setup Wizard").isEmpty(), 5000);
    test::ChildProcess third = program.start(home.path() + "/third.log");
    EXPECT_TRUE(waitForWindow("Setup Wizard", 10000)) << home.read("third.log").constData();
    EXPECT_TRUE(third.running());
}

// Plays the running copy inside the test: a plain window with the message filter, and a file in
// the runtime folder that tells others its window id.
TEST(AppMessages, SecondStartReachesACopyWithoutTray)
{
    SLATE_REQUIRE_X11();
    test::TempFolder run;
    ::chmod(QFile::encodeName(run.path()).constData(), 0700);
    // The variable applies to the whole test process, so the old value is kept and put back before
    // the first check on the results. A failed ASSERT leaves the function at once and would
    // otherwise skip the restoring.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", run.path().toUtf8());
    QWidget window;
    AppMessageFilter filter;
    ASSERT_TRUE(attachMessageFilter(filter, &window));
    QSignalSpy wizard(&filter, &AppMessageFilter::openWizardRequested);

    // Asks three times under different conditions: without the file, with the file but for another
    // edition, and with the file for the matching edition. Only the last may return true.
    const bool bWithoutFile = askRunningCopyForWizard(Edition::HALVARD);
    // The file holds the window id as decimal text.
    run.write("Slatekit.window", QByteArray::number(qulonglong(window.winId())));
    const bool bOtherEdition = askRunningCopyForWizard(Edition::TB72A);
    const bool bAsked = askRunningCopyForWizard(Edition::HALVARD);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);

    EXPECT_FALSE(bWithoutFile);
    EXPECT_FALSE(bOtherEdition);
    ASSERT_TRUE(bAsked);
    // The request travels through the X server even though sender and receiver are the same
    // process, so the event loop has to run before the signal can come.
    ASSERT_TRUE(wizard.wait(2000));
    EXPECT_EQ(wizard.count(), 1);
}
