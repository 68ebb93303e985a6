#include "calibration-pose.h"

#include <cmath>
#include <iterator>

#include <opencv2/core.hpp>

namespace slate {

namespace {

using R = RadialCalib;

// How far the recovered axes may be from orthonormal before the pose is
// taken for a fit of something else: lens residue and a unit's focal length
// a quarter off the nominal one stay well inside.
constexpr double kAxisLengthTolerance = 0.3;
constexpr double kAxisAngleTolerance = 0.3;  // cosine
constexpr double kSmallestDenominator = 1e-12;

cv::Matx33d homographyOf(const R::Parameters& p)
{
    return {p[R::H0], p[R::H1], p[R::H2], p[R::H3], p[R::H4], p[R::H5], p[R::H6], p[R::H7], 1.0};
}

bool allFinite(const cv::Matx33d& m)
{
    for (double v : m.val)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Board to camera (undistorted, centred on the principal point).
std::optional<cv::Matx33d> centredBoardToCamera(const R::Parameters& p)
{
    const cv::Matx33d toBoard = homographyOf(p);
    if (!allFinite(toBoard) || std::abs(cv::determinant(toBoard)) < kSmallestDenominator)
        return std::nullopt;
    const cv::Matx33d shift(1.0, 0.0, -p[R::CX], 0.0, 1.0, -p[R::CY], 0.0, 0.0, 1.0);
    const cv::Matx33d g = shift * toBoard.inv();
    if (!allFinite(g))
        return std::nullopt;
    return g;
}

}  // namespace

double nominalFocalPx(int nLensSelect)
{
    // Camera pixels, by lens type: the original lens, the standard and the
    // wide one.
    constexpr double kFocalPx[] = {200.0, 195.0, 165.0};
    return nLensSelect >= 0 && nLensSelect < int(std::size(kFocalPx)) ? kFocalPx[nLensSelect] : 0.0;
}

double focalFromHomography(const R::Parameters& params)
{
    const auto boardToCamera = centredBoardToCamera(params);
    if (!boardToCamera)
        return 0.0;
    cv::Matx33d g = *boardToCamera;
    // Scale-free from here on; normalising keeps the products below in range.
    g *= 1.0 / cv::norm(g);
    const cv::Vec3d g1(g(0, 0), g(1, 0), g(2, 0));
    const cv::Vec3d g2(g(0, 1), g(1, 1), g(2, 1));
    // With w = 1 / f^2 the board axes K^-1 g1 and K^-1 g2 are orthogonal and
    // of equal length: a1 w + b1 = 0 and a2 w + b2 = 0, solved together.
    const double a1 = g1[0] * g2[0] + g1[1] * g2[1];
    const double b1 = g1[2] * g2[2];
    const double a2 = g1[0] * g1[0] + g1[1] * g1[1] - g2[0] * g2[0] - g2[1] * g2[1];
    const double b2 = g1[2] * g1[2] - g2[2] * g2[2];
    const double dDenominator = a1 * a1 + a2 * a2;
    if (!(dDenominator > 0.0))
        return 0.0;
    const double w = -(a1 * b1 + a2 * b2) / dDenominator;
    return w > 0.0 ? 1.0 / std::sqrt(w) : 0.0;
}

std::optional<BoardPose> recoverBoardPose(const R::Parameters& params, double f)
{
    if (f == 0.0)
        f = focalFromHomography(params);
    if (!(f >= kPlausibleFocalMinPx && f <= kPlausibleFocalMaxPx))
        return std::nullopt;
    const auto boardToCamera = centredBoardToCamera(params);
    if (!boardToCamera)
        return std::nullopt;
    cv::Matx33d g = *boardToCamera;
    g *= 1.0 / cv::norm(g);
    const cv::Vec3d m1(g(0, 0) / f, g(1, 0) / f, g(2, 0));
    const cv::Vec3d m2(g(0, 1) / f, g(1, 1) / f, g(2, 1));
    const cv::Vec3d m3(g(0, 2) / f, g(1, 2) / f, g(2, 2));
    const double n1 = cv::norm(m1);
    const double n2 = cv::norm(m2);
    if (!(n1 > 0.0 && n2 > 0.0) || std::abs(n1 / n2 - 1.0) > kAxisLengthTolerance
        || std::abs(m1.dot(m2)) / (n1 * n2) > kAxisAngleTolerance)
        return std::nullopt;
    double dScale = 2.0 / (n1 + n2);
    // The board lies in front of the camera.
    if (m3[2] * dScale < 0.0)
        dScale = -dScale;
    const cv::Vec3d r1 = m1 * dScale;
    const cv::Vec3d r2 = m2 * dScale;
    const cv::Vec3d r3 = r1.cross(r2);
    cv::Matx33d rotation(r1[0], r2[0], r3[0], r1[1], r2[1], r3[1], r1[2], r2[2], r3[2]);
    // The nearest rotation to the nearly orthonormal axes.
    cv::SVD svd(rotation);
    rotation = cv::Matx33d(cv::Mat(svd.u * svd.vt));

    BoardPose pose;
    pose.dFocalPx = f;
    pose.centre = {params[R::CX], params[R::CY]};
    pose.rotation = rotation;
    pose.translation = m3 * dScale;
    pose.cameraInBoard = -(rotation.t() * pose.translation);
    if (!allFinite(rotation) || !std::isfinite(pose.cameraInBoard[2]) || pose.cameraInBoard[2] == 0.0)
        return std::nullopt;
    return pose;
}

std::optional<R::Parameters> emitterPlaneParameters(const R::Parameters& params, const BoardPose& pose,
                                                    double dHeightPx)
{
    const auto boardToCamera = centredBoardToCamera(params);
    if (!boardToCamera)
        return std::nullopt;
    const cv::Matx33d& g = *boardToCamera;
    // g is s K [r1 r2 t] for some scale s; the plane z = zE maps by
    // K [r1 r2 (t + zE r3)], so only the last column moves, by s zE K r3.
    // The scale comes from the axes: |K^-1 g1| = s.
    const cv::Vec3d m1(g(0, 0) / pose.dFocalPx, g(1, 0) / pose.dFocalPx, g(2, 0));
    const cv::Vec3d m2(g(0, 1) / pose.dFocalPx, g(1, 1) / pose.dFocalPx, g(2, 1));
    const cv::Vec3d m3(g(0, 2) / pose.dFocalPx, g(1, 2) / pose.dFocalPx, g(2, 2));
    double s = (cv::norm(m1) + cv::norm(m2)) / 2.0;
    if (m3[2] < 0.0)
        s = -s;
    const double zE = pose.cameraInBoard[2] > 0.0 ? dHeightPx : -dHeightPx;
    const cv::Vec3d r3(pose.rotation(0, 2), pose.rotation(1, 2), pose.rotation(2, 2));
    const cv::Vec3d shift(s * zE * pose.dFocalPx * r3[0], s * zE * pose.dFocalPx * r3[1], s * zE * r3[2]);
    cv::Matx33d planeToCamera = g;
    for (int i = 0; i < 3; ++i)
        planeToCamera(i, 2) += shift[i];
    const cv::Matx33d unshift(1.0, 0.0, params[R::CX], 0.0, 1.0, params[R::CY], 0.0, 0.0, 1.0);
    const cv::Matx33d cameraToPlane = (unshift * planeToCamera).inv();
    if (!allFinite(cameraToPlane) || std::abs(cameraToPlane(2, 2)) < kSmallestDenominator)
        return std::nullopt;
    const cv::Matx33d h = cameraToPlane * (1.0 / cameraToPlane(2, 2));
    R::Parameters out = params;
    for (int k = 0; k < 8; ++k)
        out[R::H0 + k] = h.val[k];
    return out;
}

}  // namespace slate
