#include "calibration-radial.h"

#include <cmath>

#include <opencv2/core.hpp>

#include "calibration-damped-iteration.h"
#include "calibration-log.h"

namespace slate {

namespace {

// By (CheckCeiling, CheckRear). A start near the usual answer of each
// mounting keeps the fit short and away from the far minima.
constexpr RadialCalib::Parameters kMountingStart[2][2] = {
    {
        {4.915138, 1.813854, -927.5419, -0.3981318, 8.883366, -22.68721, -0.0002807178,
         0.002659072, 334.7408, 255.9804, -8.167834e-7, 4.3022e-11, -2.663172e-16},
        {4.540335, 1.592449, -819.8368, -0.4885756, 8.203956, 57.9817, -0.000362966,
         0.002401946, 353.1321, 285.0947, 5.392461e-8, 1.287078e-11, -3.518413e-17},
    },
    {
        {4.818423, 1.743645, -890.4355, -0.3363926, 8.60608, 9.394791, -0.0002488769,
         0.002553437, 323.7241, 279.8491, 8.861162e-7, -8.19056e-12, 1.207556e-16},
        {4.777434, 1.684353, -884.8606, -0.4065181, 8.517622, 11.61783, -0.0002933537,
         0.002489228, 336.9294, 277.4022, -5.417291e-7, 2.954079e-11, -1.503545e-16},
    },
};

// Root mean square distance, in screen pixels, between the sixteen targets
// and where the fitted model puts their dots, above which the fit did not
// find the camera. Fits that find it stay under 1 px on exact dots; those
// that run away from a distant start end tens to millions of pixels off.
constexpr double kFittedRmsLimitPx = 5.0;
// Above this the fit is done once more from the points' own homography and
// the closer of the two kept.
constexpr double kRetryRmsPx = 2.0;

constexpr RadialCalib::Parameters kNeutralStart = {1.0, 0.0, 0.0, 0.0, 1.0,   0.0, 0.0,
                                                   0.0, 320.0, 240.0, 0.0, 0.0, 0.0};

}  // namespace

RadialCalib::Parameters RadialCalib::startingParameters(std::uint8_t nCeiling, std::uint8_t nRear)
{
    if (nCeiling <= 1 && nRear <= 1)
        return kMountingStart[nCeiling][nRear];
    return kNeutralStart;
}

void RadialCalib::distort(const Parameters& p, double x, double y, double& u, double& v)
{
    const double dx = x - p[CX];
    const double dy = y - p[CY];
    const double s = dx * dx + dy * dy;
    const double f = 1.0 + p[K1] * s + p[K2] * s * s + p[K3] * s * s * s;
    u = p[CX] + dx * f;
    v = p[CY] + dy * f;
}

void RadialCalib::applyHomography(const Parameters& p, double u, double v, double& X, double& Y)
{
    const double d = p[H6] * u + p[H7] * v + 1.0;
    X = (p[H0] * u + p[H1] * v + p[H2]) / d;
    Y = (p[H3] * u + p[H4] * v + p[H5]) / d;
}

double RadialCalib::project()
{
    double dCost = 0.0;
    for (int i = 0; i < kPointCount; ++i) {
        double u = 0.0;
        double v = 0.0;
        distort(m_params, m_imagePoints[i].a, m_imagePoints[i].b, u, v);
        // Kept in single precision, like the stored points they come from.
        u = static_cast<float>(u);
        v = static_cast<float>(v);
        m_correctedPoints[i] = {u, v};
        double X = 0.0;
        double Y = 0.0;
        applyHomography(m_params, u, v, X, Y);
        m_projectedPoints[i] = {X, Y};
        const double ex = m_patternPoints[i].a - X;
        const double ey = m_patternPoints[i].b - Y;
        dCost += ex * ex + ey * ey;
    }
    return dCost;
}

void RadialCalib::buildNormalEquations()
{
    const Parameters& p = m_params;
    for (auto& row : m_normal)
        for (double& v : row)
            v = 0.0;
    for (double& g : m_gradient)
        g = 0.0;

    for (int i = 0; i < kPointCount; ++i) {
        const double x = m_imagePoints[i].a;
        const double y = m_imagePoints[i].b;
        const double X = m_patternPoints[i].a;
        const double Y = m_patternPoints[i].b;
        const double u = m_correctedPoints[i].a;
        const double v = m_correctedPoints[i].b;
        const double Xh = m_projectedPoints[i].a;
        const double Yh = m_projectedPoints[i].b;
        const double d = p[H6] * u + p[H7] * v + 1.0;

        // The h6 and h7 columns use the target rather than the projection
        // (the DLT linearisation); both agree once the residuals vanish.
        m_jX[H0] = u / d;
        m_jX[H1] = v / d;
        m_jX[H2] = 1.0 / d;
        m_jX[H3] = m_jX[H4] = m_jX[H5] = 0.0;
        m_jX[H6] = -X * u / d;
        m_jX[H7] = -X * v / d;
        m_jY[H0] = m_jY[H1] = m_jY[H2] = 0.0;
        m_jY[H3] = u / d;
        m_jY[H4] = v / d;
        m_jY[H5] = 1.0 / d;
        m_jY[H6] = -Y * u / d;
        m_jY[H7] = -Y * v / d;

        const double Nx = p[H0] * u + p[H1] * v + p[H2];
        const double Ny = p[H3] * u + p[H4] * v + p[H5];
        const double d2 = d * d;
        const double dXdu = (p[H0] * d - p[H6] * Nx) / d2;
        const double dXdv = (p[H1] * d - p[H7] * Nx) / d2;
        const double dYdu = (p[H3] * d - p[H6] * Ny) / d2;
        const double dYdv = (p[H4] * d - p[H7] * Ny) / d2;

        const double dx = x - p[CX];
        const double dy = y - p[CY];
        const double s = dx * dx + dy * dy;
        const double s2 = s * s;
        const double s3 = s2 * s;
        const double g = p[K1] * s + p[K2] * s2 + p[K3] * s3;
        const double fp = p[K1] + 2.0 * p[K2] * s + 3.0 * p[K3] * s2;
        const double cross = -2.0 * fp * dx * dy;
        // d(u, v) / d(cx, cy, k1, k2, k3)
        const double du[5] = {-g - 2.0 * dx * dx * fp, cross, dx * s, dx * s2, dx * s3};
        const double dv[5] = {cross, -g - 2.0 * dy * dy * fp, dy * s, dy * s2, dy * s3};
        for (int q = 0; q < 5; ++q) {
            m_jX[CX + q] = dXdu * du[q] + dXdv * dv[q];
            m_jY[CX + q] = dYdu * du[q] + dYdv * dv[q];
        }

        const double rx = X - Xh;
        const double ry = Y - Yh;
        for (int r = 0; r < kParamCount; ++r) {
            for (int c = 0; c < kParamCount; ++c)
                m_normal[r][c] += m_jX[r] * m_jX[c] + m_jY[r] * m_jY[c];
            m_gradient[r] += m_jX[r] * rx + m_jY[r] * ry;
        }
    }
}

double RadialCalib::step(double dLambda)
{
    buildNormalEquations();
    for (int i = 0; i < kParamCount; ++i)
        m_normal[i][i] += dLambda;
    // Headers over the member arrays: no matrix buffers are allocated.
    const cv::Mat normal(kParamCount, kParamCount, CV_64FC1, m_normal);
    cv::Mat inverse(kParamCount, kParamCount, CV_64FC1, m_inverse);
    const cv::Mat gradient(kParamCount, 1, CV_64FC1, m_gradient);
    cv::Mat delta(kParamCount, 1, CV_64FC1, m_delta);
    // A singular system inverts to zeros: no step, and the retry raises the
    // damping until the fit ends.
    cv::invert(normal, inverse, cv::DECOMP_LU);
    cv::gemm(inverse, gradient, 1.0, cv::noArray(), 0.0, delta);
    for (int i = 0; i < kParamCount; ++i)
        m_params[i] += m_delta[i];
    return project();
}

int RadialCalib::runFit(std::uint8_t nCeiling, std::uint8_t nRear)
{
    return runFitFrom(startingParameters(nCeiling, nRear));
}

RadialCalib::Parameters RadialCalib::startFromPoints(std::uint8_t nCeiling, std::uint8_t nRear) const
{
    Parameters start = startingParameters(nCeiling, nRear);
    start[K1] = start[K2] = start[K3] = 0.0;
    // Least squares of X (h6 x + h7 y + 1) = h0 x + h1 y + h2, the same for Y.
    double a[2 * kPointCount][8]{};
    double b[2 * kPointCount]{};
    for (int i = 0; i < kPointCount; ++i) {
        const double x = m_imagePoints[i].a;
        const double y = m_imagePoints[i].b;
        const double X = m_patternPoints[i].a;
        const double Y = m_patternPoints[i].b;
        double* rowX = a[2 * i];
        double* rowY = a[2 * i + 1];
        rowX[0] = x, rowX[1] = y, rowX[2] = 1.0, rowX[6] = -x * X, rowX[7] = -y * X;
        rowY[3] = x, rowY[4] = y, rowY[5] = 1.0, rowY[6] = -x * Y, rowY[7] = -y * Y;
        b[2 * i] = X;
        b[2 * i + 1] = Y;
    }
    const cv::Mat A(2 * kPointCount, 8, CV_64FC1, a);
    const cv::Mat B(2 * kPointCount, 1, CV_64FC1, b);
    cv::Mat h;
    if (!cv::solve(A, B, h, cv::DECOMP_SVD))
        return start;
    for (int k = 0; k < 8; ++k)
        start[H0 + k] = h.at<double>(k);
    return start;
}

double RadialCalib::rmsAtPoints() const
{
    return std::sqrt(m_dCost / kPointCount);
}

int RadialCalib::runFitFrom(const Parameters& start)
{
    m_dLambda = kDampingStart;
    m_params = start;
    m_dCost = project();
    const DampedRunResult result =
        runDampedPasses(m_dLambda, m_dCost, [this](double dLambda) { return step(dLambda); });
    m_bDampingLimit = result.bDampingLimit;
    m_nPasses = result.nPasses;
    return m_nPasses;
}

bool RadialCalib::fitAndReport(std::uint8_t nCeiling, std::uint8_t nRear)
{
    const int nPasses = runFit(nCeiling, nRear);
    qCDebug(lcCalibration).nospace() << "Calibration Loop Count : " << nPasses;
    if (rmsAtPoints() <= kRetryRmsPx)
        return true;
    // The fixed start lay too far from this installation. The points' own
    // homography lies near it; the better of the two fits stays.
    const Parameters ranAway = m_params;
    const double dRanAway = m_dCost;
    const bool bRanAwayLimit = m_bDampingLimit;
    const int nRetryPasses = runFitFrom(startFromPoints(nCeiling, nRear));
    qCDebug(lcCalibration).nospace() << "Calibration Loop Count (from the points' homography) : " << nRetryPasses;
    if (std::isfinite(dRanAway) && !(m_dCost <= dRanAway)) {
        m_params = ranAway;
        m_dCost = project();
        m_nPasses = nPasses;
        m_bDampingLimit = bRanAwayLimit;
    }
    // A model that misses its own points maps the pen nowhere near it: that
    // calibration is a failure, not a success to be stored.
    const double dRms = rmsAtPoints();
    if (std::isfinite(dRms) && dRms <= kFittedRmsLimitPx)
        return true;
    qCWarning(lcCalibration).nospace() << "Calibration fit failed: " << dRms << " px from the targets";
    return false;
}

void RadialCalib::apply(double x, double y, double& X, double& Y) const
{
    double u = 0.0;
    double v = 0.0;
    distort(m_params, x, y, u, v);
    applyHomography(m_params, u, v, X, Y);
}

}  // namespace slate
