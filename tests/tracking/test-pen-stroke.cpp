// From spots to the X pointer: the virtual projector's pen draws on the
// screen, its spot stream goes through the pen tracker and pointer output to
// XTest on a private Xvfb, and the root pointer and a client window's button
// events are read back. The calibration is fitted from the projector's ground
// truth, so no capture is needed.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Qt's and our headers first: Xlib's macros (Status, Bool, None) break them.
#include "pen-sim-frames.h"
#include "pointer-output.h"
#include "pointer-platform.h"
#include "test-tempdir.h"
#include "test-xvfb.h"
#include "tracking-pen-seam.h"

#include <X11/Xlib.h>

using namespace slate;

namespace {

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
// Pointer to the true path, once the smoothing has filled its history
// (measured: 2.3 px at worst, 0.7 px on average).
constexpr double kPathTolerancePx = 3.0;
constexpr double kMeanPathTolerancePx = 1.2;
constexpr int kSettleSteps = 12;

// A window over the whole screen that counts the button events it gets.
class ButtonWindow {
public:
    explicit ButtonWindow(const std::string& strDisplay) : m_pDisplay(XOpenDisplay(strDisplay.c_str()))
    {
        if (!m_pDisplay)
            return;
        m_window = XCreateSimpleWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), 0, 0, kScreenW,
                                       kScreenH, 0, 0, 0);
        XSelectInput(m_pDisplay, m_window, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        XMapWindow(m_pDisplay, m_window);
        XEvent event;
        do
            XNextEvent(m_pDisplay, &event);
        while (event.type != MapNotify);
    }
    ~ButtonWindow()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    bool ok() const { return m_pDisplay != nullptr; }

    QPoint pointer()
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_pDisplay, DefaultRootWindow(m_pDisplay), &root, &child, &x, &y, &wx, &wy,
                      &mask);
        return {x, y};
    }

    // "press 1" / "release 3" in the order they came, since the last call.
    std::vector<std::string> takeButtons()
    {
        XSync(m_pDisplay, False);
        std::vector<std::string> out;
        while (XPending(m_pDisplay)) {
            XEvent event;
            XNextEvent(m_pDisplay, &event);
            if (event.type == ButtonPress || event.type == ButtonRelease)
                out.push_back(std::string(event.type == ButtonPress ? "press " : "release ") +
                              std::to_string(event.xbutton.button));
        }
        return out;
    }

private:
    ::Display* m_pDisplay = nullptr;
    Window m_window = 0;
};

double distanceToPath(const QPoint& p, const std::vector<QPointF>& path)
{
    double dBest = 1e9;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const QPointF a = path[i - 1];
        const QPointF ab = path[i] - a;
        const QPointF ap = QPointF(p) - a;
        const double dLen2 = QPointF::dotProduct(ab, ab);
        const double t = dLen2 > 0 ? std::clamp(QPointF::dotProduct(ap, ab) / dLen2, 0.0, 1.0) : 0.0;
        const QPointF d = ap - t * ab;
        dBest = std::min(dBest, std::hypot(d.x(), d.y()));
    }
    return dBest;
}

