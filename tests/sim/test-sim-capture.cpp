// The module sees what the X display shows, captured on its own thread.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <X11/Xlib.h>

#include "sim-capture.h"
#include "test-sim-helpers.h"
#include "test-xvfb.h"

namespace slate::sim {
namespace {

using slate::test::Xvfb;

// A two-tone picture drawn on the X root window goes through ScreenCapture into the module, and
// the test reads it back as grey levels in a camera frame, at screen points mapped through the
// module's own optics.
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
    // Black must go first because it covers all 1280 columns; the white fill then claims columns 0
    // to 639.
    XSetForeground(pDisplay, gc, BlackPixel(pDisplay, DefaultScreen(pDisplay)));
    XFillRectangle(pDisplay, root, gc, 0, 0, 1280, 800);
    XSetForeground(pDisplay, gc, WhitePixel(pDisplay, DefaultScreen(pDisplay)));
    XFillRectangle(pDisplay, root, gc, 0, 0, 640, 800);
    // XSync waits until the server has processed the drawing, so a capture over another connection
    // finds the finished picture.
    XSync(pDisplay, False);

    Scenario scenario = test::quietScenario();
    scenario.modules[0].monitor = {0, 0, 1280, 800};
    scenario.modules[0].bMonitorGiven = true;
    test::SimRig rig(scenario);
    {
        ScreenCapture capture({&rig.module()}, server.display());
        ASSERT_TRUE(capture.captureOnce());
        // A lower bound, since the capture's own thread may add to the count.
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
        // Frames are 640 bytes a row, so camera point (10.4, 2.6) reads index 3 * 640 + 10 = 1930.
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
