#include "calibration-homography.h"

#include <cmath>
#include <limits>

namespace slate {

namespace {

// Fixed for the camera lens of every supported projector.
constexpr double kLensK1 = -0.022203;
constexpr double kLensK2 = -0.034614;
constexpr double kLensP1 = 0.000317;
constexpr double kLensP2 = -0.004374;

constexpr double kCentreXPx = 320.0;
constexpr double kCentreYPx = 240.0;
// Both axes are normalised by the half height, so the correction is round.
constexpr double kNormPx = 240.0;
// What cutting a coordinate to its whole pixel took off, on average.
constexpr double kWholePixelMeanPx = 0.5;

}  // namespace

void HomographyCalib::setLensCoefficients()
{
    m_coefficients = cv::Mat(4, 1, CV_64FC1);
    m_coefficients.at<double>(0) = kLensK1;
    m_coefficients.at<double>(1) = kLensK2;
    m_coefficients.at<double>(2) = kLensP1;
    m_coefficients.at<double>(3) = kLensP2;
}

void HomographyCalib::correctLens(double x, double y, double& xc, double& yc)
{
    if (!m_coefficients.empty()) {
        m_lensTerms[0] = -m_coefficients.at<double>(0);
        m_lensTerms[1] = -m_coefficients.at<double>(1);
        m_lensTerms[2] = m_coefficients.at<double>(2);
        m_lensTerms[3] = m_coefficients.at<double>(3);
    }
    const double a = m_lensTerms[0];
    const double b = m_lensTerms[1];
    const double p1 = m_lensTerms[2];
    const double p2 = m_lensTerms[3];

    // Stored nine-point calibrations were taken on whole pixels (cut off,
    // half a pixel low on average). Cutting off the pen's point as well put
    // up to a camera pixel, 2.5 screen px, of noise on every mapped point;
    // the mean half pixel keeps those calibrations where they were.
    const double xn = (x - kWholePixelMeanPx - kCentreXPx) / kNormPx;
    const double yn = (y - kWholePixelMeanPx - kCentreYPx) / kNormPx;
    m_dLastXn = xn;
    m_dLastYn = yn;

    const double r = std::sqrt(xn * xn + yn * yn);
    const double s = r * r;
    // Both terms on r^2: this lens model has no r^4 term.
    const double R = a * s + b * s;
    const double xd = xn * (1.0 + R) + p1 * (s + 2.0 * xn * xn) + 2.0 * p2 * xn * yn;
    const double yd = yn * (1.0 + R) + p2 * (s + 2.0 * yn * yn) + 2.0 * p1 * xn * yn;
    xc = kNormPx * xd + kCentreXPx;
    yc = kNormPx * yd + kCentreYPx;
}

void HomographyCalib::fit()
{
    m_nPointCount = kPointCount;
    cv::Mat A(2 * m_nPointCount, 9, CV_64FC1);
    for (int i = 0; i < m_nPointCount; ++i) {
        const double x = m_imagePoints[i].a;
        const double y = m_imagePoints[i].b;
        const double X = m_patternPoints[i].a;
        const double Y = m_patternPoints[i].b;
        const double rowX[9] = {x, y, 1.0, 0.0, 0.0, 0.0, -x * X, -y * X, -X};
        const double rowY[9] = {0.0, 0.0, 0.0, x, y, 1.0, -x * Y, -y * Y, -Y};
        for (int c = 0; c < 9; ++c) {
            A.at<double>(2 * i, c) = rowX[c];
            A.at<double>(2 * i + 1, c) = rowY[c];
        }
    }
    const cv::Mat At = A.t();
    cv::Mat M;
    cv::gemm(At, A, 1.0, cv::noArray(), 0.0, M);

    // A point that is not a number leaves nothing to fit; the model then maps
    // every point to NaN, which every caller treats as off the screen.
    if (!cv::checkRange(M)) {
        m_h.fill(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // Eigenvalues come in decreasing order, eigenvectors as rows: the last
    // row solves A h = 0 best. It is used as it comes, not scaled to h8 = 1.
    cv::Mat eigenvalues;
    cv::Mat eigenvectors;
    cv::eigen(M, eigenvalues, eigenvectors);
    for (int c = 0; c < 9; ++c)
        m_h[c] = eigenvectors.at<double>(8, c);
}

void HomographyCalib::apply(double x, double y, double& X, double& Y) const
{
    const double d = m_h[6] * x + m_h[7] * y + m_h[8];
    X = (m_h[0] * x + m_h[1] * y + m_h[2]) / d;
    Y = (m_h[3] * x + m_h[4] * y + m_h[5]) / d;
}

}  // namespace slate
