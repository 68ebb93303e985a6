// The whole road from stored point pairs to screen pixels, against known
// camera models: layout, capture order, sort, fit, mapping.
#include <gtest/gtest.h>

#include <iostream>

#include "calib-ground-truth.h"
#include "calibration-mapping.h"
#include "calibration-points.h"
#include "sim-optics.h"
#include "test-tempdir.h"

using namespace slate;
using namespace slate::test;
using R = RadialCalib;

namespace {

// Limits for the rows whose camera is the virtual projector (default
// installation, exact points), the measured figures with a margin. Measured:
// sixteen-point on the wide lens mean 0.53, p95 1.07, max 2.65 px; nine-point
// on lens 0 mean 0.74, p95 1.43, max 7.30 px (3.09 mean while the lens
// correction cut points to whole camera pixels).
struct Tolerance {
    double dMean;
    double dMax;
};
constexpr Tolerance kSixteenPointOnTheVirtualProjector{0.8, 4.0};
constexpr Tolerance kNinePointOnTheVirtualProjector{1.0, 9.0};

// Capture noise in camera pixels, a fixed pattern so the figures repeat.
constexpr double kNoise[16][2] = {
    {0.21, -0.14}, {-0.25, 0.08}, {0.05, 0.24},  {-0.18, -0.22}, {0.24, 0.19},  {0.0, -0.25},
    {-0.09, 0.17}, {0.16, -0.07}, {-0.23, 0.02}, {0.12, 0.21},   {-0.04, -0.19}, {0.2, 0.11},
    {-0.15, -0.03}, {0.07, -0.24}, {-0.21, 0.15}, {0.25, 0.06}};

struct Case {
    const char* name;
    bool bCeiling;
    bool bRear;
    bool bNoise;
    // The camera is the virtual projector's optics (its lens of the suite's
    // lens type), not a model of the fit's own family.
    bool bVirtualProjector = false;
};

const Case kCases[] = {
    {"Desk", false, false, false},        {"Rear", false, true, false},
    {"Ceiling", true, false, false},      {"CeilingRear", true, true, false},
    {"DeskNoisy", false, false, true},    {"RearNoisy", false, true, true},
    {"CeilingNoisy", true, false, true},  {"CeilingRearNoisy", true, true, true},
    {"VirtualProjectorDesk", false, false, false, true},
};

// The virtual projector's default installation of a lens type on a monitor.
sim::Optics virtualProjector(int nLensType, const QRect& monitor)
{
    sim::ModuleScenario scenario;
    scenario.nLensType = nLensType;
    scenario.monitor = {monitor.x(), monitor.y(), monitor.width(), monitor.height()};
    return sim::Optics(scenario);
}

struct GroundTruthFixture : ::testing::TestWithParam<Case> {
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};

    void SetUp() override
    {
        store.setCount(2);
        store.setCheckCeiling(GetParam().bCeiling);
        store.setCheckRear(GetParam().bRear);
    }
    using Mapping = std::function<void(double, double, double&, double&)>;
    ErrorStats mappingError(int d, const Mapping& truth)
    {
        const QRect& s = ctx.screenRect(d);
        auto fitted = [&](double x, double y, double& X, double& Y) {
            mapCameraToScreen(ctx, x, y, d, X, Y);
        };
        return compareOverGrid(truth, fitted, cv::Rect2d(s.x(), s.y(), s.width(), s.height()));
    }
    void report(const char* model, const ErrorStats& stats)
    {
        std::cout << "[ end-to-end " << model << " " << GetParam().name << " ] " << stats.nPoints
                  << " grid points, mean " << stats.dMean << " p95 " << stats.dP95 << " max " << stats.dMax
                  << " px\n";
    }
};

using SixteenPointEndToEnd = GroundTruthFixture;

