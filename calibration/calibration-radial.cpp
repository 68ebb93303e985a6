#include "calibration-radial.h"

#include <cmath>
#include <limits>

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

double RadialCalib::project(const Parameters& p, Pairs& corrected, Pairs& projected) const
{
    double dCost = 0.0;
    for (int i = 0; i < kPointCount; ++i) {
        double u = 0.0;
        double v = 0.0;
        distort(p, m_imagePoints[i].a, m_imagePoints[i].b, u, v);
        // Kept in single precision, like the stored points they come from.
        u = static_cast<float>(u);
        v = static_cast<float>(v);
        corrected[i] = {u, v};
        double X = 0.0;
        double Y = 0.0;
        applyHomography(p, u, v, X, Y);
        projected[i] = {X, Y};
        const double ex = m_patternPoints[i].a - X;
        const double ey = m_patternPoints[i].b - Y;
        dCost += ex * ex + ey * ey;
    }
    return dCost;
}

void RadialCalib::buildNormalEquations()
{
    const Parameters& p = m_params;
    // The rows of a point are jX = (a, 0, eX) and jY = (0, a, eY), a = (u, v,
    // 1) / d shared by both and eX, eY the seven columns h6 ... k3; the
    // normal matrix is accumulated in those blocks, fixed sizes the compiler
    // unrolls, and assembled once at the end.
    constexpr int kShared = 3;
    constexpr int kRest = kParamCount - 2 * kShared;
    double aa[kShared][kShared]{};
    double aeX[kShared][kRest]{};
    double aeY[kShared][kRest]{};
    double ee[kRest][kRest]{};
    double gX[kShared]{};
    double gY[kShared]{};
    double gE[kRest]{};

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
        const double dInverse = 1.0 / d;
        const double a[kShared] = {u * dInverse, v * dInverse, dInverse};

        // The true derivatives, with the projection in the h6 and h7
        // columns: the target there (the linearised form) points the step
        // away from the minimum while the residuals are large.
        double eX[kRest];
        double eY[kRest];
        eX[0] = -Xh * a[0];
        eX[1] = -Xh * a[1];
        eY[0] = -Yh * a[0];
        eY[1] = -Yh * a[1];

        const double Nx = p[H0] * u + p[H1] * v + p[H2];
        const double Ny = p[H3] * u + p[H4] * v + p[H5];
        const double dInverse2 = a[2] * a[2];
        const double dXdu = (p[H0] * d - p[H6] * Nx) * dInverse2;
        const double dXdv = (p[H1] * d - p[H7] * Nx) * dInverse2;
        const double dYdu = (p[H3] * d - p[H6] * Ny) * dInverse2;
        const double dYdv = (p[H4] * d - p[H7] * Ny) * dInverse2;

        const double dx = x - p[CX];
        const double dy = y - p[CY];
        const double s = dx * dx + dy * dy;
        const double s2 = s * s;
        const double s3 = s2 * s;
        const double g = p[K1] * s + p[K2] * s2 + p[K3] * s3;
        const double fp = p[K1] + 2.0 * p[K2] * s + 3.0 * p[K3] * s2;
        const double cross = -2.0 * fp * dx * dy;
        // d(u, v) / d(cx, cy, k1, k2, k3); the k columns share d(u, v) / dk1
        // times s and s squared.
        const double dXdk1 = dXdu * dx * s + dXdv * dy * s;
        const double dYdk1 = dYdu * dx * s + dYdv * dy * s;
        const double ducx = -g - 2.0 * dx * dx * fp;
        const double dvcy = -g - 2.0 * dy * dy * fp;
        eX[2] = dXdu * ducx + dXdv * cross;
        eY[2] = dYdu * ducx + dYdv * cross;
        eX[3] = dXdu * cross + dXdv * dvcy;
        eY[3] = dYdu * cross + dYdv * dvcy;
        eX[4] = dXdk1;
        eY[4] = dYdk1;
        eX[5] = dXdk1 * s;
        eY[5] = dYdk1 * s;
        eX[6] = dXdk1 * s2;
        eY[6] = dYdk1 * s2;

        const double rx = X - Xh;
        const double ry = Y - Yh;
        #pragma GCC unroll 16
        for (int r = 0; r < kShared; ++r) {
            #pragma GCC unroll 16
            for (int c = 0; c < kShared; ++c)
                aa[r][c] += a[r] * a[c];
            #pragma GCC unroll 16
            for (int c = 0; c < kRest; ++c) {
                aeX[r][c] += a[r] * eX[c];
                aeY[r][c] += a[r] * eY[c];
            }
            gX[r] += a[r] * rx;
            gY[r] += a[r] * ry;
        }
        #pragma GCC unroll 16
        for (int r = 0; r < kRest; ++r) {
            #pragma GCC unroll 16
            for (int c = r; c < kRest; ++c)
                ee[r][c] += eX[r] * eX[c] + eY[r] * eY[c];
            gE[r] += eX[r] * rx + eY[r] * ry;
        }
    }

    // Upper triangle; solveDamped reads no other part.
    #pragma GCC unroll 16
    for (int r = 0; r < kShared; ++r) {
        #pragma GCC unroll 16
        for (int c = 0; c < kShared; ++c) {
            m_normal[r][c] = aa[r][c];
            m_normal[kShared + r][kShared + c] = aa[r][c];
            m_normal[r][kShared + c] = 0.0;
        }
        #pragma GCC unroll 16
        for (int c = 0; c < kRest; ++c) {
            m_normal[r][2 * kShared + c] = aeX[r][c];
            m_normal[kShared + r][2 * kShared + c] = aeY[r][c];
        }
        m_gradient[r] = gX[r];
        m_gradient[kShared + r] = gY[r];
    }
    #pragma GCC unroll 16
    for (int r = 0; r < kRest; ++r) {
        #pragma GCC unroll 16
        for (int c = r; c < kRest; ++c)
            m_normal[2 * kShared + r][2 * kShared + c] = ee[r][c];
        m_gradient[2 * kShared + r] = gE[r];
    }
}

