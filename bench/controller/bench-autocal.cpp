// The automatic calibration end to end on N seeded random setups of the
// realistic virtual projector (installation, lens type, mounting, ambient
// light, the pen's emitter height): how many succeed, how far the pointer
// lands from the point the pen touches, and how long event 10 takes to
// reach tracking. A measurement, not a timing loop:
//   bench_autocal [setups=20] [seed=1] [LensSelect to store, -1: the lens type] [pen=known]
// pen: known    the emitter height and board width as the installer knows them
//      defaults the program's defaults for both
//      check    the defaults, then the five-touch pen check (the pointer at
//               each target computed from the module's optics and the
//               mapping, not tracked)
//      off      the parallax correction switched off (the fixed offsets only)

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <QApplication>

#include "calibration-mapping.h"
#include "calibration-pen-check.h"
#include "controller-rig.h"

using namespace slate;
using namespace slate::test;

namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 800;
// A mapping this far off anywhere on the grid is a fit that did not converge.
constexpr double kDivergedPx = 100.0;
// The projector's screen coordinates are continuous, the program's pixel indices.
constexpr double kPixelCentrePx = 0.5;

struct Setup {
    std::string strScenario;
    std::string strDescription;
    bool bCeiling = false;
    bool bRear = false;
    int nLensSelect = 2;
};

// The virtual projector's own installation generator (SetupSeed) for the
// pose, with the lens type, mounting and ambient light drawn here; the
// program's lens selection is the installed lens, as the setup wizard sets it.
Setup randomSetup(std::mt19937& random, unsigned nSeed, int nIndex)
{
    std::uniform_int_distribution<int> lens(0, 2);
    std::uniform_int_distribution<int> mount(0, 3);
    std::uniform_real_distribution<double> ambient(2.0, 20.0);
    std::uniform_real_distribution<double> penHeight(3.0, 8.0);
    static const char* kMounts[] = {"floor", "ceiling", "rear", "ceiling-rear"};
    const int nLens = lens(random);
    const int nMount = mount(random);
    const double dAmbient = ambient(random);
    // Drawn apart, so the other draws stay those of earlier runs.
    std::mt19937 penRandom(nSeed * 1000u + unsigned(nIndex) + 7u);
    const double dPenHeightMm = penHeight(penRandom);
    const unsigned nSetupSeed = nSeed * 1000u + unsigned(nIndex) + 1u;

    Setup setup;
    setup.bCeiling = nMount == 1 || nMount == 3;
    setup.bRear = nMount == 2 || nMount == 3;
    setup.nLensSelect = nLens;
    setup.strScenario = controllerScenario(
        1, "SetupSeed = " + std::to_string(nSetupSeed) + "\nLensType = " + std::to_string(nLens)
               + "\nMount = " + kMounts[nMount] + "\nAmbient = " + std::to_string(dAmbient)
               + "\nPenHeightMm = " + std::to_string(dPenHeightMm)
               + "\nSeed = " + std::to_string(nIndex + 11) + "\n");
    char buf[160];
    std::snprintf(buf, sizeof buf, "setup seed %u, lens %d, %s, ambient %.1f, pen %.1f mm", nSetupSeed, nLens,
                  kMounts[nMount], dAmbient, dPenHeightMm);
    setup.strDescription = buf;
    return setup;
}

