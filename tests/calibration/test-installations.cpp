// The automatic calibration's math over generated installations: the dots
// exactly where the virtual projector's camera sees the pattern, in a
// shuffled order; the order recovered, the fit, and the pen's pointer
// against the point it touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <QLoggingCategory>

#include "calibration-mapping.h"
#include "calibration-pen-check.h"
#include "calibration-points.h"
#include "sim-optics.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

constexpr int kSeeds = 100;
constexpr sim::Mount kMounts[] = {sim::Mount::Floor, sim::Mount::Ceiling, sim::Mount::Rear,
                                  sim::Mount::CeilingRear};
const QRect kScreen(0, 0, 1920, 1080);
// Touched points: a 20 x 12 grid over the screen, inset like a person's reach.
constexpr int kTouchColumns = 20;
constexpr int kTouchRows = 12;
// Units whose focal length is this near the lens type's.
constexpr double kNominalFocalPart = 0.03;

struct Statistics {
    std::vector<double> errors;
    void add(double e) { errors.push_back(std::isfinite(e) ? e : 1e9); }
    double mean() const
    {
        double d = 0.0;
        for (double e : errors)
            d += e;
        return errors.empty() ? 0.0 : d / double(errors.size());
    }
    double quantile(double q) const
    {
        if (errors.empty())
            return 0.0;
        std::vector<double> v = errors;
        const std::size_t n = std::min(v.size() - 1, std::size_t(q * double(v.size())));
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(n), v.end());
        return v[n];
    }
};

class Installations : public ::testing::Test {
protected:
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};
    // Where the camera sees each target's dot, in pattern order.
    std::array<CalPoint, 16> m_dots{};

    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("slate.calibration.debug=false"));
        store.setCount(1);
        store.setCalibAction(3);
        ctx.setScreenRect(0, kScreen);
    }

    // Lays the pattern out, puts the exact dots into the store in a
    // shuffled order and sorts them; true when each dot came back to its
    // target's slot.
    bool captureExactDots(const sim::Optics& optics, bool bCeiling, bool bRear, std::mt19937& random)
    {
        store.setCheckCeiling(bCeiling);
        store.setCheckRear(bRear);
        buildPatternPoints(ctx, kPrepareAfterAuto);
        for (int k = 0; k < 16; ++k) {
            const CalPoint target = store.patternPoint(0, k);
            // The fit pairs camera slots with the unmirrored pattern; the
            // camera sees the content turned by the mounting.
            double dX = 0.0;
            double dY = 0.0;
            orientPoint(target.x, target.y, bCeiling, bRear, kScreen, dX, dY);
            double dCamX = 0.0;
            double dCamY = 0.0;
            optics.cameraFromScreen(dX, dY, dCamX, dCamY);
            m_dots[k] = {float(dCamX), float(dCamY)};
        }
        std::array<int, 16> shuffle{};
        for (int k = 0; k < 16; ++k)
            shuffle[k] = k;
        std::shuffle(shuffle.begin(), shuffle.end(), random);
        for (int k = 0; k < 16; ++k)
            store.setImagePoint(0, k, m_dots[shuffle[k]].x, m_dots[shuffle[k]].y);
        sortImagePoints(store, 0);
        for (int k = 0; k < 16; ++k)
            if (!(store.imagePoint(0, k) == m_dots[k]))
                return false;
        applyTuning(store, 0, true);
        return true;
    }

    // The fitted model (the board's) against the dots it was fitted to: the
    // exact ones, or with the emitter plane off the stored (tuned) ones.
    double rmsAtPoints()
    {
        const bool bUntuned = ctx.models(0).emitterHeightPx() > 0.0;
        RadialCalib fitted;
        fitted.setParameters(ctx.models(0).fittedParameters());
        double dSum = 0.0;
        for (int k = 0; k < 16; ++k) {
            double X = 0.0;
            double Y = 0.0;
            const CalPoint dot = bUntuned ? m_dots[k] : store.imagePoint(0, k);
            fitted.apply(dot.x, dot.y, X, Y);
            dSum += std::pow(X - store.patternPoint(0, k).x, 2) + std::pow(Y - store.patternPoint(0, k).y, 2);
        }
        return std::sqrt(dSum / 16.0);
    }

    // The pointer against the point the pen touches, its emitter dHeightMm
    // in front of the surface.
    void touchErrors(const sim::Optics& optics, double dHeightMm, Statistics& stats)
    {
        for (int r = 0; r < kTouchRows; ++r)
            for (int c = 0; c < kTouchColumns; ++c) {
                const double X = kScreen.width() * (c + 0.5) / kTouchColumns;
                const double Y = kScreen.height() * (r + 0.5) / kTouchRows;
                double dCamX = 0.0;
                double dCamY = 0.0;
                optics.cameraFromEmitter(X, Y, dHeightMm, dCamX, dCamY);
                double dMappedX = 0.0;
                double dMappedY = 0.0;
                mapCameraToScreen(ctx, dCamX, dCamY, 0, dMappedX, dMappedY);
                stats.add(std::hypot(dMappedX - X, dMappedY - Y));
            }
    }

    // The five-touch pen check with the program's defaults in force: the
    // pointer positions it sees, the height it finds (in millimetres of the
    // real board), and the height put in force.
    double penCheck(const sim::Optics& optics, double dHeightMm)
    {
        const auto targets = penCheckTargets(kScreen);
        std::array<QPointF, kPenCheckTargets> pointers;
        for (int i = 0; i < kPenCheckTargets; ++i) {
            double dCamX = 0.0;
            double dCamY = 0.0;
            optics.cameraFromEmitter(targets[i].x(), targets[i].y(), dHeightMm, dCamX, dCamY);
            double X = 0.0;
            double Y = 0.0;
            mapCameraToScreen(ctx, dCamX, dCamY, 0, X, Y);
            pointers[i] = {X, Y};
        }
        const auto result = evaluatePenCheck(ctx, 0, targets, pointers);
        if (!result || !ctx.models(0).setEmitterHeight(result->dHeightPx, lensDesign(store.lensSelect())))
            return -1.0;
        return result->dHeightPx * optics.pose().dScreenWidthMm / kScreen.width();
    }
};

