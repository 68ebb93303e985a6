#pragma once
// The module's view of its monitor: a projective map from the monitor
// rectangle to undistorted camera pixels, radial lens distortion about a
// centre, then the mounting flip. Camera pixel (x, y) has its centre at
// (x, y); screen points are global desktop pixels.

#include <opencv2/core.hpp>

#include "sim-scenario.h"

namespace slate::sim {

constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
constexpr int kCameraPixels = kCameraWidth * kCameraHeight;

class Optics {
public:
    explicit Optics(const ModuleScenario& scenario);

    // Screen point to camera point. False when the point lies behind the
    // projective horizon (never for points on the monitor).
    bool cameraFromScreen(double dX, double dY, double& dCamX, double& dCamY) const;
    // Camera point to the screen point it sees (the ground truth of a
    // calibration). False when the ray misses the screen plane.
    bool screenFromCamera(double dCamX, double dCamY, double& dX, double& dY) const;
    bool isOnMonitor(double dX, double dY) const;

    const RectI& monitor() const { return m_monitor; }
    // Per camera pixel, the monitor-local screen point it sees, for
    // resampling the screen picture (NaN where the ray misses).
    const cv::Mat& monitorMapX() const { return m_mapX; }
    const cv::Mat& monitorMapY() const { return m_mapY; }

private:
    void distort(double dUx, double dUy, double& dDx, double& dDy) const;
    void undistort(double dDx, double dDy, double& dUx, double& dUy) const;
    void flip(double& dX, double& dY) const;

    RectI m_monitor;
    cv::Matx33d m_toCamera;  // monitor-local point -> undistorted camera
    cv::Matx33d m_toScreen;
    double m_dK1;
    double m_dK2;
    PointD m_centre;
    Mount m_eMount;
    cv::Mat m_mapX;
    cv::Mat m_mapY;
};

}  // namespace slate::sim