// Camera 1 on a 1920 x 1080 screen right of a 1280 x 800 one; the targets are
// seen by a known radial model and handed over in scrambled order.
TEST_P(SixteenPointEndToEnd, MapsTheScreenWithinTolerance)
{
    store.setLensSelect(2);
    store.setCalibAction(3);
    // The fit itself, against the surface.
    store.setParallaxCorrection(false);
    ctx.setScreenRect(0, QRect(0, 0, 1280, 800));
    ctx.setScreenRect(1, QRect(1280, 0, 1920, 1080));
    buildPatternPoints(ctx, kPrepareAfterAuto);

    const R::Parameters truth = nearStartInstallation(GetParam().bCeiling, GetParam().bRear);
    R truthModel;
    truthModel.setParameters(truth);
    const sim::Optics optics = virtualProjector(2, ctx.screenRect(1));
    const int scramble[16] = {5, 12, 0, 9, 3, 14, 7, 1, 10, 15, 2, 8, 13, 4, 11, 6};
    for (int i = 0; i < 16; ++i) {
        const int k = scramble[i];
        const CalPoint target = store.patternPoint(1, k);
        cv::Point2d p;
        if (GetParam().bVirtualProjector)
            optics.cameraFromScreen(1280 + target.x, target.y, p.x, p.y);
        else
            p = invertRadial(truth, target.x, target.y);
        if (GetParam().bNoise)
            p += cv::Point2d(kNoise[k][0], kNoise[k][1]);
        store.setImagePoint(1, i, static_cast<float>(p.x), static_cast<float>(p.y));
    }
    sortImagePoints(store, 1);
    fitCalibration(ctx, 1);
    EXPECT_TRUE(ctx.fitted());

    const QRect frame = ctx.screenRect(1);
    const ErrorStats stats = mappingError(1, [&](double x, double y, double& X, double& Y) {
        if (GetParam().bVirtualProjector) {
            if (!optics.screenFromCamera(x, y, X, Y))
                X = Y = -1e9;
            return;
        }
        double Xm = 0.0;
        double Ym = 0.0;
        truthModel.apply(x, y, Xm, Ym);
        orientPoint(Xm, Ym, GetParam().bCeiling, GetParam().bRear, frame, X, Y);
    });
    report("sixteen-point", stats);
    EXPECT_GT(stats.nPoints, 10000);
    if (GetParam().bVirtualProjector) {
        // Measured: see kSixteenPointOnTheVirtualProjector.
        EXPECT_LT(stats.dMean, kSixteenPointOnTheVirtualProjector.dMean);
        EXPECT_LT(stats.dMax, kSixteenPointOnTheVirtualProjector.dMax);
    } else if (GetParam().bNoise) {
        EXPECT_LT(stats.dMean, 3.0);
        EXPECT_LT(stats.dMax, 12.0);
    } else {
        EXPECT_LT(stats.dMax, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Mountings, SixteenPointEndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using NinePointEndToEnd = GroundTruthFixture;

// Camera 0 on a 1280 x 800 screen at (1920, 0): a known homography behind the
// fixed lens correction, the mounting folded into the homography.
TEST_P(NinePointEndToEnd, MapsTheScreenWithinTolerance)
{
    store.setLensSelect(0);
    store.setCalibAction(2);
    ctx.setScreenRect(0, QRect(1920, 0, 1280, 800));
    ctx.setScreenRect(1, QRect(0, 0, 1920, 1080));
    buildPatternPoints(ctx, kPrepareAfterManual);

    const sim::Optics optics = virtualProjector(0, ctx.screenRect(0));
    HomographyCalib lens;
    lens.setLensCoefficients();
    std::array<cv::Point2d, 4> screen = {cv::Point2d{0, 0}, {1279, 0}, {1279, 799}, {0, 799}};
    if (GetParam().bRear)
        screen = {screen[1], screen[0], screen[3], screen[2]};
    if (GetParam().bCeiling)
        screen = {screen[2], screen[3], screen[0], screen[1]};
    const Homography truth = homographyFromCorners(
        {cv::Point2d{130, 70}, {520, 85}, {540, 410}, {110, 395}}, screen);
    const Homography inverse = homographyFromMatx(cv::Matx33d(truth.data()).inv());
    // The capture stores lens-corrected points in target order.
    for (int k = 0; k < 9; ++k) {
        const CalPoint target = store.patternPoint(0, k);
        double x = 0.0;
        double y = 0.0;
        applyHomography(inverse, target.x, target.y, x, y);
        if (GetParam().bVirtualProjector) {
            // The sensor's point, lens-corrected as the capture stores it.
            double dCx = 0.0;
            double dCy = 0.0;
            optics.cameraFromScreen(1920 + target.x, target.y, dCx, dCy);
            lens.correctLens(dCx, dCy, x, y);
        }
        if (GetParam().bNoise) {
            x += kNoise[k][0];
            y += kNoise[k][1];
        }
        store.setImagePoint(0, k, static_cast<float>(x), static_cast<float>(y));
    }
    fitCalibration(ctx, 0);

    const ErrorStats stats = mappingError(0, [&](double x, double y, double& X, double& Y) {
        if (GetParam().bVirtualProjector) {
            if (!optics.screenFromCamera(x, y, X, Y))
                X = Y = -1e9;
            return;
        }
        double xc = 0.0;
        double yc = 0.0;
        lens.correctLens(x, y, xc, yc);
        applyHomography(truth, xc, yc, X, Y);
        X += 1920.0;
    });
    report("nine-point", stats);
    EXPECT_GT(stats.nPoints, 10000);
    if (GetParam().bVirtualProjector) {
        // Measured: see kNinePointOnTheVirtualProjector.
        EXPECT_LT(stats.dMean, kNinePointOnTheVirtualProjector.dMean);
        EXPECT_LT(stats.dMax, kNinePointOnTheVirtualProjector.dMax);
    } else if (GetParam().bNoise) {
        EXPECT_LT(stats.dMean, 1.5);
        EXPECT_LT(stats.dMax, 5.0);
    } else {
        // The unnormalised DLT on float points: hundredths of a pixel at
        // worst (a normalised peer reaches 1e-4).
        EXPECT_LT(stats.dMax, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Mountings, NinePointEndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