namespace {

// In-place LDL^T of a symmetric matrix given in its lower triangle: unit L
// below the diagonal, 1 / D in inversePivot. False when it is not positive
// definite (or not a number).
template <int N>
bool factorLdl(double (&m)[N][N], double (&inversePivot)[N])
{
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
        const double dPivot = m[k][k];
        if (!(dPivot > 0.0) || !(dPivot < std::numeric_limits<double>::infinity()))
            return false;
        const double dInverse = 1.0 / dPivot;
        inversePivot[k] = dInverse;
        double l[N];
#pragma GCC unroll 16
        for (int j = k + 1; j < N; ++j)
            l[j] = m[j][k] * dInverse;
#pragma GCC unroll 16
        for (int j = k + 1; j < N; ++j)
#pragma GCC unroll 16
            for (int i = j; i < N; ++i)
                m[i][j] -= m[i][k] * l[j];
#pragma GCC unroll 16
        for (int j = k + 1; j < N; ++j)
            m[j][k] = l[j];
    }
    return true;
}

// Solves L z = b in place (unit lower L from factorLdl).
template <int N, int M>
void forwardUnit(const double (&l)[N][N], double (&b)[N][M])
{
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k)
#pragma GCC unroll 16
        for (int i = k + 1; i < N; ++i)
#pragma GCC unroll 16
            for (int c = 0; c < M; ++c)
                b[i][c] -= l[i][k] * b[k][c];
}

// Solves L D L^T x = b with the factors of factorLdl.
template <int N>
void solveLdl(const double (&l)[N][N], const double (&inversePivot)[N], double (&x)[N])
{
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k)
#pragma GCC unroll 16
        for (int i = k + 1; i < N; ++i)
            x[i] -= l[i][k] * x[k];
#pragma GCC unroll 16
    for (int r = N - 1; r >= 0; --r) {
        double dSum = x[r] * inversePivot[r];
#pragma GCC unroll 16
        for (int k = r + 1; k < N; ++k)
            dSum -= l[k][r] * x[k];
        x[r] = dSum;
    }
}

}  // namespace

