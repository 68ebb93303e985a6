/*
 * Turns a camera pixel into a screen pixel and refits the model that does it. The configuration
 * picks between two paths: the nine-point homography, whose result only needs the screen's offset,
 * and the sixteen-point model, whose result is mirrored for the mounting and then moved into a
 * frame. Fitting and mapping ask the same predicate, so the configuration must not change between
 * the two without a new fit.
 */
#include "calibration-mapping.h"

#include <cmath>
#include <limits>

#include "calibration-fit-residual.h"
#include "calibration-log.h"
#include "calibration-points.h"
#include "settings-camera-geometry.h"

namespace slate {

namespace {

// The useful-cell margin: 12 pixels of a 640 x 480 camera, scaled to the screen.
constexpr int kInsideMarginCameraPx = 12;

// Infinity fails the upper bound in insideWithMargin, so an unplaceable point counts as outside
// while callers still get a value that compares normally.
double notNaN(double v)
{
    return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
}

}  // namespace

bool usesNinePointModel(const ConfigStore& config)
{
    return config.lensSelect() == 0 && config.calibAction() == 2;
}

QRect orientationFrame(const QRect& screen, bool bFixedFrame)
{
    if (!bFixedFrame)
        return screen;
    // Only the sign of the screen's corner counts, not its distance: a screen starting at x =
    // -1920 gets a frame starting at -1280, and one starting at 0 or 1920 gets a frame starting at
    // 0.
    const int nLeft = screen.left() < 0 ? -kFixedFrameWidthPx : 0;
    const int nTop = screen.top() < 0 ? -kFixedFrameHeightPx : 0;
    return QRect(nLeft, nTop, kFixedFrameWidthPx, kFixedFrameHeightPx);
}

void orientPoint(double X, double Y, int nCeiling, int nRear, const QRect& frame, double& Xs,
                 double& Ys)
{
    // The four mountings give: neither flag, no mirror; rear only, x; ceiling only, both axes,
    // which is a half turn; ceiling and rear, y only.
    const bool bMirrorX = (nCeiling == 0 && nRear == 1) || (nCeiling == 1 && nRear == 0);
    // Ceiling and rear together undo the horizontal mirror; a flag value the
    // table does not know is taken as that case.
    const bool bMirrorY = !(nCeiling == 0 && (nRear == 0 || nRear == 1));
    // The targets lie symmetric about the frame's middle (a target at X has
    // its mirror image at W - X), and a mirrored mounting labels each dot
    // with its mirror image's target: W - X undoes that. W - 1 - X left
    // the pointer a pixel short on each mirrored axis.
    const double Xm = bMirrorX ? frame.width() - X : X;
    const double Ym = bMirrorY ? frame.height() - Y : Y;
    // The offset is added after mirroring, because the mirror works on coordinates that start at
    // the frame's own corner. For a 1920 wide frame at left = 1920, X = 100 mirrors to 1820 and
    // lands at 3740.
    Xs = Xm + frame.left();
    Ys = Ym + frame.top();
}

bool insideWithMargin(double X, double Y, const QRect& rect, int nMarginX, int nMarginY)
{
    return rect.left() - nMarginX < X && X <= rect.right() + nMarginX &&
           rect.top() - nMarginY < Y && Y <= rect.bottom() + nMarginY;
}

void orientToScreen(const CalibrationContext& ctx, double X, double Y, double& Xs, double& Ys,
                    int nDevNum)
{
    const ConfigStore& config = ctx.config();
    const QRect frame = orientationFrame(ctx.screenRect(nDevNum), config.fixedFrame());
    orientPoint(X, Y, config.checkCeiling() ? 1 : 0, config.checkRear() ? 1 : 0, frame, Xs, Ys);
}

void mapCameraToScreen(CalibrationContext& ctx, double x, double y, int nDevNum, double& X,
                       double& Y)
{
    // Must be the same choice fitCalibration made, since each model is fitted separately.
    if (usesNinePointModel(ctx.config())) {
        // The homography carries the orientation; the offset is the real
        // screen's, also with the fixed frame.
        double Xh = 0.0;
        double Yh = 0.0;
        ctx.models(nDevNum).mapNinePoint(x, y, Xh, Yh);
        const QRect& screen = ctx.screenRect(nDevNum);
        X = Xh + screen.left();
        Y = Yh + screen.top();
    } else {
        double Xr = 0.0;
        double Yr = 0.0;
        ctx.models(nDevNum).mapSixteenPoint(x, y, Xr, Yr);
        orientToScreen(ctx, Xr, Yr, X, Y, nDevNum);
    }
    // Done last so that both branches are covered, including a NaN that passed through the
    // mirroring.
    X = notNaN(X);
    Y = notNaN(Y);
}

bool isInsideScreen(CalibrationContext& ctx, int x, int y, bool withMargin, int nDevNum)
{
    const QRect& screen = ctx.screenRect(nDevNum);
    const int W = screen.width();
    const int H = screen.height();
    // Multiplying before the integer division keeps the precision: for 1920 x 1080 and a 640 x 480
    // camera the margins are 12 * 1920 / 640 = 36 and 12 * 1080 / 480 = 27 pixels.
    const int mx = withMargin ? kInsideMarginCameraPx * W / kFrameWidth : 0;
    const int my = withMargin ? kInsideMarginCameraPx * H / kFrameHeight : 0;

    double X = 0.0;
    double Y = 0.0;
    mapCameraToScreen(ctx, x, y, nDevNum, X, Y);
    const FixedFrame& frame = ctx.fixedFrame();
    // A frame size of zero would divide by zero below, so the point is then tested as it was
    // mapped.
    if (ctx.config().fixedFrame() && frame.w0 != 0.0 && frame.h0 != 0.0) {
        X = (X - frame.x0) * (W / frame.w0);
        Y = (Y - frame.y0) * (H / frame.h0);
    }
    return insideWithMargin(X, Y, screen, mx, my);
}

bool wantsParallaxCorrection(const ConfigStore& config)
{
    return config.parallaxCorrection() && config.calibAction() == kCalibActionAutomatic
           && !usesNinePointModel(config);
}

int patternFrameWidthPx(const CalibrationContext& ctx, int nDevNum)
{
    return ctx.config().fixedFrame() ? kFixedFrameWidthPx : ctx.screenRect(nDevNum).width();
}

double emitterHeightPx(const CalibrationContext& ctx, int nDevNum)
{
    const ConfigStore& config = ctx.config();
    // A measured height wins over the configured one and is already in pixels, so it needs no
    // board width.
    if (config.measuredEmitterHeightPx() > 0.0)
        return config.measuredEmitterHeightPx();
    // Written as a negated comparison so that NaN is caught along with zero and negative widths.
    // The 0 returned makes fitCalibration take the plain fit.
    if (!(config.boardWidthMm() > 0.0))
        return 0.0;
    // Millimetres times pixels per millimetre: 10 mm on a 1600 mm board with a 1280 pixel frame
    // gives 8 pixels.
    return config.emitterHeightMm() * patternFrameWidthPx(ctx, nDevNum) / config.boardWidthMm();
}

// Tries the most specific fit first and falls back. The nine-point branch leaves the fitted flag
// as it was; each sixteen-point path sets it.
void fitCalibration(CalibrationContext& ctx, int nDevNum)
{
    const ConfigStore& config = ctx.config();
    const CameraRecord& record = config.camera(nDevNum);
    CameraModels& models = ctx.models(nDevNum);
    if (usesNinePointModel(config)) {
        models.fitNinePoint(record.USImage, record.USPattern);
        return;
    }
    const std::uint8_t nCeiling = config.checkCeiling() ? 1 : 0;
    const std::uint8_t nRear = config.checkRear() ? 1 : 0;
    const double dHeightPx = wantsParallaxCorrection(config) ? emitterHeightPx(ctx, nDevNum) : 0.0;
    // Zero stands both for a correction that is not wanted and for a height that cannot be worked
    // out.
    if (!(dHeightPx > 0.0)) {
        ctx.setFitted(models.fitSixteenPoint(record.USImage, record.USPattern, nCeiling, nRear));
        return;
    }
    if (models.fitSixteenPointOnEmitterPlane(sixteenPointFitInput(config, nDevNum, true), record.USPattern,
                                             nCeiling, nRear, dHeightPx, lensDesign(config.lensSelect()))) {
        ctx.setFitted(true);
        return;
    }
    qCWarning(lcCalibration).nospace() << "Camera " << nDevNum
                                       << ": no plausible camera pose from the fit; the pen is mapped "
                                          "onto the board without the parallax correction";
    // The same plain fit as without a height, so a failed pose costs the correction but not the
    // calibration.
    ctx.setFitted(models.fitSixteenPoint(record.USImage, record.USPattern, nCeiling, nRear));
}

}  // namespace slate
