#include "calibration-pose.h"

#include <cmath>
#include <iterator>

#include <opencv2/core.hpp>

#include "calibration-log.h"

namespace slate {

namespace {

using R = RadialCalib;

// How far the recovered axes may be from orthonormal before the pose is
// taken for a fit of something else: lens residue and a unit's focal length
// a quarter off the nominal one stay well inside.
constexpr double kAxisLengthTolerance = 0.3;
constexpr double kAxisAngleTolerance = 0.3;  // cosine
constexpr double kSmallestDenominator = 1e-12;
// A unit's focal length against its lens design's, and its principal point's
// distance from the design's, beyond which the pinhole found is taken for
// another lens or a fit of something else.
constexpr double kUnitFocalMinPart = 0.6;
constexpr double kUnitFocalMaxPart = 1.6;
constexpr double kPrincipalShiftMaxPx = 2.5;
constexpr int kPrincipalRounds = 20;
constexpr double kPrincipalSettledPx = 1e-3;
constexpr double kPrincipalStepPx = 0.5;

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

cv::Point2d distortionCentre(const R::Parameters& p)
{
    return {p[R::CX], p[R::CY]};
}

// Board to camera (undistorted, centred on the principal point).
std::optional<cv::Matx33d> centredBoardToCamera(const R::Parameters& p, const cv::Point2d& principal)
{
    const cv::Matx33d toBoard = homographyOf(p);
    if (!allFinite(toBoard) || std::abs(cv::determinant(toBoard)) < kSmallestDenominator)
        return std::nullopt;
    const cv::Matx33d shift(1.0, 0.0, -principal.x, 0.0, 1.0, -principal.y, 0.0, 0.0, 1.0);
    const cv::Matx33d g = shift * toBoard.inv();
    if (!allFinite(g))
        return std::nullopt;
    return g;
}

// The two conditions on w = 1 / f^2 that make the board axes K^-1 g1 and
// K^-1 g2 orthogonal (a1 w + b1 = 0) and of equal length (a2 w + b2 = 0),
// for the principal point given; the axes scale-free (g normalised).
struct AxisConditions {
    cv::Vec3d g1;
    cv::Vec3d g2;
    double a1 = 0.0;
    double b1 = 0.0;
    double a2 = 0.0;
    double b2 = 0.0;
    double equalLengthW() const { return std::abs(a2) > kSmallestDenominator ? -b2 / a2 : 0.0; }
};

std::optional<AxisConditions> axisConditions(const R::Parameters& params, const cv::Point2d& principal)
{
    const auto boardToCamera = centredBoardToCamera(params, principal);
    if (!boardToCamera)
        return std::nullopt;
    cv::Matx33d g = *boardToCamera;
    // Scale-free from here on; normalising keeps the products below in range.
    g *= 1.0 / cv::norm(g);
    AxisConditions c;
    c.g1 = cv::Vec3d(g(0, 0), g(1, 0), g(2, 0));
    c.g2 = cv::Vec3d(g(0, 1), g(1, 1), g(2, 1));
    c.a1 = c.g1[0] * c.g2[0] + c.g1[1] * c.g2[1];
    c.b1 = c.g1[2] * c.g2[2];
    c.a2 = c.g1[0] * c.g1[0] + c.g1[1] * c.g1[1] - c.g2[0] * c.g2[0] - c.g2[1] * c.g2[1];
    c.b2 = c.g1[2] * c.g1[2] - c.g2[2] * c.g2[2];
    return c;
}

// The cosine of the angle between the board axes at the principal point
// given, under the focal length of the equal-length condition there.
std::optional<double> axisAngleCosine(const R::Parameters& params, const cv::Point2d& principal)
{
    const auto c = axisConditions(params, principal);
    if (!c)
        return std::nullopt;
    const double w = c->equalLengthW();
    if (!(w > 0.0))
        return std::nullopt;
    const double dLengths = std::sqrt(((c->g1[0] * c->g1[0] + c->g1[1] * c->g1[1]) * w + c->g1[2] * c->g1[2])
                                      * ((c->g2[0] * c->g2[0] + c->g2[1] * c->g2[1]) * w + c->g2[2] * c->g2[2]));
    if (!(dLengths > 0.0))
        return std::nullopt;
    return (c->a1 * w + c->b1) / dLengths;
}

}  // namespace

LensDesign lensDesign(int nLensSelect)
{
    // Camera pixels, by lens type: the original lens, the standard and the
    // wide one.
    static const LensDesign kLenses[] = {
        {200.0, {322.4, 237.6}},
        {195.0, {326.0, 244.0}},
        {165.0, {329.0, 251.5}},
    };
    return nLensSelect >= 0 && nLensSelect < int(std::size(kLenses)) ? kLenses[nLensSelect] : LensDesign{};
}

double focalFromHomography(const R::Parameters& params, std::optional<cv::Point2d> principal)
{
    const auto axes = axisConditions(params, principal.value_or(distortionCentre(params)));
    if (!axes)
        return 0.0;
    const AxisConditions& c = *axes;
    const double dDenominator = c.a1 * c.a1 + c.a2 * c.a2;
    if (!(dDenominator > 0.0))
        return 0.0;
    const double w = -(c.a1 * c.b1 + c.a2 * c.b2) / dDenominator;
    return w > 0.0 ? 1.0 / std::sqrt(w) : 0.0;
}

std::optional<UnitCamera> unitCameraFromHomography(const R::Parameters& params, const LensDesign& lens)
{
    if (!(lens.dFocalPx > 0.0))
        return std::nullopt;
    // The equal-length condition fixes the focal length and hardly depends
    // on the principal point; the orthogonality condition then leaves a
    // curve of principal points. The design's point is projected onto it,
    // the curve taken straight at the last point, until that settles.
    const cv::Point2d design = lens.principal;
    cv::Point2d c = design;
    bool bSettled = false;
    for (int nRound = 0; nRound < kPrincipalRounds && !bSettled; ++nRound) {
        const auto here = axisAngleCosine(params, c);
        const auto right = axisAngleCosine(params, c + cv::Point2d(kPrincipalStepPx, 0.0));
        const auto left = axisAngleCosine(params, c - cv::Point2d(kPrincipalStepPx, 0.0));
        const auto down = axisAngleCosine(params, c + cv::Point2d(0.0, kPrincipalStepPx));
        const auto up = axisAngleCosine(params, c - cv::Point2d(0.0, kPrincipalStepPx));
        if (!here || !right || !left || !down || !up)
            return std::nullopt;
        const cv::Point2d gradient((*right - *left) / (2.0 * kPrincipalStepPx),
                                   (*down - *up) / (2.0 * kPrincipalStepPx));
        const double dNorm2 = gradient.dot(gradient);
        if (!(dNorm2 > 0.0))
            return std::nullopt;
        const cv::Point2d next = design - gradient * ((*here + gradient.dot(design - c)) / dNorm2);
        bSettled = cv::norm(next - c) < kPrincipalSettledPx;
        c = next;
    }
    const auto axes = axisConditions(params, c);
    if (!bSettled || !axes || cv::norm(c - design) > kPrincipalShiftMaxPx)
        return std::nullopt;
    const double w = axes->equalLengthW();
    if (!(w > 0.0))
        return std::nullopt;
    const double f = 1.0 / std::sqrt(w);
    if (!(f >= kUnitFocalMinPart * lens.dFocalPx && f <= kUnitFocalMaxPart * lens.dFocalPx))
        return std::nullopt;
    return UnitCamera{f, c};
}

std::optional<BoardPose> recoverBoardPose(const R::Parameters& params, double f,
                                          std::optional<cv::Point2d> principal)
{
    const cv::Point2d centre = principal.value_or(distortionCentre(params));
    if (f == 0.0)
        f = focalFromHomography(params, centre);
    if (!(f >= kPlausibleFocalMinPx && f <= kPlausibleFocalMaxPx))
        return std::nullopt;
    const auto boardToCamera = centredBoardToCamera(params, centre);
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
    pose.centre = centre;
    pose.rotation = rotation;
    pose.translation = m3 * dScale;
    pose.cameraInBoard = -(rotation.t() * pose.translation);
    if (!allFinite(rotation) || !std::isfinite(pose.cameraInBoard[2]) || pose.cameraInBoard[2] == 0.0)
        return std::nullopt;
    return pose;
}

std::optional<BoardPose> recoverBoardPose(const R::Parameters& params, const LensDesign& lens)
{
    if (!(lens.dFocalPx > 0.0))
        return recoverBoardPose(params);
    if (const auto unit = unitCameraFromHomography(params, lens)) {
        if (auto pose = recoverBoardPose(params, unit->dFocalPx, unit->principal)) {
            qCDebug(lcCalibration).nospace() << "camera pose: focal length " << unit->dFocalPx
                                             << " px, principal point (" << unit->principal.x << ", "
                                             << unit->principal.y << ")";
            return pose;
        }
    }
    qCDebug(lcCalibration) << "camera pose: no camera near the lens design; its focal length at the distortion "
                              "centre";
    return recoverBoardPose(params, lens.dFocalPx);
}

std::optional<R::Parameters> emitterPlaneParameters(const R::Parameters& params, const BoardPose& pose,
                                                    double dHeightPx)
{
    const auto boardToCamera = centredBoardToCamera(params, pose.centre);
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
    const cv::Matx33d unshift(1.0, 0.0, pose.centre.x, 0.0, 1.0, pose.centre.y, 0.0, 0.0, 1.0);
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
