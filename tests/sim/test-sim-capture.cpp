// The module sees what the X display shows, captured on its own thread.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim-capture.h"
#include "test-sim-helpers.h"

extern char** environ;

namespace slate::sim {
namespace {

// A private X server for the test, on a display number it picks itself.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string strFd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", strFd.c_str(), "-screen", "0", "1280x800x24",
                              "-nolisten", "tcp", nullptr};
        if (::posix_spawnp(&m_nPid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            m_nPid = -1;
        ::close(fds[1]);
        std::string strNumber;
        pollfd pfd{fds[0], POLLIN, 0};
        char c = 0;
        while (m_nPid > 0 && ::poll(&pfd, 1, 5000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            strNumber.push_back(c);
        ::close(fds[0]);
        if (!strNumber.empty())
            m_strDisplay = ":" + strNumber;
    }
    ~Xvfb()
    {
        if (m_nPid > 0) {
            ::kill(m_nPid, SIGTERM);
            ::waitpid(m_nPid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_strDisplay; }

private:
    pid_t m_nPid = -1;
    std::string m_strDisplay;
};

TEST(SimCapture, ModuleSeesTheDisplaysPicture)
{
    Xvfb server;
    if (server.display().empty())
        GTEST_SKIP() << "no Xvfb";
    ::Display* pDisplay = XOpenDisplay(server.display().c_str());
    ASSERT_NE(pDisplay, nullptr);
    // Left half white, right half black.
    const Window root = DefaultRootWindow(pDisplay);
    GC gc = XCreateGC(pDisplay, root, 0, nullptr);
    XSetForeground(pDisplay, gc, BlackPixel(pDisplay, DefaultScreen(pDisplay)));
    XFillRectangle(pDisplay, root, gc, 0, 0, 1280, 800);
    XSetForeground(pDisplay, gc, WhitePixel(pDisplay, DefaultScreen(pDisplay)));
    XFillRectangle(pDisplay, root, gc, 0, 0, 640, 800);
    XSync(pDisplay, False);

    Scenario scenario = test::quietScenario();
    scenario.modules[0].monitor = {0, 0, 1280, 800};
    scenario.modules[0].bMonitorGiven = true;
    test::SimRig rig(scenario);
    {
        ScreenCapture capture({&rig.module()}, server.display());
        ASSERT_TRUE(capture.captureOnce());
        EXPECT_GE(capture.captureCount(), 1u);
    }
    XFreeGC(pDisplay, gc);
    XCloseDisplay(pDisplay);

    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    const auto frames = test::splitGreyFrames(rig.readFor(handle, 60));
    ASSERT_FALSE(frames.empty());
    auto levelAt = [&](double dX, double dY) {
        double dCx = 0.0;
        double dCy = 0.0;
        rig.module().optics().cameraFromScreen(dX, dY, dCx, dCy);
        return int(frames.back()[static_cast<std::size_t>(std::lround(dCy) * 640 + std::lround(dCx))]);
    };
    EXPECT_GT(levelAt(300, 400), 120);
    EXPECT_LT(levelAt(1000, 400), 50);
}

TEST(SimCapture, WithoutADisplayCaptureFailsQuietly)
{
    test::SimRig rig;
    ScreenCapture capture({&rig.module()}, ":98765");
    EXPECT_FALSE(capture.captureOnce());
}

}  // namespace
}  // namespace slate::sim
