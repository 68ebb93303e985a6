// Platform pieces that need no display: autostart entries, starting other
// programs, the device poll, logind's signals, display-change debouncing.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <dlfcn.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "child-process.h"
#include "platform-autostart.h"
#include "platform-device-watch.h"
#include "platform-power-watch.h"
#include "platform-programs.h"
#include "platform-screen-watch.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// Sleeps between looks without running the event loop, so it suits files written by another
// process. The last look decides the result, so a file that turns up right at the deadline still
// counts.
bool waitForFile(const QString& strPath, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(strPath) && timer.elapsed() < nMs)
        QThread::msleep(10);
    return QFile::exists(strPath);
}

}  // namespace

// ---- autostart

TEST(AutoStart, EntryWrittenWithTheQuotedProgramPathThenRemoved)
{
    test::TempFolder folder;
    // The folder does not exist yet; writing the entry has to create it.
    const QString strDir = folder.path() + "/autostart";
    // A space, a dollar sign and a quote each need care in an Exec line. The $ first becomes \$
    // and then \\$ in the file, and the quote likewise becomes \\" there.
    const QString strProgram = "/opt/my apps/$HOME/sla\"te";
    // The file keeps its stored name; the session lists the product's.
    ASSERT_TRUE(setAutoStartEntry(strDir, true, "Slatekit", strProgram, "Slatework"));
    const QString strPath = autoStartEntryPath(strDir, "Slatekit");
    EXPECT_EQ(strPath, strDir + "/Slatekit.desktop");
    const QString strEntry = QString::fromUtf8(folder.read("autostart/Slatekit.desktop"));
    EXPECT_TRUE(strEntry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(strEntry.contains("\nType=Application\n"));
    EXPECT_TRUE(strEntry.contains("\nName=Slatework\n"));
    // Quoted for the Exec rules, then its backslashes doubled for the string rules.
    EXPECT_TRUE(strEntry.contains("\nExec=\"/opt/my apps/\\\\$HOME/sla\\\\\"te\"\n")) << qPrintable(strEntry);

    // An existing entry is kept as it is.
    folder.write("autostart/Slatekit.desktop", "[Desktop Entry]\nExec=/other\n");
    // Switching on over an existing entry reports success although nothing is written, so a
    // changed command line survives.
    EXPECT_TRUE(setAutoStartEntry(strDir, true, "Slatekit", strProgram));
    EXPECT_EQ(folder.read("autostart/Slatekit.desktop"), "[Desktop Entry]\nExec=/other\n");

    EXPECT_TRUE(setAutoStartEntry(strDir, false, "Slatekit", strProgram));
    EXPECT_FALSE(QFile::exists(strPath));
    // Removing an entry that is already gone counts as success. A name with a path in it is
    // refused, since it would land outside the autostart folder.
    EXPECT_TRUE(setAutoStartEntry(strDir, false, "Slatekit", strProgram));
    EXPECT_FALSE(setAutoStartEntry(strDir, true, "../Slatekit", strProgram));
}

TEST(AutoStart, FolderFollowsXdgConfigHome)
{
    test::TempFolder home;
    // The variable belongs to the whole test process, so the old value is put back before the
    // result is checked.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString strFolder = autoStartFolder();
    qputenv("XDG_CONFIG_HOME", old);
    EXPECT_EQ(strFolder, home.path() + "/autostart");
}

// ---- other programs

TEST(ProgramStarter, StartsAStandInFromPathAndReportsAMissingOne)
{
    test::TempFolder bin;
    const QString strMarker = bin.path() + "/started";
    bin.write("onboard", QString("#!/bin/sh\necho \"$@\" > '%1'\n").arg(strMarker).toUtf8());
    QFile::setPermissions(bin.path() + "/onboard", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The test's folder goes in front, so this "onboard" is found before an installed one. The old
    // PATH returns only after both starts, because the lookup depends on it.
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    const bool bStarted = systemProgramStarter().startDetached("onboard", {"--xid"});
    const bool bMissing = systemProgramStarter().startDetached("florence-not-here", {});
    qputenv("PATH", oldPath);

    EXPECT_TRUE(bStarted);
    // A detached start returns before the script has done its work, so the marker may take a
    // moment to appear.
    ASSERT_TRUE(waitForFile(strMarker, 5000));
    EXPECT_FALSE(bMissing);
    EXPECT_FALSE(systemProgramStarter().startDetached("", {}));
    EXPECT_FALSE(systemProgramStarter().startDetached(bin.path() + "/started", {}));  // not executable
}

TEST(ProgramPaths, WindowsRelativePathsInLinuxForm)
{
    // Backslashes become slashes and the .exe ending is dropped in either letter case; the leading
    // separator stays.
    EXPECT_EQ(programFilesFolder(), "/opt");
    EXPECT_EQ(nativeProgramPath("\\Norvik\\Scribo\\Scribo.exe"), "/Norvik/Scribo/Scribo");
    EXPECT_EQ(nativeProgramPath("\\Halvard\\Quillora\\Quillora.EXE"), "/Halvard/Quillora/Quillora");
    EXPECT_EQ(onScreenKeyboardPrograms(), QStringList({"onboard", "florence"}));
    EXPECT_STREQ(keyboardHookLibraryName(), "libpadhook.so");
}

// ---- device arrival and removal

TEST(DevicePoll, ACountChangeIsOneEventNoChangeAndUnknownAreNone)
{
    // The watch reads this variable through the reference in the lambda, so assigning to it acts
    // as plugging or unplugging at the next poll.
    int nCount = 1;
    auto watch = makeDeviceWatch([&] { return nCount; }, 10);
    QSignalSpy spy(watch.get(), &DeviceWatch::devicesChanged);
    // Several 10 ms polls go by with the same count. The first count is only the starting point
    // and raises no event.
    QTest::qWait(60);
    EXPECT_EQ(spy.count(), 0);
    nCount = 0;
    ASSERT_TRUE(spy.wait(2000));
    QTest::qWait(60);
    EXPECT_EQ(spy.count(), 1);
    // An unknown count neither raises an event nor replaces the last known one: the later 1 is a
    // single change from 0.
    nCount = -1;  // driver cannot tell
    QTest::qWait(60);
    EXPECT_EQ(spy.count(), 1);
    nCount = 1;
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(spy.count(), 2);
}

TEST(DevicePoll, APollHeldUpPastItsIntervalIsAnEventWithTheCountUnchanged)
{
    int nCount = 1;
    auto watch = makeDeviceWatch([&] { return nCount; }, 10);
    QSignalSpy spy(watch.get(), &DeviceWatch::devicesChanged);
    QTest::qWait(60);
    // The event loop is busy (as while connecting) for longer than the poll
    // interval and its slack: an unplug and plug could hide in there.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    QTest::qWait(60);
    EXPECT_EQ(spy.count(), 1);
    // Polls are on time again, so the one event must not repeat.
    QTest::qWait(60);
    EXPECT_EQ(spy.count(), 1);
}

TEST(DevicePoll, WhileAModuleIsMissingThePollRunsFasterUntilItIsBack)
{
    int nCount = 1, nCalls = 0;
    auto watch = makeDeviceWatch([&] { ++nCalls; return nCount; }, 200);
    QSignalSpy spy(watch.get(), &DeviceWatch::devicesChanged);
    nCount = 0;
    ASSERT_TRUE(spy.wait(2000));
    // Counting starts once the change has been reported. At 50 ms about 12 polls fit into 600 ms
    // and at 200 ms about 3; the limits of 6 and 4 leave room for a slow machine and still tell
    // the two rates apart.
    nCalls = 0;
    QTest::qWait(600);
    EXPECT_GE(nCalls, 6) << "one poll every 50 ms while the module is missing";
    nCount = 1;
    ASSERT_TRUE(spy.wait(2000));
    nCalls = 0;
    QTest::qWait(600);
    EXPECT_LE(nCalls, 4) << "back to one poll every 200 ms";
}

TEST(DevicePoll, VirtualProjectorUnplugAndPlugAreSeen)
{
    test::TempFolder state;
    state.write("scenario.ini", "[VirtualProjector]\nCapture = 0\nFreshState = 1\n");
    // Set before the library is loaded, so the scenario, state folder and socket are in place
    // whenever it reads them.
    qputenv("SLATE_VP_SCENARIO", (state.path() + "/scenario.ini").toUtf8());
    qputenv("SLATE_VP_STATE_DIR", state.path().toUtf8());
    qputenv("SLATE_VP_SOCKET", (state.path() + "/vp.sock").toUtf8());
    void* hLibrary = ::dlopen(SLATE_VP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(hLibrary, nullptr) << ::dlerror();
    using CountFn = unsigned (*)(unsigned*);
    using CommandFn = int (*)(const char*, char*, unsigned);
    auto count = reinterpret_cast<CountFn>(::dlsym(hLibrary, "FT_CreateDeviceInfoList"));
    auto command = reinterpret_cast<CommandFn>(::dlsym(hLibrary, "SlateVp_Command"));
    ASSERT_TRUE(count && command);
    // Turns a failed driver call into -1, the count the watch takes as unknown, so an error is not
    // mistaken for an unplugged module.
    auto countModules = [&] {
        unsigned nModules = 0;
        return count(&nModules) == 0 ? int(nModules) : -1;
    };
    ASSERT_EQ(countModules(), 1);
    char reply[256];

    auto watch = makeDeviceWatch(countModules, 20);
    QSignalSpy spy(watch.get(), &DeviceWatch::devicesChanged);
    // Each command is followed by a wait for its event. Without it, unplug and plug could both
    // fall between two polls and the count would look unchanged.
    ASSERT_EQ(command("unplug 0", reply, sizeof reply), 0) << reply;
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(countModules(), 0);
    ASSERT_EQ(command("plug 0", reply, sizeof reply), 0) << reply;
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(countModules(), 1);
    QTest::qWait(100);
    EXPECT_EQ(spy.count(), 2);
}

// ---- suspend and resume

namespace {

// A private message bus standing in for the system bus.
class PrivateBus {
public:
    PrivateBus()
    {
        int nFd = -1;
        // The daemon prints its address on descriptor 3, and nFd receives the end to read it from.
        // --nofork keeps it the direct child, so that ChildProcess can end it.
        m_daemon = test::ChildProcess({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
                                      {}, &nFd);
        if (nFd >= 0)
            m_strAddress = QString::fromStdString(test::readLine(nFd, 5000));
    }
    QDBusConnection connect(const QString& strName) const
    {
        // Qt keeps connections by name for the whole process, so each client needs a name of its
        // own to be a separate sender on the bus.
        return QDBusConnection::connectToBus(m_strAddress, strName);
    }
    // The body runs before the members are destroyed, so both clients leave while the daemon is
    // still there. Other connection names have to be closed by the test that opened them.
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus("watcher");
        QDBusConnection::disconnectFromBus("logind");
    }
    QString m_strAddress;

private:
    test::ChildProcess m_daemon;
};

// Uses logind's path, interface and signal name. The one argument is true before the machine
// sleeps and false after it wakes, which the watch turns into suspending and resumed.
void sendPrepareForSleep(QDBusConnection& bus, bool bSuspending)
{
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep");
    signal << bSuspending;
    bus.send(signal);
}

}  // namespace

TEST(PowerWatch, LogindSignalsFromAPrivateBus)
{
    PrivateBus bus;
    if (bus.m_strAddress.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection logind = bus.connect("logind");
    ASSERT_TRUE(logind.isConnected());
    // Owning this name is what makes the connection count as logind; the impostor below sends the
    // same message without it.
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    auto watch = makePowerWatchOn(bus.connect("watcher"));
    QSignalSpy suspending(watch.get(), &PowerWatch::suspending);
    QSignalSpy resumed(watch.get(), &PowerWatch::resumed);

    sendPrepareForSleep(logind, true);
    ASSERT_TRUE(suspending.wait(3000));
    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(resumed.wait(3000));
    EXPECT_EQ(suspending.count(), 1);
    EXPECT_EQ(resumed.count(), 1);

    // The same signal from a client that is not logind is not taken.
    QDBusConnection impostor = bus.connect("impostor");
    sendPrepareForSleep(impostor, true);
    // Gives the message time to arrive; checking at once would pass even if the watch accepted it.
    QTest::qWait(200);
    EXPECT_EQ(suspending.count(), 1);
    QDBusConnection::disconnectFromBus("impostor");
}

TEST(PowerWatch, NoBusMeansNoEventsAndNoFailure)
{
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none");
    ASSERT_FALSE(none.isConnected());
    // The watch must still be created on a connection that never opened, and then simply stay
    // silent.
    auto watch = makePowerWatchOn(none);
    QSignalSpy suspending(watch.get(), &PowerWatch::suspending);
    QTest::qWait(20);
    EXPECT_EQ(suspending.count(), 0);
    QDBusConnection::disconnectFromBus("none");
}

// ---- display change

namespace {

// Raises the signal on demand in place of a real screen. It adds no signals of its own, so it
// needs no Q_OBJECT.
class ScreenSourceDouble : public ScreenChangeSource {
public:
    void change() { emit screensChanged(); }
};

}  // namespace

TEST(DisplayChange, ABurstOfScreenSignalsIsOneEvent)
{
    ScreenSourceDouble source;
    DisplayChangeWatch watch(&source, 50);
    QSignalSpy spy(&watch, &DisplayChangeWatch::displayChanged);
    // All five signals come without a return to the event loop, well inside the 50 ms the watch is
    // given.
    for (int i = 0; i < 5; ++i)
        source.change();
    ASSERT_TRUE(spy.wait(2000));
    // Longer than two of the 50 ms periods, so a second, late event from the same burst would be
    // seen. The change after it must count as a new event.
    QTest::qWait(120);
    EXPECT_EQ(spy.count(), 1);
    source.change();
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(spy.count(), 2);
}
