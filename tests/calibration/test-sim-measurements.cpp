// Figures of the program's calibration models against the virtual
// projector's optics: the fixed lens correction on the lens it was made for,
// and the sixteen-point fit over generated installations and mountings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "calib-ground-truth.h"
#include "calibration-homography.h"
#include "calibration-mapping.h"
#include "calibration-points.h"
#include "sim-optics.h"
#include "test-tempdir.h"

using namespace slate;
using namespace slate::test;

namespace {

struct Residual {
    double dMean = 0.0;
    double dMax = 0.0;
};

// What the fixed correction leaves of lens 0, in camera pixels: corrected
// points against the ideal pinhole points up to the best homography (which
// the nine-point fit supplies), at whole pixels so its truncation adds
// nothing.
Residual fixedCorrectionResidual(const sim::Optics& optics)
{
    HomographyCalib lens;
    lens.setLensCoefficients();
    std::vector<cv::Point2d> corrected;
    std::vector<cv::Point2d> ideal;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 640; x += 2) {
            double dX = 0.0;
            double dY = 0.0;
            if (!optics.screenFromCamera(x, y, dX, dY) || !optics.isOnMonitor(dX, dY))
                continue;
            double dUx = 0.0;
            double dUy = 0.0;
            double dCx = 0.0;
            double dCy = 0.0;
            optics.undistort(x, y, dUx, dUy);
            lens.correctLens(x, y, dCx, dCy);
            corrected.emplace_back(dCx, dCy);
            ideal.emplace_back(dUx, dUy);
        }
    // A sample of the points is plenty for the homography.
    std::vector<cv::Point2d> sampleFrom;
    std::vector<cv::Point2d> sampleTo;
    for (std::size_t i = 0; i < corrected.size(); i += 37) {
        sampleFrom.push_back(corrected[i]);
        sampleTo.push_back(ideal[i]);
    }
    const Homography h = referenceDlt(sampleFrom, sampleTo);
    Residual r;
    for (std::size_t i = 0; i < corrected.size(); ++i) {
        double dX = 0.0;
        double dY = 0.0;
        applyHomography(h, corrected[i].x, corrected[i].y, dX, dY);
        const double e = std::hypot(dX - ideal[i].x, dY - ideal[i].y);
        r.dMean += e;
        r.dMax = std::max(r.dMax, e);
    }
    r.dMean /= double(std::max<std::size_t>(1, corrected.size()));
    return r;
}

TEST(SimMeasurements, FixedLensCorrectionLeavesASmallResidualOnLensZero)
{
    for (std::uint64_t nSeed : {0ull, 1ull, 2ull, 3ull, 4ull, 5ull}) {
        sim::ModuleScenario scenario;
        scenario.nLensType = 0;
        scenario.nSetupSeed = nSeed;
        const Residual r = fixedCorrectionResidual(sim::Optics(scenario));
        std::printf("[ lens 0 setup %llu ] fixed correction residual mean %.3f max %.3f camera px\n",
                    static_cast<unsigned long long>(nSeed), r.dMean, r.dMax);
        EXPECT_GT(r.dMean, 0.02);
        EXPECT_LT(r.dMean, 1.0);
    }
    // The other lenses are not what it was made for.
    for (int nLens : {1, 2}) {
        sim::ModuleScenario scenario;
        scenario.nLensType = nLens;
        const Residual r = fixedCorrectionResidual(sim::Optics(scenario));
        std::printf("[ lens %d ] fixed correction residual mean %.3f max %.3f camera px\n", nLens, r.dMean, r.dMax);
    }
}

struct FitFigures {
    ErrorStats errors;
    int nPasses = 0;
    double dRmsAtPointsPx = 0.0;  // screen pixels, at the 16 points
    double dStartRmsPx = 0.0;     // the same for the starting set
    bool bConverged = false;
};

