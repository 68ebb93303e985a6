#pragma once
// The pen check: five targets touched with the pen tell how far its emitter
// shines in front of the board on this installation (one number, found by
// least squares from where the pointer landed) and how well the calibration
// hits the touched points.

#include <array>
#include <optional>

#include <QPointF>
#include <QRect>

#include "calibration-context.h"

namespace slate {

inline constexpr int kPenCheckTargets = 5;
// Above this mean distance, after the measured height is in force, the
// automatic calibration is not good enough and the manual one is offered.
inline constexpr double kPenCheckManualOfferPx = 3.0;
// The measurement covers emitters from the board up to this far in front of
// it; more is a pen held off the board, not an emitter height.
inline constexpr double kPenCheckMaxHeightMm = 20.0;

// The four corners inset by a sixth of the screen, then the centre, in
// screen coordinates.
std::array<QPointF, kPenCheckTargets> penCheckTargets(const QRect& screen);

struct PenCheckResult {
    double dHeightPx = 0.0;  // the emitter's height found, board pixels
    double dHeightMm = 0.0;  // the same over the board's width setting
    double dMmPerPx = 0.0;
    // Distance of each pointer from its target, as touched and as the
    // found height would have placed it; screen pixels.
    std::array<double, kPenCheckTargets> before{};
    std::array<double, kPenCheckTargets> after{};
    double dMeanBeforePx = 0.0;
    double dMeanAfterPx = 0.0;
    bool offersManualCalibration() const { return !(dMeanAfterPx <= kPenCheckManualOfferPx); }
};

// From the targets and where the pointer landed for each (screen
// coordinates, camera nDevNum, with the mapping in force while they were
// touched). Nothing when the calibration in force is no automatic one
// mapped through a camera pose, or a point is not a number.
std::optional<PenCheckResult> evaluatePenCheck(const CalibrationContext& ctx, int nDevNum,
                                               const std::array<QPointF, kPenCheckTargets>& targets,
                                               const std::array<QPointF, kPenCheckTargets>& pointers);

// Puts the found height in force for the camera and keeps it in the
// settings (saved to config.ini).
bool applyPenCheck(CalibrationContext& ctx, int nDevNum, const PenCheckResult& result);

}  // namespace slate
