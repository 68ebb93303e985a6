// The automatic pattern's dots seen at a slant: the detection finds the
// centroid of each dot's image, the fit wants the image of its centre. The
// virtual projector's camera (not the fitted model) makes the centroids.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <QLoggingCategory>

#include "calibration-dot-centres.h"
#include "calibration-layout.h"
#include "calibration-mapping.h"
#include "calibration-points.h"
#include "display-metrics.h"
#include "sim-optics.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// The projector's coordinates name pixel corners, the program's centres.
constexpr double kPixelCentre = 0.5;
constexpr int kRimPoints = 720;
// An emitter all but on the board: the parallax correction stays in force
// (a height of 0 turns it off), and what the nominal focal length makes of
// the parallax stays out of the figures: the coordinates' conventions alone.
constexpr double kPenHeightMm = 0.01;

struct Installation {
    const char* pName;
    int nLens;
    sim::Mount eMount;
    std::uint64_t nSeed;
    int nWidth, nHeight;
};

void PrintTo(const Installation& inst, std::ostream* pOut) { *pOut << inst.pName; }

class DotCentres : public ::testing::TestWithParam<Installation> {
protected:
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};
    // Per window dot: the centroid of its image and the image of its centre.
    std::array<cv::Point2d, kCalibPointCount> m_centroids{};
    std::array<cv::Point2d, kCalibPointCount> m_centres{};

    void SetUp() override { QLoggingCategory::setFilterRules(QStringLiteral("slate.calibration.debug=false")); }

    // The pattern on the installation's screen, its dots' centroids found
    // and stored as the detection stores them (sorted, with the wide lens's
    // tuning offsets).
    sim::Optics detectDots();
    // The stored points without the tuning offsets.
    std::array<cv::Point2d, kCalibPointCount> storedDots() const;
    // The window dot whose centroid lies nearest.
    int dotOfSlot(const cv::Point2d& point) const;
};

// The area centroid of a disc's image: the image of its rim bounds it.
cv::Point2d imageCentroid(const sim::Optics& optics, const QPointF& centre, double dRadius)
{
    std::vector<cv::Point2d> rim(kRimPoints);
    for (int k = 0; k < kRimPoints; ++k) {
        const double a = 2.0 * std::numbers::pi * k / kRimPoints;
        optics.cameraFromScreen(centre.x() + dRadius * std::cos(a), centre.y() + dRadius * std::sin(a), rim[k].x,
                                rim[k].y);
    }
    double dArea = 0.0, sx = 0.0, sy = 0.0;
    for (int k = 0; k < kRimPoints; ++k) {
        const cv::Point2d& p = rim[k];
        const cv::Point2d& q = rim[(k + 1) % kRimPoints];
        const double cross = p.x * q.y - q.x * p.y;
        dArea += cross;
        sx += (p.x + q.x) * cross;
        sy += (p.y + q.y) * cross;
    }
    return {sx / (3.0 * dArea), sy / (3.0 * dArea)};
}

}  // namespace

sim::Optics DotCentres::detectDots()
{
    const Installation& inst = GetParam();
    sim::ModuleScenario scenario;
    scenario.nLensType = inst.nLens;
    scenario.eMount = inst.eMount;
    scenario.nSetupSeed = inst.nSeed;
    scenario.monitor = {0, 0, inst.nWidth, inst.nHeight};
    const sim::Optics optics(scenario);
    const bool bCeiling = inst.eMount == sim::Mount::Ceiling || inst.eMount == sim::Mount::CeilingRear;
    const bool bRear = inst.eMount == sim::Mount::Rear || inst.eMount == sim::Mount::CeilingRear;
    store.setCount(1);
    store.setCalibAction(kCalibActionAutomatic);
    store.setLensSelect(inst.nLens);
    store.setCheckCeiling(bCeiling);
    store.setCheckRear(bRear);
    ctx.setScreenRect(0, QRect(0, 0, inst.nWidth, inst.nHeight));
    buildPatternPoints(ctx, kPrepareAfterAuto);
    // What the window draws and the camera sees of it, dot by dot.
    const auto targets = windowTargets(inst.nWidth, inst.nHeight, kLayoutAutomatic, inst.nLens);
    int nLarge = 0, nSmall = 0;
    referenceMarkSizes(inst.nWidth, inst.nHeight, nLarge, nSmall);
    for (int k = 0; k < kCalibPointCount; ++k) {
        const QPointF centre = targets[k] + QPointF(kPixelCentre, kPixelCentre);
        m_centroids[k] = imageCentroid(optics, centre, isLargeDot(k, bCeiling) ? nLarge : nSmall);
        optics.cameraFromScreen(centre.x(), centre.y(), m_centres[k].x, m_centres[k].y);
        store.setImagePoint(0, k, float(m_centroids[k].x), float(m_centroids[k].y));
    }
    sortImagePoints(store, 0);
    applyTuning(store, 0, true);
    return optics;
}

std::array<cv::Point2d, kCalibPointCount> DotCentres::storedDots() const
{
    const TuningTable& table = tuningTable(store.edition(), true);
    const bool bTuned = store.lensSelect() == kLensWide;
    std::array<cv::Point2d, kCalibPointCount> points;
    for (int i = 0; i < kCalibPointCount; ++i) {
        const CalPoint p = store.imagePoint(0, i);
        points[i] = {p.x - (bTuned ? table.tx[i] : 0.0), p.y - (bTuned ? table.ty[i] : 0.0)};
    }
    return points;
}

