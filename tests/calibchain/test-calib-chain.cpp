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
#include "test-calib-texts.h"

using namespace slate;

namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;
constexpr double kPixelCentre = 0.5;

using StubTexts = test::StubCalibTexts;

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
    test::FakeScreens screens{{QRect(0, 0, kScreenW, kScreenH)}};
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
    // bEmitter: against the point a pen touches, its emitter in front.
    Errors mappingErrors(bool bEmitter = false)
    {
        std::vector<double> errors;
        const sim::Optics& optics = pSim->module(0).optics();
        for (int r = 0; r < 12; ++r) {
            for (int c = 0; c < 20; ++c) {
                const double X = (c + 0.5) * kScreenW / 20.0;
                const double Y = (r + 0.5) * kScreenH / 12.0;
                double dCamX = 0.0;
                double dCamY = 0.0;
                if (bEmitter)
                    optics.cameraFromEmitter(X, Y, pSim->module(0).scenario().effects.dPenHeightMm, dCamX, dCamY);
                else
                    optics.cameraFromScreen(X, Y, dCamX, dCamY);
                double dMappedX = 0.0;
                double dMappedY = 0.0;
                mapCameraToScreen(pCtl->calibration(), dCamX, dCamY, 0, dMappedX, dMappedY);
                // The pointer's pixel, whose centre lies half a pixel further.
                if (bEmitter)
                    errors.push_back(std::hypot(dMappedX + kPixelCentre - X, dMappedY + kPixelCentre - Y));
                else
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
    // The mapping now goes through the pen emitter's plane: judged where the
    // pen touches.
    const ChainRig::Errors e = rig.mappingErrors(true);
    std::cout << "automatic: error against the touched point mean " << e.dMean << " p95 " << e.dP95 << " max "
              << e.dMax << " px" << std::endl;
    EXPECT_LT(e.dMean, 3.0);
    EXPECT_LT(e.dP95, 4.5);
}

// One manual calibration as a person does it: one press of about a second
// on every target the window shows, then lift. The hand aims within a
// millimetre or so and trembles while it holds.
struct ManualRun {
    int nTargets = 0;
    int nPresses = 0;
    int nFirstPress = 0;  // targets taken with their first press
    bool bTracking = false;
    ChainRig::Errors errors;
};

// The lens and mounting as the installer tells the program.
ManualRun runManualCalibration(ChainRig& rig, int nLensSelect, unsigned nSeed, int nMaxPresses)
{
    ManualRun run;
    rig.pCtl->controlEvent(ControlEvent::StartUp, 0);
    // After the connection, which reads the module's flags.
    rig.pConfig->setLensSelect(nLensSelect);
    const sim::Mount eMount = rig.pSim->module(0).scenario().eMount;
    rig.pConfig->setCheckCeiling(eMount == sim::Mount::Ceiling || eMount == sim::Mount::CeilingRear);
    rig.pConfig->setCheckRear(eMount == sim::Mount::Rear || eMount == sim::Mount::CeilingRear);
    rig.pCtl->requestManualCalibration();
    if (!rig.waitFor([&] { return rig.pCtl->state() == WorkerState::ManualCapture; }, 8000))
        return run;
    std::mt19937 rng(nSeed);
    std::normal_distribution<double> aim(0.0, 0.7);
    std::normal_distribution<double> tremble(0.0, 0.3);
    sim::Scene& scene = rig.pSim->projector().scene();
    const QPoint origin = rig.pDlg->deviceGeometry().topLeft();
    while (rig.pCtl->state() == WorkerState::ManualCapture) {
        QPointF target;
        const int nIndex = rig.pDlg->pointIndex();
        if (!rig.pDlg->currentTarget(target))
            break;
        bool bTaken = false;
        for (int nTry = 0; nTry < nMaxPresses && !bTaken; ++nTry) {
            // The projector's coordinates are continuous: pixel i spans [i, i + 1).
            const double dX = origin.x() + target.x() + kPixelCentre + aim(rng);
            const double dY = origin.y() + target.y() + kPixelCentre + aim(rng);
            scene.spotDown(sim::SpotKind::Pen, 1, dX, dY);
            ++run.nPresses;
            bTaken = rig.waitFor(
                [&] { return rig.pDlg->pointIndex() != nIndex || rig.pCtl->state() != WorkerState::ManualCapture; },
                1000, [&] { scene.spotMove(sim::SpotKind::Pen, 1, dX + tremble(rng), dY + tremble(rng)); });
            scene.spotUp(sim::SpotKind::Pen, 1);
            // Frames without the pen must come through before the next target counts.
            rig.waitFor([] { return false; }, 150);
            run.nFirstPress += bTaken && nTry == 0;
        }
        if (!bTaken)
            break;
        ++run.nTargets;
    }
    run.bTracking = rig.waitFor([&] { return rig.pCtl->state() == WorkerState::Tracking; }, 8000);
    if (run.bTracking)
        run.errors = rig.mappingErrors(true);
    return run;
}

struct ManualCase {
    const char* pName;
    int nLensSelect;
    const char* pInstallation;  // scenario keys of module 0
};

class ManualCalibrationChain : public CalibrationChain, public ::testing::WithParamInterface<ManualCase> {};

// Every effect of the projector on; the pen blooms as a real one does at
// the capture's sensor settings.
TEST_P(ManualCalibrationChain, OnePressTakesEveryTargetTheWindowShows)
{
    const ManualCase& c = GetParam();
    ChainRig rig(c.pInstallation);
    const int nTargets = c.nLensSelect == 0 ? 9 : 16;
    const ManualRun run = runManualCalibration(rig, c.nLensSelect, 3, 3);
    std::cout << "manual " << c.pName << ": " << run.nPresses << " presses for " << run.nTargets
              << " targets; error against the touched point mean " << run.errors.dMean << " p95 "
              << run.errors.dP95 << " max " << run.errors.dMax << " px" << std::endl;
    EXPECT_EQ(run.nTargets, nTargets);
    EXPECT_EQ(run.nFirstPress, nTargets) << "one press per target";
    ASSERT_TRUE(run.bTracking);
    EXPECT_EQ(rig.pConfig->calibAction(), 2);
    EXPECT_EQ(rig.pConfig->cornerCount(0), nTargets);
    if (c.nLensSelect == 0) {
        // The nine-point model interpolates between its targets and reaches
        // past them to the screen's edges: measured 1.6 and 2.6 px mean, p95
        // 2.7 and 4.4 (2.4 to 3.9 mean while its lens correction cut points
        // to whole camera pixels).
        EXPECT_LT(run.errors.dMean, 3.2);
        EXPECT_LT(run.errors.dP95, 5.5);
    } else {
        EXPECT_TRUE(rig.pCtl->calibration().fitted());
        // Measured 0.45 mean on the floor, 1.25 under the ceiling; p95 1 to 1.8.
        EXPECT_LT(run.errors.dMean, 2.0);
        EXPECT_LT(run.errors.dP95, 3.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installations, ManualCalibrationChain,
    ::testing::Values(ManualCase{"NinePointsLens0Floor", 0, "LensType = 0\nSetupSeed = 3\n"},
                      ManualCase{"NinePointsLens0Rear", 0, "LensType = 0\nSetupSeed = 8\nMount = rear\n"},
                      ManualCase{"SixteenPointsLens1Ceiling", 1, "LensType = 1\nSetupSeed = 4\nMount = ceiling\n"},
                      ManualCase{"SixteenPointsLens2Steep", 1, kWidePose}),
    [](const auto& info) { return std::string(info.param.pName); });

// One press per target and the error against the touched point over
// generated installations: lens types in turn from lensTypes, every mounting.
void manualFigure(const std::vector<int>& lensTypes, int nInstallations, unsigned nSetupSeed)
{
    static const char* const kMounts[] = {"floor", "ceiling", "rear", "ceiling-rear"};
    int nTargets = 0;
    int nFirst = 0;
    double dSumMean = 0.0;
    for (int i = 0; i < nInstallations; ++i) {
        const int nLens = lensTypes[std::size_t(i) % lensTypes.size()];
        const char* pMount = kMounts[(i / lensTypes.size()) % 4];
        const std::string strKeys = "LensType = " + std::to_string(nLens) + "\nSetupSeed = "
            + std::to_string(nSetupSeed + unsigned(i)) + "\nMount = " + pMount + "\n";
        ChainRig rig(strKeys);
        const ManualRun run = runManualCalibration(rig, nLens == 0 ? 0 : 1, 10 + i, 3);
        std::cout << "installation " << i << " lens " << nLens << " " << pMount << ": " << run.nFirstPress << "/"
                  << run.nTargets << " first press, " << run.nPresses << " presses, mean " << run.errors.dMean
                  << " p95 " << run.errors.dP95 << " px" << (run.bTracking ? "" : " NOT TRACKING") << std::endl;
        nTargets += nLens == 0 ? 9 : 16;
        nFirst += run.nFirstPress;
        dSumMean += run.errors.dMean;
    }
    std::cout << "manual figure: " << nInstallations << " installations, one press on " << nFirst << " of "
              << nTargets << " targets, mean of the means " << dSumMean / nInstallations << " px" << std::endl;
}

// The figures over many installations (minutes): run with
// --gtest_also_run_disabled_tests --gtest_filter='*ManualFigure*'.
TEST_F(CalibrationChain, DISABLED_ManualFigureOverGeneratedInstallations)
{
    manualFigure({0, 1, 2}, 24, 100);
}

// The nine-point model alone (lens 0, its manual layout).
TEST_F(CalibrationChain, DISABLED_ManualFigureNinePointOverGeneratedInstallations)
{
    manualFigure({0}, 20, 200);
}

}  // namespace
