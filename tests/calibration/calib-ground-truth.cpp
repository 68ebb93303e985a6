/*
 * Supplies the exact answers that a calibration fit is measured against. One group of functions
 * builds known camera-to-screen models and runs them forwards or backwards to make point pairs;
 * another computes a separate least-squares homography from such pairs. A last step samples camera
 * pixels through a true and a fitted mapping and reduces the distances to mean, 95th percentile
 * and maximum. Nothing is kept between calls, so each result depends on the arguments alone.
 */
#include "calib-ground-truth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace slate::test {

Homography homographyFromMatx(const cv::Matx33d& H)
{
    // A homography is defined only up to scale, so dividing by the last element gives equal
    // mappings equal numbers. That element must not be zero, which would mean the camera origin
    // maps to infinity.
    Homography h{};
    for (int i = 0; i < 9; ++i)
        h[i] = H.val[i] / H.val[8];
    return h;
}

void applyHomography(const Homography& h, double x, double y, double& X, double& Y)
{
    const double d = h[6] * x + h[7] * y + h[8];
    X = (h[0] * x + h[1] * y + h[2]) / d;
    Y = (h[3] * x + h[4] * y + h[5]) / d;
}

Homography homographyFromCorners(const std::array<cv::Point2d, 4>& src,
                                 const std::array<cv::Point2d, 4>& dst)
{
    // Eight equations in h0 ... h7 with h8 = 1.
    cv::Matx<double, 8, 8> A;
    cv::Matx<double, 8, 1> b;
    for (int i = 0; i < 4; ++i) {
        const double x = src[i].x;
        const double y = src[i].y;
        const double X = dst[i].x;
        const double Y = dst[i].y;
        // Multiplying X = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) by its denominator makes it
        // linear in h. The corner (520, 85) going to X = 1279 gives the row 520, 85, 1, 0, 0, 0,
        // -665080, -108715 with right side 1279.
        const double rx[8] = {x, y, 1, 0, 0, 0, -x * X, -y * X};
        const double ry[8] = {0, 0, 0, x, y, 1, -x * Y, -y * Y};
        for (int c = 0; c < 8; ++c) {
            A(2 * i, c) = rx[c];
            A(2 * i + 1, c) = ry[c];
        }
        b(2 * i) = X;
        b(2 * i + 1) = Y;
    }
    const cv::Matx<double, 8, 1> h = A.solve(b, cv::DECOMP_LU);
    return {h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), 1.0};
}

cv::Point2d invertRadial(const RadialCalib::Parameters& p, double X, double Y)
{
    using R = RadialCalib;
    const cv::Matx33d H(p[R::H0], p[R::H1], p[R::H2], p[R::H3], p[R::H4], p[R::H5], p[R::H6],
                        p[R::H7], 1.0);
    const cv::Vec3d q = H.inv() * cv::Vec3d(X, Y, 1.0);
    const double tx = q[0] / q[2] - p[R::CX];
    const double ty = q[1] / q[2] - p[R::CY];
    const double t = std::hypot(tx, ty);
    // At the distortion centre the direction tx / t would be 0 / 0, so the centre itself is
    // returned.
    if (t == 0.0)
        return {p[R::CX], p[R::CY]};
    // rho * f(rho^2) = t
    double rho = t;
    for (int i = 0; i < 60; ++i) {
        const double s = rho * rho;
        const double f = 1.0 + p[R::K1] * s + p[R::K2] * s * s + p[R::K3] * s * s * s;
        // The derivative of f by s, not by rho; the chain rule adds the factor 2 * rho, hence 2 *
        // s * fp in the step below. With all K zero the start rho = t is already the solution.
        const double fp = p[R::K1] + 2.0 * p[R::K2] * s + 3.0 * p[R::K3] * s * s;
        rho -= (rho * f - t) / (f + 2.0 * s * fp);
    }
    return {p[R::CX] + rho * tx / t, p[R::CY] + rho * ty / t};
}

