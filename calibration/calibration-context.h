#pragma once
// What the camera-to-screen operations work on: the parameter store, the
// screen rectangle each camera covers, the fixed 1280 x 800 frame and the two
// models of each camera. The tracking controller owns one and calls the
// operations of calibration-mapping.h and calibration-points.h on it.

#include <array>
#include <atomic>

#include <QRect>

#include "calibration-camera-models.h"
#include "settings-config-store.h"

namespace slate {

// The reference frame that fixed-frame calibrations are laid out in.
inline constexpr int kFixedFrameWidthPx = 1280;
inline constexpr int kFixedFrameHeightPx = 800;

// Where screen 0 sits in the 1280 x 800 frame.
struct FixedFrame {
    double x0 = 0.0;
    double y0 = 0.0;
    double w0 = kFixedFrameWidthPx;
    double h0 = kFixedFrameHeightPx;
};

class CalibrationContext {
public:
    explicit CalibrationContext(ConfigStore& config) : m_config(config) {}
    CalibrationContext(const CalibrationContext&) = delete;
    CalibrationContext& operator=(const CalibrationContext&) = delete;

    ConfigStore& config() { return m_config; }
    const ConfigStore& config() const { return m_config; }

    // Written by the controller while the worker is stopped.
    const QRect& screenRect(int nDevNum) const { return m_screenRects[nDevNum]; }
    void setScreenRect(int nDevNum, const QRect& rect) { m_screenRects[nDevNum] = rect; }
    const FixedFrame& fixedFrame() const { return m_fixedFrame; }
    void setFixedFrame(const FixedFrame& frame) { m_fixedFrame = frame; }

    CameraModels& models(int nDevNum) { return m_models[nDevNum]; }
    const CameraModels& models(int nDevNum) const { return m_models[nDevNum]; }
    // Fresh models for every camera, as when the cameras are reopened. The
    // models stay where they are, so a late mapping never meets a freed one.
    void resetModels()
    {
        for (CameraModels& models : m_models)
            models.reset();
    }

    // The sixteen-point model has been fitted.
    bool fitted() const { return m_bFitted.load(); }
    void setFitted(bool b) { m_bFitted.store(b); }

private:
    ConfigStore& m_config;
    std::array<QRect, kCameraCount> m_screenRects{};
    FixedFrame m_fixedFrame;
    std::array<CameraModels, kCameraCount> m_models;
    std::atomic<bool> m_bFitted{false};
};

}  // namespace slate
