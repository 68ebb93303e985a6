#include "calibration-dot-centres.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "calibration-context.h"
#include "calibration-fit-residual.h"
#include "calibration-layout.h"
#include "calibration-log.h"
#include "calibration-mapping.h"
#include "calibration-points.h"
#include "display-metrics.h"

namespace slate {

namespace {

// Enough polygon corners that the polygon's centroid is the disc image's to
// well under a hundredth of a camera pixel.
constexpr int kRimPoints = 64;
constexpr int kInverseSteps = 20;
constexpr double kInverseToleranceBoardPx = 1e-6;
constexpr double kJacobianStepCameraPx = 1e-3;
// The offsets depend on the model only weakly: a second round changes the
// centres by hundredths of a pixel.
constexpr int kRounds = 2;

// The camera point the model maps onto the board point: Newton from the
// point given, with a numeric Jacobian.
std::optional<cv::Point2d> cameraPointOf(const RadialCalib& model, const cv::Point2d& board, cv::Point2d camera)
{
    for (int i = 0; i < kInverseSteps; ++i) {
        double X = 0.0, Y = 0.0;
        model.apply(camera.x, camera.y, X, Y);
        const double ex = board.x - X;
        const double ey = board.y - Y;
        if (!std::isfinite(ex) || !std::isfinite(ey))
            return std::nullopt;
        if (std::hypot(ex, ey) < kInverseToleranceBoardPx)
            return camera;
        double Xx = 0.0, Yx = 0.0, Xy = 0.0, Yy = 0.0;
        model.apply(camera.x + kJacobianStepCameraPx, camera.y, Xx, Yx);
        model.apply(camera.x, camera.y + kJacobianStepCameraPx, Xy, Yy);
        const double a = (Xx - X) / kJacobianStepCameraPx, b = (Xy - X) / kJacobianStepCameraPx;
        const double c = (Yx - Y) / kJacobianStepCameraPx, d = (Yy - Y) / kJacobianStepCameraPx;
        const double det = a * d - b * c;
        if (!std::isfinite(det) || std::abs(det) < std::numeric_limits<double>::min())
            return std::nullopt;
        camera.x += (d * ex - b * ey) / det;
        camera.y += (a * ey - c * ex) / det;
    }
    return std::nullopt;
}

}  // namespace

std::optional<cv::Point2d> discCentroidOffset(const RadialCalib& model, const BoardDisc& disc,
                                              const cv::Point2d& near)
{
    const auto centre = cameraPointOf(model, disc.centre, near);
    if (!centre)
        return std::nullopt;
    // The image of the rim is the boundary of the disc's image: the
    // polygon's area centroid is the image's.
    std::array<cv::Point2d, kRimPoints> rim;
    cv::Point2d start = *centre;
    for (int k = 0; k < kRimPoints; ++k) {
        const double a = 2.0 * std::numbers::pi * k / kRimPoints;
        const cv::Point2d board(disc.centre.x + disc.dRadiusPx * std::cos(a),
                                disc.centre.y + disc.dRadiusPx * std::sin(a));
        const auto point = cameraPointOf(model, board, start);
        if (!point)
            return std::nullopt;
        rim[k] = *point;
        start = *point;
    }
    double dArea = 0.0, sx = 0.0, sy = 0.0;
    for (int k = 0; k < kRimPoints; ++k) {
        // About the centre's image, so the sums stay small.
        const cv::Point2d p = rim[k] - *centre;
        const cv::Point2d q = rim[(k + 1) % kRimPoints] - *centre;
        const double cross = p.x * q.y - q.x * p.y;
        dArea += cross;
        sx += (p.x + q.x) * cross;
        sy += (p.y + q.y) * cross;
    }
    if (!(std::abs(dArea) > 0.0))
        return std::nullopt;
    return cv::Point2d(sx / (3.0 * dArea), sy / (3.0 * dArea));
}

std::optional<DotPoints> discCentresFromCentroids(const DotPoints& centroids, const BoardDiscs& discs,
                                                  std::uint8_t nCeiling, std::uint8_t nRear)
{
    DotPoints centres = centroids;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        RadialCalib model;
        for (int i = 0; i < RadialCalib::kPointCount; ++i) {
            model.setImagePoint(i, centres[i].x, centres[i].y);
            model.setPatternPoint(i, discs[i].centre.x, discs[i].centre.y);
        }
        if (!model.fitAndReport(nCeiling, nRear))
            return std::nullopt;
        DotPoints next;
        for (int i = 0; i < RadialCalib::kPointCount; ++i) {
            const auto offset = discCentroidOffset(model, discs[i], centres[i]);
            if (!offset)
                return std::nullopt;
            next[i] = centroids[i] - *offset;
        }
        centres = next;
    }
    return centres;
}

bool centreDetectedDots(CalibrationContext& ctx, int nDevNum)
{
    const ConfigStore& config = ctx.config();
    const CameraRecord& record = config.camera(nDevNum);
    const std::uint8_t nCeiling = config.checkCeiling() ? 1 : 0;
    const std::uint8_t nRear = config.checkRear() ? 1 : 0;
    const QRect screen = ctx.screenRect(nDevNum);
    const QRect frame = orientationFrame(screen, config.fixedFrame());
    if (screen.width() <= 0 || frame.width() <= 0)
        return false;
    // The window draws the dots on the real screen; the pattern may be in
    // the fixed frame.
    int nLarge = 0, nSmall = 0;
    referenceMarkSizes(screen.width(), screen.height(), nLarge, nSmall);
    const double dFrameScale = double(frame.width()) / screen.width();
    // The centroids as detected: without the wide lens's tuning offsets.
    const CalPoints detected = sixteenPointFitInput(config, nDevNum, true);

    DotPoints centroids;
    BoardDiscs discs;
    for (int i = 0; i < kCalibPointCount; ++i) {
        centroids[i] = {detected[i].x, detected[i].y};
        const cv::Point2d board(record.USPattern[i].x, record.USPattern[i].y);
        // Which dot of the window this one is: the mounting turns the
        // pattern, and the turned point is that dot's target.
        double Xs = 0.0, Ys = 0.0;
        orientPoint(board.x, board.y, nCeiling, nRear, frame, Xs, Ys);
        Xs -= frame.left();
        Ys -= frame.top();
        int nDot = 0;
        double dNearest = std::numeric_limits<double>::infinity();
        for (int k = 0; k < kCalibPointCount; ++k) {
            const double d = std::hypot(record.USPattern[k].x - Xs, record.USPattern[k].y - Ys);
            if (d < dNearest) {
                dNearest = d;
                nDot = k;
            }
        }
        discs[i] = {board, (isLargeDot(nDot, nCeiling != 0) ? nLarge : nSmall) * dFrameScale};
    }
    const auto centres = discCentresFromCentroids(centroids, discs, nCeiling, nRear);
    if (!centres)
        return false;
    CameraRecord& stored = ctx.config().camera(nDevNum);
    for (int i = 0; i < kCalibPointCount; ++i) {
        const cv::Point2d shift = (*centres)[i] - centroids[i];
        qCDebug(lcCalibration).nospace() << "dot " << i << ": centre " << shift.x << ", " << shift.y
                                         << " from its centroid";
        stored.USImage[i].x = static_cast<float>(stored.USImage[i].x + shift.x);
        stored.USImage[i].y = static_cast<float>(stored.USImage[i].y + shift.y);
    }
    return true;
}

}  // namespace slate