double percentile(std::vector<double> v, double p)
{
    // An empty list yields 0 instead of an index into nothing.
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    // Nearest-rank percentile without interpolation: for 240 values and p = 0.95 the rank is 228,
    // so index 227 is returned. With an even count, p = 0.5 gives the lower of the two middle
    // values. p must be above 0 so that the rank is at least 1.
    return v[std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1)];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    const int nSetups = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const unsigned nSeed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1u;
    const int nLensOverride = argc > 3 ? std::atoi(argv[3]) : -1;
    const std::string strPen = argc > 4 ? argv[4] : "known";
    std::mt19937 random(nSeed);

    int nSuccess = 0;
    std::map<int, std::vector<double>> lensErrors;
    std::map<int, int> nFailedByLens;
    std::vector<double> meanErrors, p95Errors, maxErrors, allErrors, convergedErrors, frames, seconds;
    double dWorstMax = 0.0;
    for (int i = 0; i < nSetups; ++i) {
        const Setup setup = randomSetup(random, nSeed, i);
        RigOptions options;
        options.bRealHandlers = true;
        options.strScenario = setup.strScenario;
        ControllerRig rig(options);
        rig.ctl().controlEvent(ControlEvent::StartUp, 0);
        // What the setup wizard stores for this projector.
        rig.config().setCheckCeiling(setup.bCeiling);
        rig.config().setCheckRear(setup.bRear);
        rig.config().setLensSelect(nLensOverride >= 0 ? nLensOverride : setup.nLensSelect);
        // The rig tells the program the pen's height and the board's width.
        if (strPen == "defaults" || strPen == "check" || strPen == "off") {
            rig.config().setEmitterHeightMm(editionProfile(rig.config().edition()).dPenEmitterHeightMm);
            rig.config().setBoardWidthMm(kDefaultBoardWidthMm);
        }
        rig.config().setParallaxCorrection(strPen != "off");
        int nAttempts = 0;
        QObject::connect(&rig.ctl(), &TrackingController::callChangeNextThreadState, &rig.ctl(),
                         [&nAttempts](int, WorkerState s, int) { nAttempts += s == WorkerState::AutoCalibration; });

        const std::uint64_t nFrom = rig.sim().module(0).frameIndex();
        QElapsedTimer wall;
        wall.start();
        rig.ctl().requestAutoCalibration();
        const bool bTracking = rig.waitFor(
            [&] { return rig.ctl().state() == WorkerState::Tracking || !rig.ui.boxes().empty(); }, 60000)
            && rig.ctl().state() == WorkerState::Tracking;
        const double dWallS = wall.elapsed() / 1000.0;
        const double dFrames = double(rig.sim().module(0).frameIndex() - nFrom);
        if (!bTracking) {
            // Where the camera sees the screen: LensSelect 2 blanks rows 300 and below.
            double dTop = 1e9, dBottom = -1e9;
            for (const QPointF corner : {QPointF(0, 0), QPointF(kScreenW, 0), QPointF(0, kScreenH),
                                         QPointF(kScreenW, kScreenH)}) {
                double dCamX = 0.0, dCamY = 0.0;
                rig.sim().module(0).optics().cameraFromScreen(corner.x(), corner.y(), dCamX, dCamY);
                dTop = std::min(dTop, dCamY);
                dBottom = std::max(dBottom, dCamY);
            }
            std::printf("setup %2d: FAILED after %d attempts, screen on camera rows %.0f..%.0f (%s)\n", i,
                        nAttempts, dTop, dBottom, setup.strDescription.c_str());
            ++nFailedByLens[setup.nLensSelect];
            continue;
        }
        ++nSuccess;
        if (strPen == "check") {
            const auto targets = penCheckTargets(QRect(0, 0, kScreenW, kScreenH));
            std::array<QPointF, kPenCheckTargets> pointers;
            const sim::Module& module = rig.sim().module(0);
            for (int t = 0; t < kPenCheckTargets; ++t) {
                double dCamX = 0.0, dCamY = 0.0, dX = 0.0, dY = 0.0;
                // The person touches the centre of the target's pixel.
                module.optics().cameraFromEmitter(targets[t].x() + kPixelCentrePx, targets[t].y() + kPixelCentrePx,
                                                  module.scenario().effects.dPenHeightMm, dCamX, dCamY);
                mapCameraToScreen(rig.ctl().calibration(), dCamX, dCamY, 0, dX, dY);
                pointers[t] = {dX, dY};
            }
            const auto result = evaluatePenCheck(rig.ctl().calibration(), 0, targets, pointers);
            if (result)
                applyPenCheck(rig.ctl().calibration(), 0, *result);
            // The check measures board pixels; millimetres need the board's
            // width, which the program only has as its default here.
            const double dTrueWidthMm = module.optics().pose().dScreenWidthMm;
            std::printf("setup %2d: pen check %s: %.2f mm at the width setting, %.2f mm at the true width "
                        "(pen %.2f mm), mean %.2f px before, %.2f px after\n",
                        i, result ? "done" : "not possible", result ? result->dHeightMm : 0.0,
                        result ? result->dHeightMm * dTrueWidthMm / rig.config().boardWidthMm() : 0.0,
                        module.scenario().effects.dPenHeightMm, result ? result->dMeanBeforePx : 0.0,
                        result ? result->dMeanAfterPx : 0.0);
        }
        const MappingError error =
            measureMapping(rig.ctl(), rig.sim().module(0), QRect(0, 0, kScreenW, kScreenH), 0);
        meanErrors.push_back(error.dMean);
        p95Errors.push_back(error.dP95);
        maxErrors.push_back(error.dMax);
        dWorstMax = std::max(dWorstMax, error.dMax);
        frames.push_back(dFrames);
        seconds.push_back(dFrames / rig.sim().module(0).scenario().dFrameRate);
        allErrors.insert(allErrors.end(), error.errors.begin(), error.errors.end());
        if (error.dMax <= kDivergedPx)
            convergedErrors.insert(convergedErrors.end(), error.errors.begin(), error.errors.end());
        lensErrors[setup.nLensSelect].insert(lensErrors[setup.nLensSelect].end(), error.errors.begin(),
                                             error.errors.end());
        std::printf("setup %2d: ok, %d attempt(s), error mean %.2f p95 %.2f max %.2f px, %.0f frames "
                    "(%.2f s module, %.2f s wall) (%s)\n",
                    i, nAttempts, error.dMean, error.dP95, error.dMax, dFrames, seconds.back(), dWallS,
                    setup.strDescription.c_str());
    }

    std::printf("\npen: %s; errors against the touched point\n", strPen.c_str());
    std::printf("success (dots found, fitted, tracking) %d of %d setups (%.0f %%)\n", nSuccess, nSetups,
                100.0 * nSuccess / nSetups);
    int nGoal = 0;
    int nDiverged = 0;
    for (std::size_t k = 0; k < meanErrors.size(); ++k) {
        nGoal += meanErrors[k] <= 2.0 && p95Errors[k] <= 4.0;
        nDiverged += maxErrors[k] > kDivergedPx;
    }
    std::printf("of these: %d meet mean <= 2 px and p95 <= 4 px; %d have points mapped more than 100 px off "
                "(the fit did not converge)\n",
                nGoal, nDiverged);
    if (nSuccess > 0) {
        double dMean = 0.0;
        for (double d : allErrors)
            dMean += d;
        dMean /= double(allErrors.size());
        std::printf("mapping error over the 20 x 12 grid, %zu points of the successful setups: mean %.2f px, "
                    "p95 %.2f px, max %.2f px; worst setup mean %.2f px\n",
                    allErrors.size(), dMean, percentile(allErrors, 0.95), dWorstMax,
                    *std::max_element(meanErrors.begin(), meanErrors.end()));
        if (!convergedErrors.empty()) {
            double dSum = 0.0;
            for (double d : convergedErrors)
                dSum += d;
            std::printf("  converged fits only (%zu setups): mean %.2f px, p95 %.2f px, max %.2f px\n",
                        convergedErrors.size() / 240, dSum / double(convergedErrors.size()),
                        percentile(convergedErrors, 0.95),
                        *std::max_element(convergedErrors.begin(), convergedErrors.end()));
        }
        std::printf("  median of the setups' means %.2f px\n", percentile(meanErrors, 0.5));
        for (const auto& [nLens, errors] : lensErrors) {
            double dSum = 0.0;
            for (double d : errors)
                dSum += d;
            std::printf("  LensSelect %d: %zu setups ok, %d failed; mean %.2f px, p95 %.2f px, max %.2f px\n",
                        nLens, errors.size() / 240, nFailedByLens[nLens], dSum / double(errors.size()),
                        percentile(errors, 0.95), *std::max_element(errors.begin(), errors.end()));
        }
        double dFrames = 0.0;
        for (double f : frames)
            dFrames += f;
        double dSeconds = 0.0;
        for (double t : seconds)
            dSeconds += t;
        std::printf("event 10 to tracking: mean %.0f frames (%.2f s at the module's rate), max %.0f frames\n",
                    dFrames / double(frames.size()), dSeconds / double(seconds.size()),
                    *std::max_element(frames.begin(), frames.end()));
    }
    return 0;
}
