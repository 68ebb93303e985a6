#pragma once
// The automatic pattern's dots are discs, and the camera sees the board at a
// slant: the half of a disc nearer the camera images larger, so the centroid
// of a dot's image lies towards the camera from where its centre appears (on
// a wide lens's default installation up to 0.85 camera px near the camera,
// several screen pixels on the board). The fit wants the centres' images.
// From a first fit of the centroids, each dot's offset is predicted under
// that model and taken out of its centroid.

#include <array>
#include <cstdint>
#include <optional>

#include <opencv2/core/types.hpp>

#include "calibration-radial.h"

namespace slate {

class CalibrationContext;

// A dot of the pattern in board pixels (the fit's pattern coordinates).
struct BoardDisc {
    cv::Point2d centre;
    double dRadiusPx = 0.0;
};

using DotPoints = std::array<cv::Point2d, RadialCalib::kPointCount>;
using BoardDiscs = std::array<BoardDisc, RadialCalib::kPointCount>;

// Where the centroid of the disc's image lies against the image of its
// centre under the model (camera pixels); near is a camera point near the
// disc's image to start from. Nothing when the model cannot be inverted
// there.
std::optional<cv::Point2d> discCentroidOffset(const RadialCalib& model, const BoardDisc& disc,
                                              const cv::Point2d& near);

// The images of the discs' centres, from the centroids of their images.
// Nothing when the centroids do not fit (their own fit fails).
std::optional<DotPoints> discCentresFromCentroids(const DotPoints& centroids, const BoardDiscs& discs,
                                                  std::uint8_t nCeiling, std::uint8_t nRear);

// The detected dots of camera nDevNum (its USImage, with the pattern built)
// moved from their centroids to their centres' images. The wide lens's
// tuning offsets in the stored points stay as they are. False, and nothing
// changes, when no fit of the centroids comes out.
bool centreDetectedDots(CalibrationContext& ctx, int nDevNum);

}  // namespace slate
