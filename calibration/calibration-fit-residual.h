#pragma once
// How closely the fitted sixteen-point model meets the dots it was fitted
// to: the figure a teacher is told after an automatic calibration, before
// the pen itself is checked.

#include <optional>

#include "calibration-camera-models.h"
#include "calibration-context.h"

namespace slate {

struct FitResidual {
    double dMeanPx = 0.0;  // mean distance model to dot, pattern pixels
    double dMeanMm = 0.0;  // the same over the board's width setting
};

// The camera points the sixteen-point fit used: the stored ones, less the
// tuning offsets when the model maps onto the pen's emitter plane.
CalPoints sixteenPointFitInput(const ConfigStore& config, int nDevNum, bool bEmitterPlane);

// Nothing for the nine-point model, an unfitted one or points that are not
// numbers.
std::optional<FitResidual> sixteenPointFitResidual(const CalibrationContext& ctx, int nDevNum);

}  // namespace slate
