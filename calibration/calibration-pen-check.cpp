/*
 * Works out from a few touches how far the pen's emitter sits in front of the board. Each pointer
 * position is taken back through the homography in force to the lens-corrected camera point, and a
 * one-parameter fit then finds the emitter height whose homography brings those points closest to
 * their targets. The evaluation only reads the calibration; putting the height in force and saving
 * it is a separate step that takes the evaluation's result.
 */
#include "calibration-pen-check.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "calibration-log.h"
#include "calibration-mapping.h"
#include "calibration-pose.h"

namespace slate {

namespace {

using R = RadialCalib;

// As a fraction of the screen's width and height, from each edge.
constexpr double kTargetInset = 1.0 / 6.0;
// An upper limit; the loop normally ends earlier, and reaching the limit still returns the last
// height.
constexpr int kIterations = 8;
// Board pixels: the step of the numerical derivative, and the change in the
// height below which the iteration has settled.
constexpr double kDerivativeStepPx = 0.25;
constexpr double kSettledPx = 1e-4;

// The eight parameters fill the matrix row by row; the ninth element is fixed at 1 because a
// homography is defined only up to scale.
cv::Matx33d homographyOf(const R::Parameters& p)
{
    return {p[R::H0], p[R::H1], p[R::H2], p[R::H3], p[R::H4], p[R::H5], p[R::H6], p[R::H7], 1.0};
}

cv::Point2d apply(const cv::Matx33d& h, const cv::Point2d& p)
{
    // The division by the third component makes this a perspective mapping. A point for which it
    // is zero comes out as not finite, which evaluatePenCheck tests for on the camera points.
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

// The fitted model's board coordinates (before mirroring and placement).
cv::Point2d toModel(const QPointF& screenPoint, const CalibrationContext& ctx, int nDevNum)
{
    const ConfigStore& config = ctx.config();
    // The same frame orientToScreen uses; its corner is taken off first and a frame at 0, 0 passed
    // on, so that only the mirroring is applied.
    const QRect frame = orientationFrame(ctx.screenRect(nDevNum), config.fixedFrame());
    double X = 0.0;
    double Y = 0.0;
    // The mirroring is its own inverse.
    orientPoint(screenPoint.x() - frame.left(), screenPoint.y() - frame.top(), config.checkCeiling() ? 1 : 0,
                config.checkRear() ? 1 : 0, QRect(0, 0, frame.width(), frame.height()), X, Y);
    return {X, Y};
}

struct Observation {
    cv::Point2d undistorted;  // the pen's camera point after the lens step
    cv::Point2d target;       // model coordinates
};

// Squared distances of the pointers from their targets with the emitter
// plane at dHeightPx; infinity where that plane has no homography.
double cost(const R::Parameters& fitted, const BoardPose& pose, double dHeightPx,
            const std::array<Observation, kPenCheckTargets>& observations,
            std::array<double, kPenCheckTargets>* pDistances = nullptr)
{
    const auto plane = emitterPlaneParameters(fitted, pose, dHeightPx);
    if (!plane)
        return std::numeric_limits<double>::infinity();
    const cv::Matx33d h = homographyOf(*plane);
    double dSum = 0.0;
    for (int i = 0; i < kPenCheckTargets; ++i) {
        const double d = cv::norm(apply(h, observations[i].undistorted) - observations[i].target);
        // Filled on request, so the final call yields the single distances along with the check
        // that the sum is finite.
        if (pDistances)
            (*pDistances)[i] = d;
        dSum += d * d;
    }
    return dSum;
}

// One parameter: Gauss-Newton on the residual vector, the derivative by
// central differences, kept inside [0, dMaxPx].
std::optional<double> fitHeight(const R::Parameters& fitted, const BoardPose& pose,
                                const std::array<Observation, kPenCheckTargets>& observations, double dStartPx,
                                double dMaxPx)
{
    double h = dStartPx;
    for (int k = 0; k < kIterations; ++k) {
        const auto here = emitterPlaneParameters(fitted, pose, h);
        // The homography is rebuilt on both sides of h because the derivative with respect to the
        // height is taken numerically. If one of the three planes has none, the fit gives up.
        const auto up = emitterPlaneParameters(fitted, pose, h + kDerivativeStepPx);
        const auto down = emitterPlaneParameters(fitted, pose, h - kDerivativeStepPx);
        if (!here || !up || !down)
            return std::nullopt;
        const cv::Matx33d hHere = homographyOf(*here);
        const cv::Matx33d hUp = homographyOf(*up);
        const cv::Matx33d hDown = homographyOf(*down);
        double dNumerator = 0.0;
        double dDenominator = 0.0;
        for (const Observation& o : observations) {
            const cv::Point2d r = apply(hHere, o.undistorted) - o.target;
            // The points lie 2 * 0.25 = 0.5 pixels of height apart, so the difference is
            // multiplied by 0.5 / 0.25 = 2.
            const cv::Point2d j = (apply(hUp, o.undistorted) - apply(hDown, o.undistorted)) * (0.5 / kDerivativeStepPx);
            // Sums for the least-squares step. With a single residual of (3, 0) and a derivative
            // of (0.5, 0) they are 1.5 and 0.25, and the height goes down by 6.
            dNumerator += r.dot(j);
            dDenominator += j.dot(j);
        }
        // Zero means the height does not move the points, so it cannot be determined; the negated
        // form also catches NaN.
        if (!(dDenominator > 0.0))
            return std::nullopt;
        // A step past a limit stops at it. If the next step points outward again, the height no
        // longer changes and the loop ends as settled.
        const double dNext = std::clamp(h - dNumerator / dDenominator, 0.0, dMaxPx);
        const bool bSettled = std::abs(dNext - h) < kSettledPx;
        h = dNext;
        if (bSettled)
            break;
    }
    return h;
}

}  // namespace

// Four points a sixth in from the edges, clockwise from the top left, then the centre. On a 1920 x
// 1080 screen at 0, 0 they are (320, 180), (1600, 180), (1600, 900), (320, 900) and (960, 540).
std::array<QPointF, kPenCheckTargets> penCheckTargets(const QRect& screen)
{
    const double dLeft = screen.left() + kTargetInset * screen.width();
    const double dRight = screen.left() + (1.0 - kTargetInset) * screen.width();
    const double dTop = screen.top() + kTargetInset * screen.height();
    const double dBottom = screen.top() + (1.0 - kTargetInset) * screen.height();
    return {QPointF(dLeft, dTop), QPointF(dRight, dTop), QPointF(dRight, dBottom), QPointF(dLeft, dBottom),
            QPointF(screen.left() + screen.width() / 2.0, screen.top() + screen.height() / 2.0)};
}

std::optional<PenCheckResult> evaluatePenCheck(const CalibrationContext& ctx, int nDevNum,
                                               const std::array<QPointF, kPenCheckTargets>& targets,
                                               const std::array<QPointF, kPenCheckTargets>& pointers)
{
    const ConfigStore& config = ctx.config();
    const CameraModels& models = ctx.models(nDevNum);
    const std::optional<BoardPose> pose = models.boardPose();
    // The fit varies the plane relative to the camera pose, so without a pose, or with the
    // correction not wanted, there is nothing to measure.
    if (!wantsParallaxCorrection(config) || !pose)
        return std::nullopt;
    const R::Parameters fitted = models.fittedParameters();
    // The height the pointers were mapped with. Undoing the mapping needs exactly this one, and it
    // is also where the search starts.
    const double dInForcePx = models.emitterHeightPx();
    const auto inForce = emitterPlaneParameters(fitted, *pose, dInForcePx);
    if (!inForce)
        return std::nullopt;
    // Each pointer back to the camera point the pen was seen at.
    const cv::Matx33d toCamera = homographyOf(*inForce).inv();
    std::array<Observation, kPenCheckTargets> observations;
    PenCheckResult result;
    for (int i = 0; i < kPenCheckTargets; ++i) {
        const cv::Point2d pointer = toModel(pointers[i], ctx, nDevNum);
        observations[i] = {apply(toCamera, pointer), toModel(targets[i], ctx, nDevNum)};
        // Taken in screen coordinates; mirroring and shifting leave distances unchanged, so it
        // compares with the distances after the fit, which are in model coordinates.
        result.before[i] = std::hypot(pointers[i].x() - targets[i].x(), pointers[i].y() - targets[i].y());
        if (!std::isfinite(observations[i].undistorted.x) || !std::isfinite(observations[i].undistorted.y)
            || !std::isfinite(result.before[i]))
            return std::nullopt;
    }
    // A 1600 mm board with a 1280 pixel frame gives 1.25 mm per pixel. The same factor turns the
    // height limit from millimetres into pixels.
    result.dMmPerPx = config.boardWidthMm() / patternFrameWidthPx(ctx, nDevNum);
    const double dMaxPx = kPenCheckMaxHeightMm / result.dMmPerPx;

    const std::optional<double> found = fitHeight(fitted, *pose, observations, dInForcePx, dMaxPx);
    if (!found)
        return std::nullopt;
    const double h = *found;
    // Also fills result.after with the distances that remain at the fitted height.
    if (!std::isfinite(cost(fitted, *pose, h, observations, &result.after)))
        return std::nullopt;
    result.dHeightPx = h;
    result.dHeightMm = h * result.dMmPerPx;
    for (int i = 0; i < kPenCheckTargets; ++i) {
        result.dMeanBeforePx += result.before[i] / kPenCheckTargets;
        result.dMeanAfterPx += result.after[i] / kPenCheckTargets;
    }
    return result;
}

// The model is changed first, and the configuration is written only if that succeeds, so a height
// the model refused is not saved. Once stored, emitterHeightPx returns it in place of the
// configured height, so later fits use it too.
bool applyPenCheck(CalibrationContext& ctx, int nDevNum, const PenCheckResult& result)
{
    ConfigStore& config = ctx.config();
    if (!ctx.models(nDevNum).setEmitterHeight(result.dHeightPx, lensDesign(config.lensSelect()))) {
        qCWarning(lcCalibration) << "Pen check: the measured emitter height could not be put in force";
        return false;
    }
    config.setMeasuredEmitterHeightPx(result.dHeightPx);
    config.savePenParallax();
    qCInfo(lcCalibration).nospace() << "Pen check: emitter " << result.dHeightMm << " mm ("
                                    << result.dHeightPx << " px) in front of the board, pointer mean "
                                    << result.dMeanBeforePx << " px before, " << result.dMeanAfterPx
                                    << " px after";
    return true;
}

}  // namespace slate
