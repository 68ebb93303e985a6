/*
 * Measures how far the fitted sixteen-point model lands from the pattern dots, in pixels and
 * millimetres. The residual gets its camera points from the helper above it, which takes the
 * tuning offsets out of a copy, so the stored record stays as it is.
 */
#include "calibration-fit-residual.h"

#include <cmath>

#include "calibration-mapping.h"
#include "calibration-points.h"

namespace slate {

CalPoints sixteenPointFitInput(const ConfigStore& config, int nDevNum, bool bEmitterPlane)
{
    CalPoints points = config.camera(nDevNum).USImage;
    // The stored points carry the tuning offsets (they are what the module
    // keeps); the emitter plane replaces them.
    if (bEmitterPlane && config.lensSelect() == kLensWide) {
        const TuningTable& table = tuningTable(config.edition(), true);
        for (int i = 0; i < kCalibPointCount; ++i) {
            points[i].x = static_cast<float>(points[i].x - table.tx[i]);
            points[i].y = static_cast<float>(points[i].y - table.ty[i]);
        }
    }
    return points;
}

std::optional<FitResidual> sixteenPointFitResidual(const CalibrationContext& ctx, int nDevNum)
{
    const ConfigStore& config = ctx.config();
    if (usesNinePointModel(config) || !ctx.fitted())
        return std::nullopt;
    const CameraModels& models = ctx.models(nDevNum);
    const CalPoints image = sixteenPointFitInput(config, nDevNum, models.emitterHeightPx() > 0.0);
    const CalPoints& pattern = config.camera(nDevNum).USPattern;
    // The board's own parameters are applied here because mapSixteenPoint may map onto the emitter
    // plane, while the pattern dots lie on the board.
    RadialCalib model;
    model.setParameters(models.fittedParameters());
    double dSum = 0.0;
    for (int i = 0; i < kCalibPointCount; ++i) {
        double X = 0.0;
        double Y = 0.0;
        model.apply(image[i].x, image[i].y, X, Y);
        dSum += std::hypot(X - pattern[i].x, Y - pattern[i].y);
    }
    const double dMeanPx = dSum / kCalibPointCount;
    const int nFrameWidthPx = patternFrameWidthPx(ctx, nDevNum);
    // One point that is not a number spoils the whole sum, so testing the mean covers all points.
    if (!std::isfinite(dMeanPx) || nFrameWidthPx <= 0)
        return std::nullopt;
    // For example, 2 px on a 1600 mm board with a 1280 px frame gives 2.5 mm.
    return FitResidual{dMeanPx, dMeanPx * config.boardWidthMm() / nFrameWidthPx};
}

}  // namespace slate
