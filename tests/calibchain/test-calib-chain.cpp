// The calibration chains end to end: the controller with the real handlers
// and the real calibration window on a private X server, the virtual
// projector looking at that server. The automatic calibration finds the
// window's dot pattern; in the manual one a hand holds the projector's pen
// on each target the window shows.

#include <cmath>
#include <iostream>
#include <memory>
#include <random>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "calibration-window-surface.h"
#include "calibration-window.h"
#include "calibration-mapping.h"
#include "controller-doubles.h"
#include "recording-notifier.h"
#include "settings-config-store.h"
#include "sim-d2xx-table.h"
#include "sim-scenario.h"
#include "test-event-wait.h"
#include "test-tempdir.h"
#include "test-xvfb.h"
#include "tracking-controller.h"

using namespace slate;

namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;

class StubTexts final : public CalibTexts {
public:
    QString calibText(int k) const override { return k == 0 ? "Touch the target" : "Esc ends"; }
    bool isRightToLeft() const override { return false; }
};

// One module on the whole X screen.
std::string chainScenario(const std::string& strPose)
{
    return "[VirtualProjector]\nCapture = 1\n[Module0]\nSerial = CHAIN0001\nMonitor = 0, 0, 1280, 800\n" +
           strPose;
}
// A steeper view than the default: the screen about 480 x 185 camera pixels.
const char* const kWidePose =
    "TopLeft = 110, 20\nTopRight = 540, 24\nBottomRight = 568, 205\nBottomLeft = 84, 200\n";

struct ChainRig {
    test::TempFolder folder;
    std::unique_ptr<test::SimD2xxTable> pSim;
    std::unique_ptr<ConfigStore> pConfig;
    StubTexts calibTexts;
    CalibrationWindow* pDlg = nullptr;  // owned by the controller's window adapter
    test::MapTexts texts;
    test::RecordingUi ui;
    test::RecordingPointer pointer;
    test::RecordingSpotSeam spots;
    test::LogSleeper sleeper;
    test::FixedScreens screens{{QRect(0, 0, kScreenW, kScreenH)}};
    test::RecordingNotifier notifier;
    std::unique_ptr<TrackingController> pCtl;

    explicit ChainRig(const std::string& strPose)
    {
        std::vector<std::string> warnings;
        pSim = std::make_unique<test::SimD2xxTable>(sim::parseScenario(chainScenario(strPose), warnings),
                                                    (folder.path() + "/vp-state").toStdString(), true);
        pConfig = std::make_unique<ConfigStore>(Edition::HALVARD, folder.path());
        pConfig->setCheckCeiling(false);
        pConfig->setCheckRear(false);
        auto pOwnedDlg = std::make_unique<CalibrationWindow>(nullptr, pConfig.get(), &calibTexts, &screens);
        pDlg = pOwnedDlg.get();
        ControllerParts parts;
        parts.pLoader = pSim->loader();
        parts.pNotifier = &notifier;
        parts.pSleeper = &sleeper;
        parts.pScreens = &screens;
        parts.pUi = &ui;
        parts.pPointer = &pointer;
        parts.pSpotFrames = &spots;
        parts.pCalibWindow = std::make_unique<CalibrationWindowSurface>(std::move(pOwnedDlg));
        pCtl = std::make_unique<TrackingController>(pConfig.get(), &texts, std::move(parts));
    }
    ~ChainRig()
    {
        pCtl.reset();
        pDlg = nullptr;
    }

    bool waitFor(const std::function<bool()>& fnDone, int nTimeoutMs, const std::function<void()>& fnEach = {})
    {
        return test::serveEventsUntil(fnDone, nTimeoutMs, fnEach);
    }

    // Mapping error of the calibration against the projector's optics over
    // a 20 x 12 grid of the screen.
    struct Errors {
        double dMean = 0.0;
        double dP95 = 0.0;
        double dMax = 0.0;
    };
    Errors mappingErrors()
    {
        std::vector<double> errors;
        const sim::Optics& optics = pSim->module(0).optics();
        for (int r = 0; r < 12; ++r) {
            for (int c = 0; c < 20; ++c) {
                const double X = (c + 0.5) * kScreenW / 20.0;
                const double Y = (r + 0.5) * kScreenH / 12.0;
                double dCamX = 0.0;
                double dCamY = 0.0;
                optics.cameraFromScreen(X, Y, dCamX, dCamY);
                double dMappedX = 0.0;
                double dMappedY = 0.0;
                mapCameraToScreen(pCtl->calibration(), dCamX, dCamY, 0, dMappedX, dMappedY);
                errors.push_back(std::hypot(dMappedX - X, dMappedY - Y));
            }
        }
        std::sort(errors.begin(), errors.end());
        Errors e;
        for (double d : errors)
            e.dMean += d / errors.size();
        e.dP95 = errors[std::size_t(0.95 * (errors.size() - 1))];
        e.dMax = errors.back();
        return e;
    }
};

struct CalibrationChain : ::testing::Test {
    void SetUp() override
    {
        if (test::privateDisplay().empty())
            GTEST_SKIP() << "no Xvfb";
    }
};