struct PenStroke : ::testing::Test {
    test::Xvfb xvfb{std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24"};
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    CalibrationContext calibration{config};
    sim::test::SimRig rig{test::realisticScenario()};
    FT_HANDLE hDevice = rig.open();
    std::unique_ptr<PointerPlatform> pPlatform;
    std::unique_ptr<PointerOutput> pOutput;
    std::unique_ptr<PenSpotSeam> pSeam;
    std::unique_ptr<ButtonWindow> pWindow;

    void SetUp() override
    {
        if (xvfb.display().empty())
            GTEST_SKIP() << "Xvfb is not available";
        config.setCount(1);
        // As a manual calibration with this pen records it: where the pen
        // touching each target appears. Calibrating from the targets on the
        // surface (projected dots) leaves the pen's parallax in every point.
        test::calibrateFromGroundTruth(calibration, rig.module().optics(), 0,
                                       rig.module().scenario().effects.dPenHeightMm);
        pPlatform = std::make_unique<PointerPlatform>(xvfb.display());
        pOutput = std::make_unique<PointerOutput>(pPlatform->backends());
        const QRect screen(0, 0, kScreenW, kScreenH);
        pOutput->setScreens(std::span<const QRect>(&screen, 1));
        pOutput->setScreenSize(kScreenW, kScreenH);
        pSeam = std::make_unique<PenSpotSeam>(calibration, *pOutput, [] { return DispatchContext{}; });
        pWindow = std::make_unique<ButtonWindow>(xvfb.display());
        ASSERT_TRUE(pWindow->ok());
        test::startPenStream(rig, hDevice);
    }

    // nFrames whole frames through the seam, each dispatched as the worker
    // does with one camera.
    void frames(int nFrames)
    {
        test::streamFrames(rig, hDevice, nFrames, [this](std::uint8_t b) {
            bool bReady = false;
            pSeam->trackByte(b, 0, &bReady);
            if (bReady)
                pSeam->dispatchTouchSlots(1);
            return bReady;
        });
    }
    void penAt(double x, double y) { rig.projector().scene().spotDown(sim::SpotKind::Pen, 1, x, y); }
    void penUp() { rig.projector().scene().spotUp(sim::SpotKind::Pen, 1); }
};

}  // namespace

TEST_F(PenStroke, PointerFollowsTheStrokeAndTheButtonGoesDownAndUpOnce)
{
    // A wave across the screen, 4 px a frame. Two frames a step: the frame
    // in flight when the pen moves still shows it where it was.
    std::vector<QPointF> path;
    double dWorst = 0.0;
    double dSum = 0.0;
    int nMeasured = 0;
    int nOutputSteps = 0;
    for (double x = 300; x <= 1600; x += 8) {
        const QPointF p(x, 540 + 200 * std::sin(x / 250.0));
        path.push_back(p);
        penAt(p.x(), p.y());
        frames(2);
        if (pOutput->pointState(0) == PointState::Up)
            continue;
        if (++nOutputSteps <= kSettleSteps)
            continue;
        const QPoint pointer = pWindow->pointer();
        const double d = distanceToPath(pointer, path);
        dWorst = std::max(dWorst, d);
        dSum += d;
        ++nMeasured;
        EXPECT_LT(d, kPathTolerancePx) << "pen at " << p.x() << "," << p.y() << ", pointer at "
                                       << pointer.x() << "," << pointer.y();
    }
    EXPECT_GT(nOutputSteps, 100);
    EXPECT_LT(dSum / nMeasured, kMeanPathTolerancePx);
    penUp();
    frames(4);
    EXPECT_EQ(pWindow->takeButtons(), (std::vector<std::string>{"press 1", "release 1"}));
    RecordProperty("worst_path_distance_px", std::to_string(dWorst));
    RecordProperty("mean_path_distance_px", std::to_string(dSum / nMeasured));
}

TEST_F(PenStroke, TapGivesOneClick)
{
    penAt(700, 400);
    frames(6);
    penUp();
    frames(40);
    EXPECT_EQ(pWindow->takeButtons(), (std::vector<std::string>{"press 1", "release 1"}));
    const QPoint pointer = pWindow->pointer();
    EXPECT_LT(std::hypot(pointer.x() - 700.0, pointer.y() - 400.0), kPathTolerancePx);
}

TEST_F(PenStroke, HoldGivesOneRightClick)
{
    penAt(1300, 700);
    frames(120);
    EXPECT_EQ(pWindow->takeButtons(),
              (std::vector<std::string>{"press 1", "release 1", "press 3", "release 3"}));
    penUp();
    frames(10);
    EXPECT_EQ(pWindow->takeButtons(), std::vector<std::string>{});
}
