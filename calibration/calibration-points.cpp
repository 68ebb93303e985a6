#include "calibration-points.h"

#include <algorithm>
#include <utility>

#include "calibration-log.h"
#include "calibration-points-grid.h"
#include "calibration-mapping.h"
#include "display-metrics.h"

namespace slate {

namespace {

constexpr int kGroupSize = 4;
constexpr double kCameraLastXPx = 639.0;
constexpr double kCameraLastYPx = 479.0;

// The module keeps each point shifted left by a few pixels, per point.
constexpr std::array<double, kCalibPointCount> kModuleOffsetX = {
    -4, -3, -4, -4, -3, -2, -4, -3, -3, -2, -4, -4, -5, -4, -3, -3};

// Per-target corrections of the automatic detection; RUSKA projectors have
// their own. A manual capture needs none.
constexpr TuningTable kTuningManual{};
constexpr TuningTable kTuningAutoRuska{
    {-2, -1, 1, 3, -2, -1, 1, 3, -2, -1, 1, 3, -2.5, -1.5, 1, 3},
    {-2, -2, -2, -2.5, -1.5, -1.5, -1.5, -1.5, -1, -1, -1, -1, 0, 0, 0, 0}};
constexpr TuningTable kTuningAutoOther{
    {-1, -1, 1, 2, -2, -1, 1, 2, -2, -1, 1, 2, -1, 0, 1, 2},
    {-2.5, -2.5, -2.5, -2.5, -1.5, -1.5, -1.5, -1.5, -1, -1, -1, -1, -0.5, -0.5, -0.5, -0.5}};

// Camera mirroring of the module form, only for ceiling or rear mounting.
void mirrorForModule(ConfigStore& config, int nDevNum)
{
    const bool bCeiling = config.checkCeiling();
    const bool bRear = config.checkRear();
    if (!bCeiling && !bRear)
        return;
    const bool bMirrorX = !(bCeiling && bRear);
    const bool bMirrorY = bCeiling;
    for (int i = 0; i < kCalibPointCount; ++i) {
        const CalPoint p = config.imagePoint(nDevNum, i);
        const double x = bMirrorX ? kCameraLastXPx - p.x : p.x;
        const double y = bMirrorY ? kCameraLastYPx - p.y : p.y;
        config.setImagePoint(nDevNum, i, static_cast<float>(x), static_cast<float>(y));
    }
}

}  // namespace

int patternIndex(int nRow, int nColumn, int nGrid, bool bColumnMajor)
{
    // Row-major counts rows of four even in the 3 x 3 grid.
    return bColumnMajor ? nGrid * nColumn + nRow : kGroupSize * nRow + nColumn;
}

void buildPatternPoints(CalibrationContext& ctx, int kind)
{
    ConfigStore& config = ctx.config();
    int nVariant = config.calibAction() != 2 ? 1 : 0;
    if (kind == kPrepareAfterManual)
        nVariant = 0;
    else if (kind == kPrepareAfterAuto)
        nVariant = 1;

    const bool bNineGrid = config.lensSelect() == 0 && nVariant == 0;
    const int nGrid = bNineGrid ? 3 : 4;
    const bool bColumnMajor = usesNinePointModel(config);
    // A count read from a damaged config.ini must not run past the records.
    const int nCameras = std::clamp(config.count(), 0, kCameraCount);

    for (int d = 0; d < nCameras; ++d) {
        int W = kFixedFrameWidthPx;
        int H = kFixedFrameHeightPx;
        if (!config.fixedFrame()) {
            W = ctx.screenRect(d).width();
            H = ctx.screenRect(d).height();
        }
        const double m = bNineGrid ? kNineGridMarginPx : calibrationMargin(W, H, nVariant != 0);
        for (int r = 0; r < nGrid; ++r) {
            for (int c = 0; c < nGrid; ++c) {
                const QPointF p = gridPoint(r, c, nGrid, W, H, m);
                config.setPatternPoint(d, patternIndex(r, c, nGrid, bColumnMajor),
                                       static_cast<float>(p.x()), static_cast<float>(p.y()));
            }
        }
    }
}

void sortImagePoints(ConfigStore& config, int nDevNum)
{
    // An exchange sort, not a stable one: the order of points with equal
    // coordinates is part of what the module has stored.
    auto& points = config.camera(nDevNum).USImage;
    for (int i = 0; i < kCalibPointCount - 1; ++i)
        for (int j = i + 1; j < kCalibPointCount; ++j)
            if (points[j].y < points[i].y)
                std::swap(points[i], points[j]);
    for (int g = 0; g < kCalibPointCount; g += kGroupSize)
        for (int i = g; i < g + kGroupSize - 1; ++i)
            for (int j = i + 1; j < g + kGroupSize; ++j)
                if (points[j].x < points[i].x)
                    std::swap(points[i], points[j]);
    // The plain sort mixes rows once roll and yaw tilt them by more than
    // their spacing; the grid's own structure decides where it can.
    std::array<cv::Point2d, kGridDots> dots;
    for (int i = 0; i < kGridDots; ++i)
        dots[i] = {points[i].x, points[i].y};
    const auto order = gridOrder(dots);
    if (!order)
        return;
    const auto sorted = points;
    for (int i = 0; i < kGridDots; ++i)
        points[i] = sorted[(*order)[i]];
}

const TuningTable& tuningTable(Edition eEdition, bool bAuto)
{
    if (!bAuto)
        return kTuningManual;
    return eEdition == Edition::RUSKA ? kTuningAutoRuska : kTuningAutoOther;
}

void applyTuning(ConfigStore& config, int nDevNum, bool bAuto)
{
    if (config.lensSelect() != 2)
        return;
    const bool bRuska = config.edition() == Edition::RUSKA;
    const TuningTable& table = tuningTable(config.edition(), bAuto);
    for (int i = 0; i < kCalibPointCount; ++i) {
        if (bAuto)
            qCDebug(lcCalibration) << (bRuska ? "ruska tuning" : "other tuning");
        config.addImagePointX(nDevNum, i, table.tx[i]);
        config.addImagePointY(nDevNum, i, table.ty[i]);
    }
}

void convertPoints(ConfigStore& config, int nDevNum, bool bToModule)
{
    if (bToModule) {
        for (int i = 0; i < kCalibPointCount; ++i)
            config.addImagePointX(nDevNum, i, kModuleOffsetX[i]);
        mirrorForModule(config, nDevNum);
        sortImagePoints(config, nDevNum);
        // After a manual calibration the module holds the points by column.
        if (config.calibAction() == 2) {
            auto& points = config.camera(nDevNum).USImage;
            for (int r = 0; r < kGroupSize; ++r)
                for (int c = r + 1; c < kGroupSize; ++c)
                    std::swap(points[kGroupSize * r + c], points[kGroupSize * c + r]);
        }
        return;
    }
    mirrorForModule(config, nDevNum);
    sortImagePoints(config, nDevNum);
    for (int i = 0; i < kCalibPointCount; ++i)
        config.addImagePointX(nDevNum, i, -kModuleOffsetX[i]);
}

}  // namespace slate
