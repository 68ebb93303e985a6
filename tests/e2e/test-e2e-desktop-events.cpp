// What the desktop tells the program: sleep and wake-up from logind on the
// system bus (a private bus with a stand-in for logind), and a display
// change made with RandR on a server with real monitors.

#include <gtest/gtest.h>

#include <unistd.h>

#include "e2e-steps.h"

using namespace slate::e2e;

namespace {

// A system bus of the test's own, open to every connection of its user.
class PrivateSystemBus {
public:
    // Writes a bus configuration, starts the daemon on it and waits for its first line of output.
    // A failure on the way throws nothing: the address just stays empty, so a test has to check
    // address() before it uses the bus.
    explicit PrivateSystemBus(const Home& home)
    {
        const std::string strSocket = home.path("run/system_bus");
        const std::string strConfig = home.path("system-bus.conf");
        // A bus of type system refuses name ownership and method calls unless a policy allows
        // them, so the default policy here opens both.
        writeFile(strConfig, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>system</type>\n  <listen>unix:path=" +
                                 strSocket +
                                 "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
                                 "</busconfig>\n");
        // The daemon prints its address once it accepts connections.
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        Process::Options options;
        options.env = baseEnv({});
        options.strOutput = home.path("system-bus.log");
        // The pipe's write end is handed over as the descriptor that --print-address=3 names.
        options.nFd3 = fds[1];
        m_daemon = Process({"dbus-daemon", "--config-file=" + strConfig, "--nofork", "--nopidfile", "--print-address=3"},
                           options);
        ::close(fds[1]);
        // The line counts only as the sign of readiness; the stored address is built from the
        // socket path. With our own write end closed first, the pipe reaches its end if the daemon
        // dies early.
        if (!readLine(fds[0], 5000).empty())
            m_strAddress = "unix:path=" + strSocket;
        ::close(fds[0]);
    }
    const std::string& address() const { return m_strAddress; }
    // Empty when sent, else what went wrong.
    std::string send(const std::string& strWhat) const
    {
        // The helper finds this bus through its environment alone, so the machine's real system
        // bus stays out of the test.
        const RunResult result =
            run({SLATE_E2E_LOGIND, strWhat}, baseEnv({"DBUS_SYSTEM_BUS_ADDRESS=" + m_strAddress}), 10000);
        return result.nExit == 0 ? std::string() : "exit " + std::to_string(result.nExit) + ": " + result.strOut;
    }

private:
    Process m_daemon;
    std::string m_strAddress;
};

}  // namespace

TEST(DesktopEvents, SuspendStopsTheModuleResumeTracksAgain)
{
    if (!haveStoredCalibration())
        GTEST_SKIP() << "no stored calibration: the first-start scenario did not pass";
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    PrivateSystemBus bus(rig.home);
    ASSERT_FALSE(bus.address().empty()) << readFile(rig.home.path("system-bus.log"));
    rig.home.strSystemBus = bus.address();
    rig.program.start();
    ASSERT_TRUE(rig.program.waitTracking(20000)) << rig.program.log().tail(20);
    EXPECT_FALSE(rig.program.log().contains("no system bus"));

    ASSERT_EQ(bus.send("suspend"), "");
    ASSERT_TRUE(rig.program.waitLog("-> event suspend ->", 5000)) << rig.program.log().tail(10);
    EXPECT_TRUE(waitUntil([&] { return rig.vp().status(0, "stream") == "off"; }, 3000, 20))
        << "the module still streams while the computer sleeps";

    ASSERT_EQ(bus.send("resume"), "");
    const auto resumed = Clock::now();
    ASSERT_TRUE(rig.program.waitLog("-> event resume ->", 5000)) << rig.program.log().tail(10);
    ASSERT_TRUE(rig.program.waitTracking(10000)) << rig.program.log().tail(20);
    printFigure("resume: to tracking", msSince(resumed) / 1000.0, "s");
    EXPECT_TRUE(penFollows(rig, 640, 400));
    EXPECT_TRUE(rig.desk().windows(wizard::kTitle).empty());
}

TEST(DesktopEvents, ADisplayChangeThroughRandRKeepsTracking)
{
    auto pRig = calibratedRig(Desktop::monitors({"1280x800"}));
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);
    ASSERT_TRUE(penFollows(rig, 640, 400));

    // Another mode and back, as a teacher's laptop does with a projector.
    for (const char* pMode : {"1024x768", "1280x800_slate"}) {
        SCOPED_TRACE(pMode);
        rig.program.log().skipToEnd();
        ASSERT_EQ(rig.desk().tool({"xrandr", "--output", "DUMMY0", "--mode", pMode}).nExit, 0);
        ASSERT_TRUE(rig.program.waitLog("-> event display change ->", 10000)) << rig.program.log().tail(10);
        ASSERT_TRUE(rig.program.running());
    }
    ASSERT_TRUE(waitUntil([&] { return penFollows(rig, 640, 400); }, 10000, 200))
        << "no tracking after the display change\n" << rig.program.log().tail(20);
    ASSERT_TRUE(rig.program.running());
}

// An output that loses its CRTC while another stays: said in the log.
TEST(DesktopEvents, ASecondOutputThatGoesIsLoggedAndTheProgramGoesOn)
{
    auto pRig = calibratedRig(Desktop::monitors({"1280x800", "1024x768"}));
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);
    rig.program.log().skipToEnd();
    ASSERT_EQ(rig.desk().tool({"xrandr", "--output", "DUMMY1", "--off"}).nExit, 0);
    EXPECT_TRUE(rig.program.waitLog("display: output DUMMY1", 10000)) << rig.program.log().tail(10);
    EXPECT_TRUE(rig.program.log().contains("is gone"));
    ASSERT_TRUE(rig.program.waitLog("-> event display change ->", 10000)) << rig.program.log().tail(10);
    EXPECT_TRUE(rig.program.running());
}

// The only output switched off: Qt reports nothing, the log still says it;
// switched on again, the pen moves the pointer as before.
TEST(DesktopEvents, TheOnlyOutputSwitchedOffIsLoggedAndTrackingGoesOnWhenItComesBack)
{
    auto pRig = calibratedRig(Desktop::monitors({"1280x800"}));
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);
    ASSERT_TRUE(penFollows(rig, 640, 400));
    rig.program.log().skipToEnd();
    ASSERT_EQ(rig.desk().tool({"xrandr", "--output", "DUMMY0", "--off"}).nExit, 0);
    EXPECT_TRUE(rig.program.waitLog("display: output DUMMY0 (1280x800 at 0,0) is gone; 0 output(s) now", 10000))
        << rig.program.log().tail(10);
    ASSERT_TRUE(rig.program.running());

    ASSERT_EQ(rig.desk().tool({"xrandr", "--output", "DUMMY0", "--mode", "1280x800_slate"}).nExit, 0);
    EXPECT_TRUE(rig.program.waitLog("display: output DUMMY0 (1280x800 at 0,0) came; 1 output(s) now", 10000))
        << rig.program.log().tail(10);
    ASSERT_TRUE(waitUntil([&] { return penFollows(rig, 640, 400); }, 10000, 200))
        << "no tracking after the output came back\n" << rig.program.log().tail(20);
    ASSERT_TRUE(rig.program.running());
}
