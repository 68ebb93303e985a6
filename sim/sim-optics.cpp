#include "sim-optics.h"

#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace slate::sim {

namespace {

// Distortion radii are measured in half image widths, so K1 reads the same
// at any resolution.
constexpr double kDistortionNormPx = kCameraWidth / 2.0;
constexpr int kUndistortIterations = 30;
constexpr double kHorizonEpsilon = 1e-9;

bool project(const cv::Matx33d& h, double dX, double dY, double& dOutX, double& dOutY)
{
    const double dW = h(2, 0) * dX + h(2, 1) * dY + h(2, 2);
    if (dW < kHorizonEpsilon)
        return false;
    dOutX = (h(0, 0) * dX + h(0, 1) * dY + h(0, 2)) / dW;
    dOutY = (h(1, 0) * dX + h(1, 1) * dY + h(1, 2)) / dW;
    return true;
}

}  // namespace

Optics::Optics(const ModuleScenario& scenario)
    : m_monitor(scenario.monitor),
      m_dK1(scenario.dDistortionK1),
      m_dK2(scenario.dDistortionK2),
      m_centre(scenario.distortionCentre),
      m_eMount(scenario.eMount)
{
    const float fW = static_cast<float>(m_monitor.nWidth);
    const float fH = static_cast<float>(m_monitor.nHeight);
    const cv::Point2f src[4] = {{0.f, 0.f}, {fW, 0.f}, {fW, fH}, {0.f, fH}};
    cv::Point2f dst[4];
    for (int i = 0; i < 4; ++i)
        dst[i] = {static_cast<float>(scenario.corners[i].dX), static_cast<float>(scenario.corners[i].dY)};
    cv::Mat h = cv::getPerspectiveTransform(src, dst);
    m_toCamera = cv::Matx33d(h);
    // A degenerate corner set would make the map singular; fall back to a
    // plain scale so the module still shows something.
    if (std::fabs(cv::determinant(m_toCamera)) < 1e-12) {
        m_toCamera = cv::Matx33d(kCameraWidth / fW, 0, 0, 0, kCameraHeight / fH, 0, 0, 0, 1);
    }
    // Keep w positive in front of the camera in both directions.
    const double dW = m_toCamera(2, 0) * fW / 2 + m_toCamera(2, 1) * fH / 2 + m_toCamera(2, 2);
    if (dW < 0)
        m_toCamera = m_toCamera * -1.0;
    m_toScreen = m_toCamera.inv();
    const cv::Vec3d camCentre = m_toCamera * cv::Vec3d(fW / 2, fH / 2, 1);
    if ((m_toScreen * camCentre)[2] < 0)
        m_toScreen = m_toScreen * -1.0;

    m_mapX.create(kCameraHeight, kCameraWidth, CV_32F);
    m_mapY.create(kCameraHeight, kCameraWidth, CV_32F);
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    for (int y = 0; y < kCameraHeight; ++y) {
        float* pX = m_mapX.ptr<float>(y);
        float* pY = m_mapY.ptr<float>(y);
        for (int x = 0; x < kCameraWidth; ++x) {
            double dSx = 0.0;
            double dSy = 0.0;
            if (screenFromCamera(x, y, dSx, dSy)) {
                pX[x] = static_cast<float>(dSx - m_monitor.nX);
                pY[x] = static_cast<float>(dSy - m_monitor.nY);
            } else {
                pX[x] = fNaN;
                pY[x] = fNaN;
            }
        }
    }
}

void Optics::distort(double dUx, double dUy, double& dDx, double& dDy) const
{
    const double dx = dUx - m_centre.dX;
    const double dy = dUy - m_centre.dY;
    const double dR2 = (dx * dx + dy * dy) / (kDistortionNormPx * kDistortionNormPx);
    const double dScale = 1.0 + m_dK1 * dR2 + m_dK2 * dR2 * dR2;
    dDx = m_centre.dX + dx * dScale;
    dDy = m_centre.dY + dy * dScale;
}

void Optics::undistort(double dDx, double dDy, double& dUx, double& dUy) const
{
    const double dx = dDx - m_centre.dX;
    const double dy = dDy - m_centre.dY;
    double ux = dx;
    double uy = dy;
    for (int i = 0; i < kUndistortIterations; ++i) {
        const double dR2 = (ux * ux + uy * uy) / (kDistortionNormPx * kDistortionNormPx);
        const double dScale = 1.0 + m_dK1 * dR2 + m_dK2 * dR2 * dR2;
        if (dScale <= 0.05)
            break;
        const double dNextX = dx / dScale;
        const double dNextY = dy / dScale;
        const bool bConverged = std::fabs(dNextX - ux) + std::fabs(dNextY - uy) < 1e-10;
        ux = dNextX;
        uy = dNextY;
        if (bConverged)
            break;
    }
    dUx = m_centre.dX + ux;
    dUy = m_centre.dY + uy;
}

void Optics::flip(double& dX, double& dY) const
{
    const bool bMirrorX = m_eMount == Mount::Ceiling || m_eMount == Mount::Rear;
    const bool bMirrorY = m_eMount == Mount::Ceiling || m_eMount == Mount::CeilingRear;
    if (bMirrorX)
        dX = (kCameraWidth - 1) - dX;
    if (bMirrorY)
        dY = (kCameraHeight - 1) - dY;
}

bool Optics::cameraFromScreen(double dX, double dY, double& dCamX, double& dCamY) const
{
    double dUx = 0.0;
    double dUy = 0.0;
    if (!project(m_toCamera, dX - m_monitor.nX, dY - m_monitor.nY, dUx, dUy))
        return false;
    distort(dUx, dUy, dCamX, dCamY);
    flip(dCamX, dCamY);
    return true;
}

bool Optics::screenFromCamera(double dCamX, double dCamY, double& dX, double& dY) const
{
    double dx = dCamX;
    double dy = dCamY;
    flip(dx, dy);  // a flip is its own inverse
    double dUx = 0.0;
    double dUy = 0.0;
    undistort(dx, dy, dUx, dUy);
    if (!project(m_toScreen, dUx, dUy, dX, dY))
        return false;
    dX += m_monitor.nX;
    dY += m_monitor.nY;
    return true;
}

bool Optics::isOnMonitor(double dX, double dY) const
{
    return dX >= m_monitor.nX && dY >= m_monitor.nY && dX < m_monitor.nX + m_monitor.nWidth
        && dY < m_monitor.nY + m_monitor.nHeight;
}

}  // namespace slate::sim