TEST_F(Installations, OrderFitAndPenTipOverGeneratedInstallations)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> height(3.0, 8.0);
    int nWrongOrder = 0;
    int nOffPoints = 0;
    int nUncorrected = 0;
    double dWorstHeightMm = 0.0;
    double dWorstNominalHeightMm = 0.0;
    // The height found against the true one, by the unit's focal length
    // over the lens type's (what the pose assumes).
    constexpr double kFocalBands[] = {0.8, 0.9, 0.97, 1.03, 1.1, 1.26};
    constexpr int kBands = int(std::size(kFocalBands)) - 1;
    std::array<Statistics, kBands> heightErrorByFocal;
    std::array<Statistics, kBands> heightRatioByFocal;
    for (int nLens : {0, 1, 2}) {
        store.setLensSelect(nLens);
        Statistics lensStats;
        Statistics defaultStats;
        Statistics checkedStats;
        for (int m = 0; m < 4; ++m) {
            const bool bCeiling = kMounts[m] == sim::Mount::Ceiling || kMounts[m] == sim::Mount::CeilingRear;
            const bool bRear = kMounts[m] == sim::Mount::Rear || kMounts[m] == sim::Mount::CeilingRear;
            for (int nSeed = 1; nSeed <= kSeeds; ++nSeed) {
                sim::ModuleScenario scenario;
                scenario.nLensType = nLens;
                scenario.nSetupSeed = std::uint64_t(nSeed);
                scenario.eMount = kMounts[m];
                const double dHeightMm = height(random);
                scenario.effects.dPenHeightMm = dHeightMm;
                const sim::Optics optics(scenario);
                // What the installer knows: the pen's height and the board's width.
                store.setEmitterHeightMm(dHeightMm);
                store.setBoardWidthMm(optics.pose().dScreenWidthMm);
                const bool bOrder = captureExactDots(optics, bCeiling, bRear, random);
                nWrongOrder += bOrder ? 0 : 1;
                EXPECT_TRUE(bOrder) << "lens " << nLens << " mount " << m << " seed " << nSeed;
                if (!bOrder)
                    continue;
                fitCalibration(ctx, 0);
                nUncorrected += ctx.models(0).emitterHeightPx() > 0.0 ? 0 : 1;
                const double dRms = rmsAtPoints();
                nOffPoints += dRms <= 2.0 ? 0 : 1;
                EXPECT_LE(dRms, 2.0) << "lens " << nLens << " mount " << m << " seed " << nSeed;
                touchErrors(optics, dHeightMm, lensStats);

                // The program's defaults, then the pen check.
                store.setEmitterHeightMm(editionProfile(store.edition()).dPenEmitterHeightMm);
                store.setBoardWidthMm(kDefaultBoardWidthMm);
                fitCalibration(ctx, 0);
                touchErrors(optics, dHeightMm, defaultStats);
                const double dFoundMm = penCheck(optics, dHeightMm);
                ASSERT_GE(dFoundMm, 0.0) << "lens " << nLens << " mount " << m << " seed " << nSeed;
                // The height found is the one that puts the pointer on the
                // touched point under the pose found: as far off as the
                // unit's focal length found is from its own.
                const double dHeightError = std::abs(dFoundMm - dHeightMm);
                dWorstHeightMm = std::max(dWorstHeightMm, dHeightError);
                if (std::abs(optics.pose().dFocalScale - 1.0) <= kNominalFocalPart)
                    dWorstNominalHeightMm = std::max(dWorstNominalHeightMm, dHeightError);
                for (int b = 0; b < kBands; ++b)
                    if (optics.pose().dFocalScale >= kFocalBands[b] && optics.pose().dFocalScale < kFocalBands[b + 1]) {
                        heightErrorByFocal[b].add(dHeightError);
                        heightRatioByFocal[b].add(dFoundMm / dHeightMm * optics.pose().dFocalScale);
                    }
                touchErrors(optics, dHeightMm, checkedStats);
            }
        }
        const auto print = [&](const char* what, const Statistics& stats) {
            std::printf("[ lens %d, %d installations x 4 mountings, %s ] pointer against the touched point: "
                        "mean %.2f p95 %.2f max %.2f px\n",
                        nLens, kSeeds, what, stats.mean(), stats.quantile(0.95), stats.quantile(1.0));
        };
        print("height and width known", lensStats);
        print("defaults", defaultStats);
        print("defaults, pen check", checkedStats);
        for (const Statistics* pStats : {&lensStats, &checkedStats}) {
            EXPECT_LT(pStats->mean(), 1.5) << "lens " << nLens;
            EXPECT_LT(pStats->quantile(0.95), 3.0) << "lens " << nLens;
        }
    }
    std::printf("[ all ] pen check: emitter height within %.2f mm; %.2f mm where the unit's focal length is "
                "within %.0f %% of the lens's\n",
                dWorstHeightMm, dWorstNominalHeightMm, 100.0 * kNominalFocalPart);
    for (int b = 0; b < kBands; ++b)
        std::printf("[ all ] pen check, unit focal %.2f-%.2f of the lens's: %zu installations, height off by mean "
                    "%.2f, max %.2f mm; found / true x focal scale: median %.3f\n",
                    kFocalBands[b], kFocalBands[b + 1], heightErrorByFocal[b].errors.size(),
                    heightErrorByFocal[b].mean(), heightErrorByFocal[b].quantile(1.0),
                    heightRatioByFocal[b].quantile(0.5));
    std::printf("[ all ] %d wrong orders, %d fits off their points, %d without a plausible pose\n", nWrongOrder,
                nOffPoints, nUncorrected);
    EXPECT_EQ(nUncorrected, 0);
    EXPECT_LE(dWorstHeightMm, 0.5);
}

}  // namespace
