// Main of the X11 test binaries: a private Xvfb per process, then the Qt
// application on it. Listing the tests (discovery) needs no server.

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "x11-test-env.h"

namespace slate::test {

namespace {

// Stays empty when tests are only listed or no server came up; SLATE_REQUIRE_X11 skips on that.
std::string g_strDisplay;

bool trayOwned(const char* pDisplayName)
{
    Display* pDisplay = XOpenDisplay(pDisplayName);
    if (!pDisplay)
        return false;
    const Atom selection = XInternAtom(pDisplay, "_NET_SYSTEM_TRAY_S0", False);
    const bool bOwned = XGetSelectionOwner(pDisplay, selection) != 0;
    XCloseDisplay(pDisplay);
    return bOwned;
}

}  // namespace

const std::string& x11Display()
{
    return g_strDisplay;
}

ChildProcess startTrayHost()
{
    if (g_strDisplay.empty())
        return {};
    ChildProcess tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                       "--height", "24", "--SetDockType", "true"});
    QElapsedTimer timer;
    timer.start();
    while (tray.running() && !trayOwned(g_strDisplay.c_str()) && timer.elapsed() < 5000)
        QThread::msleep(20);
    if (!trayOwned(g_strDisplay.c_str()))
        tray.stop();
    return tray;
}

}  // namespace slate::test

int main(int argc, char** argv)
{
    bool bListing = false;
    // Looked up by hand because InitGoogleTest parses the flags only after the server is started.
    // Comparing 18 characters, the length of the flag, also matches "--gtest_list_tests=1".
    for (int i = 1; i < argc; ++i)
        bListing = bListing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    // Static, so it is destroyed after app, a local of main that uses the server.
    static slate::test::ChildProcess s_server;
    // The fallback lets QApplication start without a server; xcb replaces it once a display is
    // known.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!bListing) {
        int nFd = -1;
        s_server = slate::test::ChildProcess({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
                                              "tcp", "-noreset"},
                                             {}, &nFd);
        // Xvfb picks a free display number and writes it to this descriptor when it is ready, so
        // the read is also the wait for startup. A reply of 99 becomes ":99".
        const std::string strNumber = nFd >= 0 ? slate::test::readLine(nFd, 5000) : std::string();
        if (!strNumber.empty()) {
            slate::test::g_strDisplay = ":" + strNumber;
            setenv("DISPLAY", slate::test::g_strDisplay.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
    // No session bus: the tray takes the XEmbed path, the same on every machine.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Both environment variables must be set by now, since the constructor loads the platform
    // plugin and connects.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
