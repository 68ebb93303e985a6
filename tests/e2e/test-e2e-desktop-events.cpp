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
    explicit PrivateSystemBus(const Home& home)
    {
        const std::string strSocket = home.path("run/system_bus");
        const std::string strConfig = home.path("system-bus.conf");
        writeFile(strConfig, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>system</type>\n  <listen>unix:path=" +
                                 strSocket +
                                 "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
                                 "</busconfig>\n");
        Process::Options options;
        options.env = baseEnv({});
        options.strOutput = home.path("system-bus.log");
        m_daemon = Process({"dbus-daemon", "--config-file=" + strConfig, "--nofork", "--nopidfile"}, options);
        if (waitUntil([&] { return ::access(strSocket.c_str(), F_OK) == 0; }, 5000, 10))
            m_strAddress = "unix:path=" + strSocket;
    }
    const std::string& address() const { return m_strAddress; }
    bool send(const std::string& strWhat) const
    {
        return run({SLATE_E2E_LOGIND, strWhat}, baseEnv({"DBUS_SYSTEM_BUS_ADDRESS=" + m_strAddress})).nExit == 0;
    }

private:
    Process m_daemon;
    std::string m_strAddress;
};

bool penNear(Rig& rig, int nX, int nY)
{
    int nPx = 0, nPy = 0;
    const bool bOk = penPoint(rig, nX, nY, nPx, nPy) && std::abs(nPx - nX) < 25 && std::abs(nPy - nY) < 25;
    waitUntil([&] { return rig.desk().buttons() == 0; }, 500, 4);
    return bOk;
}

}  // namespace

TEST(DesktopEvents, SuspendStopsTheModuleResumeTracksAgain)
{
    if (!haveStoredCalibration())
        GTEST_SKIP() << "no stored calibration: the first-start scenario did not pass";
    Rig rig(Desktop::xvfb(1280, 800), scenario(Home::wideModule(0)));
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    useStoredCalibration(rig);
    PrivateSystemBus bus(rig.home);
    ASSERT_FALSE(bus.address().empty()) << readFile(rig.home.path("system-bus.log"));
    rig.home.strSystemBus = bus.address();
    rig.program.start();
    ASSERT_TRUE(rig.program.waitTracking(20000)) << rig.program.log().tail(20);
    EXPECT_FALSE(rig.program.log().contains("no system bus"));

    ASSERT_TRUE(bus.send("suspend"));
    ASSERT_TRUE(rig.program.waitLog("-> event 3 ->", 5000)) << rig.program.log().tail(10);
    EXPECT_TRUE(waitUntil([&] { return rig.vp().status(0, "stream") == "off"; }, 3000, 20))
        << "the module still streams while the computer sleeps";

    ASSERT_TRUE(bus.send("resume"));
    const auto resumed = Clock::now();
    ASSERT_TRUE(rig.program.waitLog("-> event 4 ->", 5000)) << rig.program.log().tail(10);
    ASSERT_TRUE(rig.program.waitTracking(10000)) << rig.program.log().tail(20);
    printFigure("resume: to tracking", msSince(resumed) / 1000.0, "s");
    EXPECT_TRUE(penNear(rig, 640, 400));
    EXPECT_TRUE(rig.desk().windows(wizard::kTitle).empty());
}

TEST(DesktopEvents, ADisplayChangeThroughRandRKeepsTracking)
{
    if (!haveStoredCalibration())
        GTEST_SKIP() << "no stored calibration: the first-start scenario did not pass";
    Rig rig(Desktop::monitors({"1280x800"}), scenario(Home::wideModule(0)));
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    useStoredCalibration(rig);
    rig.program.start();
    ASSERT_TRUE(rig.program.waitTracking(20000)) << rig.program.log().tail(20);
    ASSERT_TRUE(penNear(rig, 640, 400));

    // Another mode and back, as a teacher's laptop does with a projector.
    for (const char* pMode : {"1024x768", "1280x800_slate"}) {
        SCOPED_TRACE(pMode);
        rig.program.log().skipToEnd();
        ASSERT_EQ(rig.desk().tool({"xrandr", "--output", "DUMMY0", "--mode", pMode}).nExit, 0);
        ASSERT_TRUE(rig.program.waitLog("-> event 5 ->", 10000)) << rig.program.log().tail(10);
        ASSERT_TRUE(rig.program.running());
    }
    ASSERT_TRUE(waitUntil([&] { return penNear(rig, 640, 400); }, 10000, 200))
        << "no tracking after the display change\n" << rig.program.log().tail(20);
    ASSERT_TRUE(rig.program.running());
}