// The projector as it comes: its realistic default pose and effects.
TEST_F(CalibrationChain, AutomaticCalibrationFindsTheWindowsPatternAndTracks)
{
    ChainRig rig("");
    rig.pCtl->controlEvent(ControlEvent::StartUp, 0);
    ASSERT_TRUE(rig.pCtl->needCalibration());
    QElapsedTimer timer;
    timer.start();
    rig.pCtl->requestAutoCalibration();
    ASSERT_TRUE(rig.waitFor([&] { return rig.pCtl->state() == WorkerState::Tracking || !rig.ui.boxes().empty(); }, 18000));
    ASSERT_EQ(rig.pCtl->state(), WorkerState::Tracking) << "ended in a message box";
    std::cout << "event 10 to tracking: " << timer.elapsed() << " ms" << std::endl;
    EXPECT_EQ(rig.pConfig->calibAction(), 3);
    EXPECT_TRUE(rig.pCtl->calibration().fitted());
    EXPECT_FALSE(rig.pDlg->isVisible());
    const ChainRig::Errors e = rig.mappingErrors();
    std::cout << "automatic: mapping error mean " << e.dMean << " p95 " << e.dP95 << " max " << e.dMax
              << " px" << std::endl;
    // Measured 2.09 mean, 3.25 p95, 3.58 max.
    EXPECT_LT(e.dMean, 3.0);
    EXPECT_LT(e.dP95, 4.5);
}

// With the projector's realistic effects the pen comes out 2 to 3 camera
// pixels wide at the far targets, below the 5-pixel area the capture needs,
// so the chain runs on the ideal projector.
TEST_F(CalibrationChain, ManualCalibrationWithThePenOnEveryTargetTheWindowShows)
{
    ChainRig rig(std::string(kWidePose) + "Ideal = 1\nNoise = 1.5\n");
    rig.pCtl->controlEvent(ControlEvent::StartUp, 0);
    // After the connection, which reads the module's flags: sixteen targets.
    rig.pConfig->setLensSelect(1);
    rig.pCtl->requestManualCalibration();
    ASSERT_TRUE(rig.waitFor([&] { return rig.pCtl->state() == WorkerState::ManualCapture; }, 8000));

    // A hand: aims within a pixel or two and trembles while it holds. The
    // projector's pen is a spot of about 4 to 5 camera pixels, and the
    // capture takes only spots wider than 4; where the spot comes out 4 x 4
    // the user sees nothing happen and presses again a little elsewhere.
    std::mt19937 rng(3);
    std::normal_distribution<double> aim(0.0, 1.5);
    std::normal_distribution<double> tremble(0.0, 0.3);
    sim::Scene& scene = rig.pSim->projector().scene();
    const QPoint origin = rig.pDlg->deviceGeometry().topLeft();
    const auto lift = [&] {
        scene.spotUp(sim::SpotKind::Pen, 1);
        // Long enough for frames without the pen to come through even when
        // the reader lags and the driver drops some.
        rig.waitFor([] { return false; }, 200);
    };
    int nTouched = 0;
    int nPresses = 0;
    while (rig.pCtl->state() == WorkerState::ManualCapture) {
        QPointF target;
        const int nIndex = rig.pDlg->pointIndex();
        if (!rig.pDlg->currentTarget(target))
            break;
        bool bTaken = false;
        for (int nTry = 0; nTry < 12 && !bTaken; ++nTry) {
            const double dX = origin.x() + target.x() + aim(rng);
            const double dY = origin.y() + target.y() + aim(rng);
            scene.spotDown(sim::SpotKind::Pen, 1, dX, dY);
            ++nPresses;
            bTaken = rig.waitFor(
                [&] { return rig.pDlg->pointIndex() != nIndex || rig.pCtl->state() != WorkerState::ManualCapture; },
                500, [&] { scene.spotMove(sim::SpotKind::Pen, 1, dX + tremble(rng), dY + tremble(rng)); });
            lift();
        }
        ASSERT_TRUE(bTaken) << "target " << nIndex;
        ++nTouched;
    }
    std::cout << "manual: " << nPresses << " presses for " << nTouched << " targets" << std::endl;
    EXPECT_EQ(nTouched, 16);
    ASSERT_TRUE(rig.waitFor([&] { return rig.pCtl->state() == WorkerState::Tracking; }, 8000));
    EXPECT_EQ(rig.pConfig->calibAction(), 2);
    EXPECT_EQ(rig.pConfig->cornerCount(0), 16);
    EXPECT_TRUE(rig.pCtl->calibration().fitted());
    const ChainRig::Errors e = rig.mappingErrors();
    std::cout << "manual: mapping error mean " << e.dMean << " p95 " << e.dP95 << " max " << e.dMax
              << " px" << std::endl;
    // Measured 2.4-2.6 mean, p95 3.5-5.4: the hand's aim is most of it (the
    // worst point, at a corner, varies from 4 to 13 px between runs).
    EXPECT_LT(e.dMean, 4.0);
    EXPECT_LT(e.dP95, 8.0);
}

}  // namespace