// The automatic calibration's road from exact dot positions: pattern on a
// 1920 x 1080 screen, the dots where the virtual projector's camera sees
// them, sorted, fitted from the mounting's starting set, mapped; against
// the surface point each camera pixel sees.
// The surface point a pen touches when its emitter appears at camera point
// (x, y): the parallax undone by a few fixed-point steps.
bool penTruth(const sim::Optics& optics, double dHeightMm, double x, double y, double& X, double& Y)
{
    double dSx = 0.0;
    double dSy = 0.0;
    if (!optics.screenFromCamera(x, y, dSx, dSy))
        return false;
    X = dSx;
    Y = dSy;
    for (int i = 0; i < 6; ++i) {
        double dCx = 0.0;
        double dCy = 0.0;
        double dBackX = 0.0;
        double dBackY = 0.0;
        if (!optics.cameraFromEmitter(X, Y, dHeightMm, dCx, dCy) || !optics.screenFromCamera(dCx, dCy, dBackX, dBackY))
            return false;
        X += dSx - dBackX;
        Y += dSy - dBackY;
    }
    return true;
}

FitFigures sixteenPointFit(std::uint64_t nSeed, int nLens, sim::Mount eMount, bool bTuning, bool bPenTruth = false)
{
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};
    const bool bCeiling = eMount == sim::Mount::Ceiling || eMount == sim::Mount::CeilingRear;
    const bool bRear = eMount == sim::Mount::Rear || eMount == sim::Mount::CeilingRear;
    store.setCount(1);
    store.setLensSelect(nLens);
    store.setCalibAction(3);
    // The fit itself, against the surface.
    store.setParallaxCorrection(false);
    store.setCheckCeiling(bCeiling);
    store.setCheckRear(bRear);
    const QRect screen(0, 0, 1920, 1080);
    ctx.setScreenRect(0, screen);
    buildPatternPoints(ctx, kPrepareAfterAuto);

    sim::ModuleScenario scenario;
    scenario.nLensType = nLens;
    scenario.nSetupSeed = nSeed;
    scenario.eMount = eMount;
    const sim::Optics optics(scenario);
    for (int k = 0; k < 16; ++k) {
        const CalPoint target = store.patternPoint(0, k);
        double dX = 0.0;
        double dY = 0.0;
        optics.cameraFromScreen(target.x, target.y, dX, dY);
        store.setImagePoint(0, 15 - k, static_cast<float>(dX), static_cast<float>(dY));
    }
    sortImagePoints(store, 0);
    if (bTuning)
        applyTuning(store, 0, true);
    fitCalibration(ctx, 0);

    FitFigures figures;
    // The same fit once more, for its pass count and its cost.
    RadialCalib fit;
    for (int k = 0; k < 16; ++k) {
        fit.setImagePoint(k, store.imagePoint(0, k).x, store.imagePoint(0, k).y);
        fit.setPatternPoint(k, store.patternPoint(0, k).x, store.patternPoint(0, k).y);
    }
    RadialCalib start;
    start.setParameters(RadialCalib::startingParameters(bCeiling, bRear));
    for (int k = 0; k < 16; ++k) {
        double dX = 0.0;
        double dY = 0.0;
        start.apply(store.imagePoint(0, k).x, store.imagePoint(0, k).y, dX, dY);
        figures.dStartRmsPx += std::pow(dX - store.patternPoint(0, k).x, 2) + std::pow(dY - store.patternPoint(0, k).y, 2);
    }
    figures.dStartRmsPx = std::sqrt(figures.dStartRmsPx / 16);
    figures.nPasses = fit.runFit(bCeiling, bRear);
    figures.dRmsAtPointsPx = fit.rmsAtPoints();
    figures.bConverged = fit.converged();
    const double dPenHeightMm = scenario.effects.dPenHeightMm;
    figures.errors = compareOverGrid(
        [&](double x, double y, double& X, double& Y) {
            if (!(bPenTruth ? penTruth(optics, dPenHeightMm, x, y, X, Y) : optics.screenFromCamera(x, y, X, Y)))
                X = Y = -1e9;
        },
        [&](double x, double y, double& X, double& Y) { mapCameraToScreen(ctx, x, y, 0, X, Y); },
        cv::Rect2d(0, 0, 1920, 1080), 4);
    return figures;
}

