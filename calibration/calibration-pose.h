#pragma once
// Where the camera stands in front of the board, from a fitted sixteen-point
// model, and the mapping of the pen's emitter: it shines a few millimetres in
// front of the board, the calibration dots lie on it, so the camera sees the
// emitter displaced from the touched point (parallax) by an amount that
// depends on where the camera stands.

#include <optional>

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include "calibration-radial.h"

namespace slate {

// The board-to-camera pose in board pixels: the homography part of the model
// is K [r1 r2 t] up to scale, K a pinhole with square pixels centred on the
// model's distortion centre.
struct BoardPose {
    double dFocalPx = 0.0;
    cv::Point2d centre;
    cv::Matx33d rotation;     // board axes in camera coordinates (columns)
    cv::Vec3d translation;    // board origin in camera coordinates, board px
    // The camera centre in board coordinates: its z is the camera's distance
    // from the board plane, signed by the board frame's handedness.
    cv::Vec3d cameraInBoard;
};

// Focal lengths outside this range are no camera this product ships with:
// the homography was degenerate or fitted to wrong points.
inline constexpr double kPlausibleFocalMinPx = 100.0;
inline constexpr double kPlausibleFocalMaxPx = 600.0;

// What the program knows of a lens type from its design, camera pixels: the
// focal length and the principal point (focal 0: a type not known).
struct LensDesign {
    double dFocalPx = 0.0;
    cv::Point2d principal;
};
LensDesign lensDesign(int nLensSelect);
inline double nominalFocalPx(int nLensSelect) { return lensDesign(nLensSelect).dFocalPx; }

// The focal length under which the homography's board axes come out
// orthogonal and of equal length (least squares of the two conditions), for
// a principal point at the model's distortion centre or the one given; 0
// when none is positive.
double focalFromHomography(const RadialCalib::Parameters& params, std::optional<cv::Point2d> principal = {});

// The unit's own pinhole (square pixels) under which the homography is a
// view of the square-pixel board: the principal point nearest the lens
// design's on which both conditions hold, and the focal length there. The
// fitted distortion centre is no principal point: it takes up the lens's
// decentring too (tens of pixels), and a principal point that far off puts
// the focal length, and so the camera's place, a third off. Nothing when no
// such pinhole lies near the design (another lens, a fit of something else).
struct UnitCamera {
    double dFocalPx = 0.0;
    cv::Point2d principal;
};
std::optional<UnitCamera> unitCameraFromHomography(const RadialCalib::Parameters& params, const LensDesign& lens);

// The pose under the focal length given, or (0) the homography's own, with
// the principal point at the distortion centre or the one given.
// Nothing when no plausible pose comes out (degenerate homography, focal
// length out of range, axes far from orthogonal, board behind the camera).
std::optional<BoardPose> recoverBoardPose(const RadialCalib::Parameters& params, double dFocalPx = 0.0,
                                          std::optional<cv::Point2d> principal = {});
// The pose for a lens type: under the unit's camera found from the
// homography near the design; where none is found, under the design's focal
// length with the principal point at the distortion centre. A type not
// known: the homography's own focal length.
std::optional<BoardPose> recoverBoardPose(const RadialCalib::Parameters& params, const LensDesign& lens);

// The model with its homography replaced by the one onto the plane
// dHeightPx in front of the board (on the camera's side): a camera point of
// the emitter maps onto the board point under it. The distortion stays; at
// height 0 the model is the fitted one. Nothing when that plane's
// homography cannot be written with h8 = 1.
std::optional<RadialCalib::Parameters> emitterPlaneParameters(const RadialCalib::Parameters& params,
                                                               const BoardPose& pose, double dHeightPx);

}  // namespace slate
