#pragma once
// The module's view of its monitor. The mounting turns the screen's content
// (never its place in the picture), a pinhole camera at the installed pose
// looks at the screen plane, and a Brown-Conrady lens bends the rays. Camera
// pixel (x, y) has its centre at (x, y); screen points are global desktop
// pixels, pixel i covering [i, i + 1).

#include <array>

#include <opencv2/core.hpp>

#include "sim-scenario.h"

namespace slate::sim {

constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
constexpr int kCameraPixels = kCameraWidth * kCameraHeight;

// The lens of a scenario with its overrides applied.
Lens effectiveLens(const ModuleScenario& scenario);
// The pose a scenario's module is installed at: drawn from its setup seed,
// or its own pose; pitch and focal scale solved where they are NaN.
SetupPose resolvedPose(const ModuleScenario& scenario);
// A random installation within the ranges the README gives, the same for
// the same seed, lens type and monitor.
SetupPose randomSetup(std::uint64_t nSeed, int nLensType, const RectI& monitor);

class Optics {
public:
    explicit Optics(const ModuleScenario& scenario);

    // Screen point on the surface to camera point. False when the point lies
    // behind the camera (never for points on the monitor).
    bool cameraFromScreen(double dX, double dY, double& dCamX, double& dCamY) const;
    // Where an emitter dHeightMm in front of the surface at screen point
    // (X, Y) appears: the pen's apparent position (parallax).
    bool cameraFromEmitter(double dX, double dY, double dHeightMm, double& dCamX, double& dCamY) const;
    // Camera point to the surface point it sees (the ground truth of a
    // calibration). False when the ray misses the screen plane.
    bool screenFromCamera(double dCamX, double dCamY, double& dX, double& dY) const;
    bool isOnMonitor(double dX, double dY) const;

    // Camera to surface point, and to the screen centre, in millimetres.
    double distanceMm(double dX, double dY) const;
    double referenceDistanceMm() const { return m_dReferenceMm; }
    // Millimetres per screen pixel along x.
    double mmPerPixel() const { return m_dMmPerPxX; }
    // In the surface plane, from the point dAboveMm above the middle of the
    // content's top edge (where a light curtain's unit hangs) to (X, Y).
    double curtainDistanceMm(double dX, double dY, double dAboveMm) const;
    // Relative illumination of the lens at a camera point (1 on the axis).
    double relativeIllumination(double dCamX, double dCamY) const;

    const RectI& monitor() const { return m_monitor; }
    const Lens& lens() const { return m_lens; }
    const SetupPose& pose() const { return m_pose; }
    // Per camera pixel, the monitor-local screen point it sees, for
    // resampling the screen picture (NaN where the ray misses).
    const cv::Mat& monitorMapX() const { return m_mapX; }
    const cv::Mat& monitorMapY() const { return m_mapY; }

    // The lens alone, between pinhole and distorted camera pixels.
    void distort(double dUx, double dUy, double& dDx, double& dDy) const;
    bool undistort(double dDx, double dDy, double& dUx, double& dUy) const;

private:
    // Monitor-local screen pixel to the turned one the camera looks at.
    void turn(double& dX, double& dY) const;
    bool undistortFrom(double dDx, double dDy, double dStartX, double dStartY, double& dUx, double& dUy) const;
    cv::Vec3d worldPoint(double dX, double dY, double dHeightMm) const;
    bool projectWorld(const cv::Vec3d& world, double& dUx, double& dUy) const;
    void buildMaps();

    RectI m_monitor;
    Mount m_eMount;
    Lens m_lens;
    SetupPose m_pose;
    double m_dMmPerPxX = 1.0;
    double m_dMmPerPxY = 1.0;
    cv::Matx33d m_toCamera;  // turned monitor-local point -> pinhole camera pixel
    cv::Matx33d m_toScreen;
    cv::Matx33d m_rotation;  // world (screen mm, z into the wall) -> camera
    cv::Vec3d m_translation;
    cv::Vec3d m_cameraCentre;  // in world coordinates
    double m_dReferenceMm = 1000.0;
    cv::Mat m_mapX;
    cv::Mat m_mapY;
};

}  // namespace slate::sim