int DotCentres::dotOfSlot(const cv::Point2d& point) const
{
    int nBest = 0;
    for (int k = 1; k < kCalibPointCount; ++k)
        if (cv::norm(m_centroids[k] - point) < cv::norm(m_centroids[nBest] - point))
            nBest = k;
    return nBest;
}

TEST_P(DotCentres, TheCentroidsOfTheDotsImagesBecomeTheirCentresImages)
{
    const sim::Optics optics = detectDots();
    const std::array<cv::Point2d, kCalibPointCount> centroids = storedDots();
    ASSERT_TRUE(centreDetectedDots(ctx, 0));
    const std::array<cv::Point2d, kCalibPointCount> centres = storedDots();
    double dWorstCentroid = 0.0;
    double dWorstCentre = 0.0;
    for (int i = 0; i < kCalibPointCount; ++i) {
        const cv::Point2d truth = m_centres[dotOfSlot(centroids[i])];
        dWorstCentroid = std::max(dWorstCentroid, cv::norm(centroids[i] - truth));
        dWorstCentre = std::max(dWorstCentre, cv::norm(centres[i] - truth));
    }
    std::printf("[ %s ] worst dot: centroid %.3f, centre %.4f camera px from its centre's image\n",
                GetParam().pName, dWorstCentroid, dWorstCentre);
    // The fixture shows the fault: the centroids are well off.
    EXPECT_GT(dWorstCentroid, 0.25);
    // Measured at most 0.068 px (wide lens, whose distortion the fitted
    // model follows least well), 0.03 on the others; the centroids are off
    // by 0.62 to 1.17 px.
    EXPECT_LT(dWorstCentre, 0.1);
}

// The whole road of the coordinates: the window's dots on their pixels'
// centres, the mounting's turn, the sort, the fit, the mirroring back and
// the pointer's pixel. A pixel lost anywhere shows as a mean offset along
// an axis.
TEST_P(DotCentres, ThePenLandsOnThePixelItTouches)
{
    const sim::Optics optics = detectDots();
    ASSERT_TRUE(centreDetectedDots(ctx, 0));
    store.setEmitterHeightMm(kPenHeightMm);
    store.setBoardWidthMm(optics.pose().dScreenWidthMm);
    fitCalibration(ctx, 0);
    ASSERT_GT(ctx.models(0).emitterHeightPx(), 0.0);
    constexpr int kColumns = 16, kRows = 10;
    double dSumX = 0.0, dSumY = 0.0, dSum = 0.0;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const int nX = int((c + 0.5) * GetParam().nWidth / kColumns);
            const int nY = int((r + 0.5) * GetParam().nHeight / kRows);
            double dCamX = 0.0, dCamY = 0.0, X = 0.0, Y = 0.0;
            optics.cameraFromEmitter(nX + kPixelCentre, nY + kPixelCentre, kPenHeightMm, dCamX, dCamY);
            mapCameraToScreen(ctx, dCamX, dCamY, 0, X, Y);
            const double dx = std::nearbyint(X) - nX, dy = std::nearbyint(Y) - nY;
            dSumX += dx;
            dSumY += dy;
            dSum += std::hypot(dx, dy);
        }
    const double n = kColumns * kRows;
    std::printf("[ %s ] pointer against the pixel touched: mean %.2f px, mean offset %.2f, %.2f px\n",
                GetParam().pName, dSum / n, dSumX / n, dSumY / n);
    // Measured: offsets within 0.35 px (the fitted lens model against the
    // projector's, over the whole screen), means 0 to 0.51 px. Mirroring by
    // W - 1 - X left each mirrored axis a pixel short (offsets near 1).
    EXPECT_LT(std::abs(dSumX / n), 0.4);
    EXPECT_LT(std::abs(dSumY / n), 0.4);
    EXPECT_LT(dSum / n, 0.75);
}

INSTANTIATE_TEST_SUITE_P(
    Installations, DotCentres,
    ::testing::Values(Installation{"WideFloor", 2, sim::Mount::Floor, 0, 1280, 800},
                      Installation{"WideFloorLarge", 2, sim::Mount::Floor, 0, 1920, 1080},
                      Installation{"WideCeiling", 2, sim::Mount::Ceiling, 0, 1280, 800},
                      Installation{"WideRearDrawn", 2, sim::Mount::Rear, 11, 1280, 800},
                      Installation{"StandardCeilingRearDrawn", 1, sim::Mount::CeilingRear, 5, 1920, 1080},
                      Installation{"OriginalFloorDrawn", 0, sim::Mount::Floor, 23, 1280, 800}),
    [](const auto& info) { return std::string(info.param.pName); });

// A pattern point that does not fit leaves the stored points as they were.
TEST_F(DotCentres, PointsWithoutAFitStayAsDetected)
{
    store.setCount(1);
    store.setCalibAction(kCalibActionAutomatic);
    store.setLensSelect(1);
    ctx.setScreenRect(0, QRect(0, 0, 1280, 800));
    buildPatternPoints(ctx, kPrepareAfterAuto);
    for (int i = 0; i < kCalibPointCount; ++i)
        store.setImagePoint(0, i, 300.0f, 200.0f);
    const CameraRecord before = store.camera(0);
    EXPECT_FALSE(centreDetectedDots(ctx, 0));
    EXPECT_EQ(store.camera(0), before);
}