namespace {

// Moves the centroid to the origin and the mean distance to sqrt(2).
cv::Matx33d normalisation(const std::vector<cv::Point2d>& pts)
{
    cv::Point2d c(0, 0);
    for (const auto& p : pts)
        c += p;
    c *= 1.0 / pts.size();
    double dMean = 0.0;
    for (const auto& p : pts)
        dMean += std::hypot(p.x - c.x, p.y - c.y);
    dMean /= pts.size();
    // For (0, 0) and (2, 0) the centroid is (1, 0) and the mean distance 1, so they become (-1.41,
    // 0) and (1.41, 0). The points must not all coincide, or dMean is zero.
    const double s = std::sqrt(2.0) / dMean;
    return {s, 0, -s * c.x, 0, s, -s * c.y, 0, 0, 1};
}

cv::Point2d transformed(const cv::Matx33d& T, const cv::Point2d& p)
{
    const cv::Vec3d q = T * cv::Vec3d(p.x, p.y, 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

}  // namespace

Homography referenceDlt(const std::vector<cv::Point2d>& image,
                        const std::vector<cv::Point2d>& pattern)
{
    const cv::Matx33d Ti = normalisation(image);
    const cv::Matx33d Tp = normalisation(pattern);
    const int n = static_cast<int>(image.size());
    cv::Mat A(2 * n, 9, CV_64FC1);
    for (int i = 0; i < n; ++i) {
        const cv::Point2d a = transformed(Ti, image[i]);
        const cv::Point2d b = transformed(Tp, pattern[i]);
        const double rx[9] = {a.x, a.y, 1, 0, 0, 0, -a.x * b.x, -a.y * b.x, -b.x};
        const double ry[9] = {0, 0, 0, a.x, a.y, 1, -a.x * b.y, -a.y * b.y, -b.y};
        for (int c = 0; c < 9; ++c) {
            A.at<double>(2 * i, c) = rx[c];
            A.at<double>(2 * i + 1, c) = ry[c];
        }
    }
    // Singular values come in descending order, so the last row of vt minimises |A h| for unit h.
    // FULL_UV keeps that ninth row even for four pairs, where A has only eight rows.
    cv::SVD svd(A, cv::SVD::FULL_UV);
    cv::Matx33d Hn;
    for (int i = 0; i < 9; ++i)
        Hn.val[i] = svd.vt.at<double>(8, i);
    // Hn links normalised points, so Ti is applied first and the pattern's scaling is undone last.
    return homographyFromMatx(Tp.inv() * Hn * Ti);
}

ErrorStats compareOverGrid(const std::function<void(double, double, double&, double&)>& truth,
                           const std::function<void(double, double, double&, double&)>& fitted,
                           const cv::Rect2d& screen, int nStride)
{
    ErrorStats stats;
    double dSum = 0.0;
    std::vector<double> errors;
    for (int y = 0; y < 480; y += nStride) {
        for (int x = 0; x < 640; x += nStride) {
            double Xt = 0, Yt = 0, Xf = 0, Yf = 0;
            truth(x, y, Xt, Yt);
            // Written as a negation so that a NaN true position is skipped too; callers can also
            // return a far-off point to leave a pixel out.
            if (!(Xt >= screen.x && Xt < screen.x + screen.width && Yt >= screen.y &&
                  Yt < screen.y + screen.height))
                continue;
            fitted(x, y, Xf, Yf);
            double e = std::hypot(Xf - Xt, Yf - Yt);
            // std::max would silently drop a NaN, and nth_element cannot order one. Infinity makes
            // a failed mapping exceed any finite limit.
            if (!std::isfinite(e))
                e = std::numeric_limits<double>::infinity();
            dSum += e;
            stats.dMax = std::max(stats.dMax, e);
            ++stats.nPoints;
            errors.push_back(e);
        }
    }
    stats.dMean = stats.nPoints ? dSum / stats.nPoints : 0.0;
    if (!errors.empty()) {
        // 200 errors give index 190, a single one index 0, so the index stays inside the vector.
        const auto nAt = static_cast<std::ptrdiff_t>(errors.size() * 95 / 100);
        std::nth_element(errors.begin(), errors.begin() + nAt, errors.end());
        stats.dP95 = errors[static_cast<std::size_t>(nAt)];
    }
    return stats;
}

RadialCalib::Parameters nearStartInstallation(int nCeiling, int nRear)
{
    using R = RadialCalib;
    R::Parameters p = R::startingParameters(static_cast<std::uint8_t>(nCeiling),
                                            static_cast<std::uint8_t>(nRear));
    p[R::H0] *= 1.03;
    p[R::H2] += 25.0;
    p[R::H4] *= 0.98;
    p[R::H5] -= 18.0;
    p[R::CX] += 7.0;
    p[R::CY] -= 6.0;
    // At 300 pixels from the centre this adds 3e-7 * 90000 = 0.027 to the radial factor, about 8
    // pixels.
    p[R::K1] += 3e-7;
    return p;
}

}  // namespace slate::test
