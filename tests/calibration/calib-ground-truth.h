#pragma once
// Known models to generate calibration points from, an independent reference
// fit for the nine-point model, and error statistics over a dense grid.

#include <array>
#include <functional>

#include <opencv2/core.hpp>

#include "calibration-radial.h"

namespace slate::test {

// Row-major h0 ... h8 of a camera-to-screen homography.
using Homography = std::array<double, 9>;

Homography homographyFromMatx(const cv::Matx33d& H);
void applyHomography(const Homography& h, double x, double y, double& X, double& Y);

// The homography that takes the four src corners onto the four dst corners.
Homography homographyFromCorners(const std::array<cv::Point2d, 4>& src,
                                 const std::array<cv::Point2d, 4>& dst);

// The camera point a radial model maps onto (X, Y): the homography inverted,
// then the distortion by Newton's method along the radius.
cv::Point2d invertRadial(const RadialCalib::Parameters& p, double X, double Y);

// Normalised DLT (Hartley) through cv::SVD: the peer fit for the nine-point
// model, scaled to h8 = 1.
Homography referenceDlt(const std::vector<cv::Point2d>& image,
                        const std::vector<cv::Point2d>& pattern);

// A real installation near the mounting's starting set, but not on it.
RadialCalib::Parameters nearStartInstallation(int nCeiling, int nRear);

struct ErrorStats {
    double dMean = 0.0;
    double dP95 = 0.0;
    double dMax = 0.0;
    int nPoints = 0;
};

// Distance between two mappings at every stride-th camera pixel whose true
// position falls inside [0, W) x [0, H) of the screen (after subtracting the
// screen origin).
ErrorStats compareOverGrid(const std::function<void(double, double, double&, double&)>& truth,
                           const std::function<void(double, double, double&, double&)>& fitted,
                           const cv::Rect2d& screen, int nStride = 2);

}  // namespace slate::test
