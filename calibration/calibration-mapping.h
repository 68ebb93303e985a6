#pragma once
// Camera pixel to screen pixel for each camera, and the fit of the model in
// force from the stored point pairs.

#include <QRect>

#include "calibration-context.h"

namespace slate {

// CalibAction after an automatic calibration; LensSelect of the wide lens.
inline constexpr int kCalibActionAutomatic = 3;
inline constexpr int kLensWide = 2;

// The nine-point model is in force after a manual calibration with lens 0;
// the sixteen-point model in every other case, at fit and at mapping time.
bool usesNinePointModel(const ConfigStore& config);

// Never yields NaN: a point the model cannot place (0 / 0, or a model fitted
// from points that are not numbers) comes back as +infinity, off every screen.
void mapCameraToScreen(CalibrationContext& ctx, double x, double y, int nDevNum, double& X,
                       double& Y);
// Mirroring and placement of a sixteen-point result.
void orientToScreen(const CalibrationContext& ctx, double X, double Y, double& Xs, double& Ys,
                    int nDevNum);
bool isInsideScreen(CalibrationContext& ctx, int x, int y, bool withMargin, int nDevNum);
// Fits the camera's model in force; a sixteen-point fit sets ctx.fitted().
// After an automatic calibration, with the parallax correction on, the pen
// is mapped through its emitter's plane (and the wide lens's fixed tuning
// offsets, a rough stand-in for that, are taken out again); where the fit
// yields no plausible pose, the board and the offsets stay, and the log
// says so.
void fitCalibration(CalibrationContext& ctx, int nDevNum);

// Whether the emitter-plane mapping is wanted for the calibration in force:
// an automatic one (a manual one was taken with the pen and maps its
// emitter already) with the correction switched on.
bool wantsParallaxCorrection(const ConfigStore& config);
// The width in screen pixels of the frame the pattern is laid out in.
int patternFrameWidthPx(const CalibrationContext& ctx, int nDevNum);
// The emitter's height in board pixels for this camera: the pen check's
// measurement, else the pen's height over the board's width.
double emitterHeightPx(const CalibrationContext& ctx, int nDevNum);

// --- the pure pieces of the above
// The rectangle a sixteen-point result is placed in: the screen itself, or
// with the fixed frame the 1280 x 800 frame on the screen's side of 0.
QRect orientationFrame(const QRect& screen, bool bFixedFrame);
// Mirrors by the mounting flags and moves into the frame. Flag values other
// than 0 and 1 mirror y only.
void orientPoint(double X, double Y, int nCeiling, int nRear, const QRect& frame, double& Xs,
                 double& Ys);
// Strict on the left and top, inclusive on the right and bottom; NaN is out.
bool insideWithMargin(double X, double Y, const QRect& rect, int nMarginX, int nMarginY);

}  // namespace slate