bool RadialCalib::solveDamped(double dLambda)
{
    // (N + lambda diag(N)) delta = g: damping relative to each parameter's
    // own curvature, so terms of very different scales (k3 near 1e-16
    // against h0 near 5) are damped alike. LDL^T needs no square roots and,
    // like Cholesky, does not care how the parameters are scaled.
    //
    // N has the block form [A 0 B1; 0 A B2; B1' B2' C]: the x and y rows of
    // the homography share A and do not meet. Eliminating them leaves the
    // seven-parameter Schur complement S = C - B1' A^-1 B1 - B2' A^-1 B2.
    constexpr int kShared = 3;
    constexpr int kRest = kParamCount - 2 * kShared;
    constexpr int kRestAt = 2 * kShared;
    const auto damping = [dLambda](double dDiagonal) {
        // A parameter the points do not move still gets a damping term.
        return dLambda * (dDiagonal > 0.0 ? dDiagonal : 1.0);
    };

    double a[kShared][kShared];
#pragma GCC unroll 16
    for (int r = 0; r < kShared; ++r)
#pragma GCC unroll 16
        for (int c = r; c < kShared; ++c)
            a[c][r] = m_normal[r][c];
#pragma GCC unroll 16
    for (int k = 0; k < kShared; ++k)
        a[k][k] += damping(a[k][k]);
    double aInversePivot[kShared];
    if (!factorLdl(a, aInversePivot))
        return false;

    // W = L^-1 [B g] for the x rows and the y rows.
    double wX[kShared][kRest + 1];
    double wY[kShared][kRest + 1];
#pragma GCC unroll 16
    for (int r = 0; r < kShared; ++r) {
#pragma GCC unroll 16
        for (int c = 0; c < kRest; ++c) {
            wX[r][c] = m_normal[r][kRestAt + c];
            wY[r][c] = m_normal[kShared + r][kRestAt + c];
        }
        wX[r][kRest] = m_gradient[r];
        wY[r][kRest] = m_gradient[kShared + r];
    }
    forwardUnit(a, wX);
    forwardUnit(a, wY);

    double sc[kRest][kRest];
    double y[kRest];
#pragma GCC unroll 16
    for (int i = 0; i < kRest; ++i) {
#pragma GCC unroll 16
        for (int j = 0; j <= i; ++j) {
            double dSum = m_normal[kRestAt + j][kRestAt + i];
#pragma GCC unroll 16
            for (int k = 0; k < kShared; ++k)
                dSum -= (wX[k][i] * wX[k][j] + wY[k][i] * wY[k][j]) * aInversePivot[k];
            sc[i][j] = dSum;
        }
        double dRhs = m_gradient[kRestAt + i];
#pragma GCC unroll 16
        for (int k = 0; k < kShared; ++k)
            dRhs -= (wX[k][i] * wX[k][kRest] + wY[k][i] * wY[k][kRest]) * aInversePivot[k];
        y[i] = dRhs;
    }
#pragma GCC unroll 16
    for (int k = 0; k < kRest; ++k)
        sc[k][k] += damping(m_normal[kRestAt + k][kRestAt + k]);
    double scInversePivot[kRest];
    if (!factorLdl(sc, scInversePivot))
        return false;
    solveLdl(sc, scInversePivot, y);

    // Back to the homography rows: L^T x = D^-1 (w - W y).
    double xX[kShared];
    double xY[kShared];
#pragma GCC unroll 16
    for (int k = 0; k < kShared; ++k) {
        double dX = wX[k][kRest];
        double dY = wY[k][kRest];
#pragma GCC unroll 16
        for (int j = 0; j < kRest; ++j) {
            dX -= wX[k][j] * y[j];
            dY -= wY[k][j] * y[j];
        }
        xX[k] = dX * aInversePivot[k];
        xY[k] = dY * aInversePivot[k];
    }
#pragma GCC unroll 16
    for (int r = kShared - 1; r >= 0; --r)
#pragma GCC unroll 16
        for (int k = r + 1; k < kShared; ++k) {
            xX[r] -= a[k][r] * xX[k];
            xY[r] -= a[k][r] * xY[k];
        }

    bool bFinite = true;
#pragma GCC unroll 16
    for (int k = 0; k < kShared; ++k) {
        m_delta[k] = xX[k];
        m_delta[kShared + k] = xY[k];
        bFinite = bFinite && std::isfinite(xX[k]) && std::isfinite(xY[k]);
    }
#pragma GCC unroll 16
    for (int k = 0; k < kRest; ++k) {
        m_delta[kRestAt + k] = y[k];
        bFinite = bFinite && std::isfinite(y[k]);
    }
    return bFinite;
}

double RadialCalib::tryStep(double dLambda)
{
    if (!solveDamped(dLambda))
        return std::numeric_limits<double>::infinity();
    for (int i = 0; i < kParamCount; ++i)
        m_candidate[i] = m_params[i] + m_delta[i];
    return project(m_candidate, m_candidateCorrected, m_candidateProjected);
}

void RadialCalib::keepStep()
{
    m_params = m_candidate;
    m_correctedPoints = m_candidateCorrected;
    m_projectedPoints = m_candidateProjected;
    buildNormalEquations();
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
    m_nPasses = 0;
    m_bConverged = false;
    // A start the model cannot even evaluate has nothing to descend from.
    if (!std::isfinite(m_dCost))
        return 0;
    buildNormalEquations();
    const DampedRunResult result = runDampedPasses(m_dLambda, m_dCost, *this);
    m_bConverged = result.bConverged;
    m_nPasses = result.nPasses;
    return m_nPasses;
}

bool RadialCalib::fitAndReport(std::uint8_t nCeiling, std::uint8_t nRear)
{
    const int nPasses = runFit(nCeiling, nRear);
    qCDebug(lcCalibration).nospace() << "Calibration Loop Count : " << nPasses;
    // The fixed start lies far from some installations; the points' own
    // homography lies near every one. Both are tried, the closer fit stays.
    const Parameters fromMounting = m_params;
    const double dFromMounting = m_dCost;
    const bool bMountingConverged = m_bConverged;
    const int nRetryPasses = runFitFrom(startFromPoints(nCeiling, nRear));
    qCDebug(lcCalibration).nospace() << "Calibration Loop Count (from the points' homography) : " << nRetryPasses;
    if (std::isfinite(dFromMounting) && !(m_dCost < dFromMounting)) {
        m_params = fromMounting;
        m_dCost = project();
        m_nPasses = nPasses;
        m_bConverged = bMountingConverged;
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