// The fixed start lies far from some installations; undamped by scale and
// stepping on from rejected steps, the fit from it used to run away there.
TEST(SimMeasurements, FitFromTheFixedStartReachesDistantInstallations)
{
    for (const std::uint64_t nSeed : {11u, 13u, 14u, 20u}) {
        SCOPED_TRACE("lens 2 ceiling seed " + std::to_string(nSeed));
        const FitFigures f = sixteenPointFit(nSeed, 2, sim::Mount::Ceiling, false);
        EXPECT_LT(f.dRmsAtPointsPx, 2.0);
        EXPECT_LT(f.errors.dMean, 2.0);
        EXPECT_LT(f.errors.dMax, 10.0);
    }
}

TEST(SimMeasurements, SixteenPointFitOverGeneratedSetupsAndMountings)
{
    const sim::Mount mounts[] = {sim::Mount::Floor, sim::Mount::Ceiling, sim::Mount::Rear, sim::Mount::CeilingRear};
    const char* names[] = {"desk", "ceiling", "rear", "ceiling+rear"};
    for (int nLens : {1, 2}) {
        for (int m = 0; m < 4; ++m) {
            std::vector<double> means;
            std::vector<double> p95s;
            std::vector<double> maxima;
            int nUnconverged = 0;
            for (std::uint64_t nSeed = 1; nSeed <= 20; ++nSeed) {
                const FitFigures f = sixteenPointFit(nSeed, nLens, mounts[m], false);
                ASSERT_GT(f.errors.nPoints, 1000);
                const bool bConverged = f.dRmsAtPointsPx < 2.0;
                nUnconverged += bConverged ? 0 : 1;
                std::printf("[ sixteen-point lens %d %s seed %llu ] start rms %.3g px, passes %d%s, rms at points %.3g px%s, "
                            "mapping mean %.3g p95 %.3g max %.3g px\n",
                            nLens, names[m], static_cast<unsigned long long>(nSeed), f.dStartRmsPx, f.nPasses,
                            f.bConverged ? "" : " (pass limit)", f.dRmsAtPointsPx,
                            bConverged ? "" : " (not converged)", f.errors.dMean, f.errors.dP95, f.errors.dMax);
                means.push_back(f.errors.dMean);
                p95s.push_back(f.errors.dP95);
                maxima.push_back(f.errors.dMax);
            }
            auto median = [](std::vector<double> v) {
                std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                return v[v.size() / 2];
            };
            std::printf("[ sixteen-point lens %d %s summary ] median of means %.3g, median p95 %.3g, worst max %.3g px, "
                        "%d of 20 not converged\n",
                        nLens, names[m], median(means), median(p95s), *std::max_element(maxima.begin(), maxima.end()),
                        nUnconverged);
        }
    }
}

// The automatic calibration's tuning offsets (wide lens only) against what
// a pen is then tracked with: its emitter, in front of the surface.
TEST(SimMeasurements, TuningOffsetsAgainstThePenEmitter)
{
    std::vector<double> without;
    std::vector<double> with;
    for (std::uint64_t nSeed = 0; nSeed <= 20; ++nSeed) {
        const FitFigures a = sixteenPointFit(nSeed, 2, sim::Mount::Floor, false, true);
        const FitFigures b = sixteenPointFit(nSeed, 2, sim::Mount::Floor, true, true);
        if (a.dRmsAtPointsPx > 2.0 || b.dRmsAtPointsPx > 2.0)
            continue;  // not converged; listed by the test above
        without.push_back(a.errors.dMean);
        with.push_back(b.errors.dMean);
        std::printf("[ tuning lens 2 desk seed %llu ] pen mapping mean without tuning %.3g px, with %.3g px\n",
                    static_cast<unsigned long long>(nSeed), a.errors.dMean, b.errors.dMean);
    }
    ASSERT_FALSE(without.empty());
    std::printf("[ tuning lens 2 desk summary ] %zu converged, mean of means without %.3g px, with %.3g px\n",
                without.size(), std::accumulate(without.begin(), without.end(), 0.0) / without.size(),
                std::accumulate(with.begin(), with.end(), 0.0) / with.size());
}

}  // namespace
