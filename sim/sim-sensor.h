#pragma once
// The camera sensor: what a pixel reads for the screen picture, the pens and
// the register settings. Brightness = offset + gain x pixel gain x
// (integration x ambient + visible x projected light) + flicker + noise +
// hot pixels + specks + spots x gain x trim, clipped to 0..255 (README of
// sim/). The registers decide gain, integration and how much of the
// projected (visible) picture passes; the infrared pens always pass.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "sim-optics.h"
#include "sim-scenario.h"

namespace slate::sim {

using RegisterFile = std::array<std::uint8_t, 256>;

struct SensorResponse {
    double dGain = 1.0;         // from register 0x00
    double dVisible = 0.0;      // grey levels per unit of projected light, before gain
    double dIntegration = 1.0;  // part of the frame continuous light is integrated (0x8E)
    double dSpotGain = 1.0;     // pulsed infrared (pens, fingers) trim, 0x01..0x03
    // Anti-blooming drain off (0x63 bits 7-6 and 0xA6 bit 2 set): the charge
    // a saturated pixel cannot hold spills into its neighbours.
    bool bBlooming = false;
    bool operator==(const SensorResponse&) const = default;
};

SensorResponse sensorResponse(const RegisterFile& registers);

struct CameraSpot {
    double dCamX = 0.0;
    double dCamY = 0.0;
    bool bFinger = false;
    double dRadiusScale = 1.0;  // of the scenario's radius (distance)
    double dRadiusPx = 0.0;     // a finger's lit part as the camera sees it; 0: the scenario's radius
    double dPeakScale = 1.0;    // of the scenario's peak (distance, vignetting)
    // Where the spot was when the exposure began (motion blur); NaN: still.
    double dFromX = std::numeric_limits<double>::quiet_NaN();
    double dFromY = std::numeric_limits<double>::quiet_NaN();
};

// Something between screen and camera that hides it, e.g. the hand holding
// a pen: an ellipse in camera pixels.
struct CameraOccluder {
    double dCamX = 0.0;
    double dCamY = 0.0;
    double dHalfWidth = 0.0;
    double dHalfHeight = 0.0;
    double dAngleDeg = 0.0;
};

// When a frame was taken: its start (the readout of row 0), the frame period
// and, when the screen picture changed since the last frame, the time of the
// change (else -1). Rows are exposed one after the other over the period
// before the start (rolling shutter).
struct FrameTiming {
    std::int64_t nStartNs = 0;
    std::int64_t nPeriodNs = 16'666'667;
    std::int64_t nPictureChangedNs = -1;
};

class SensorRenderer {
public:
    SensorRenderer(const ModuleScenario& scenario, const Optics& optics);

    // An 8-bit grey picture of the whole monitor, any size (it is scaled to
    // the monitor); null means a dark screen. The renderer keeps the pointer.
    void setPicture(std::shared_ptr<const cv::Mat> pPicture);
    const std::shared_ptr<const cv::Mat>& picture() const { return m_pPicture; }

    // One 640 x 480 frame into frame (CV_8UC1, reallocated when needed).
    // Noise, specks and flicker depend on the seed, the frame index and the
    // timing only; without a timing the frame index and the scenario's frame
    // rate give it.
    void render(const SensorResponse& response, const std::vector<CameraSpot>& spots,
                std::uint64_t nFrameIndex, cv::Mat& frame);
    void render(const SensorResponse& response, const std::vector<CameraSpot>& spots,
                const std::vector<CameraOccluder>& occluders, std::uint64_t nFrameIndex,
                const FrameTiming& timing, cv::Mat& frame);

private:
    void rebuildLight();
    void buildStaticMaps(const Optics& optics);
    void rebuildBase(const SensorResponse& response, const cv::Mat& light);
    void addNoise(const SensorResponse& response, std::uint64_t nFrameIndex, const FrameTiming& timing);
    void addSpot(const SensorResponse& response, const CameraSpot& spot);
    void addSpecks(const SensorResponse& response, std::uint64_t nFrameIndex);
    void addOccluder(const SensorResponse& response, const CameraOccluder& occluder);

    const ModuleScenario m_scenario;
    cv::Size m_workSize;
    cv::Mat m_map1;  // fixed-point remap tables into the working picture
    cv::Mat m_map2;
    std::shared_ptr<const cv::Mat> m_pPicture;
    bool m_bLightValid = false;
    cv::Mat m_light;  // CV_32F: projected light seen per camera pixel, 0..1
    cv::Mat m_previousLight;  // before the last picture change (tearing)
    bool m_bPictureChanged = false;
    bool m_bTearing = false;   // frames still exposed across the last change
    double m_dChangeNs = 0.0;
    cv::Mat m_tornLight;
    cv::Mat m_ambient;     // CV_32F: ambient infrared per pixel, before gain (gradient, vignetting)
    cv::Mat m_pixelGain;   // CV_32F: fixed-pattern gain x vignetting
    cv::Mat m_offset;      // CV_32F: black level + fixed-pattern offset
    std::vector<std::pair<int, double>> m_hotPixels;  // index, level before gain
    std::array<std::uint16_t, 1024> m_noiseScale{};   // sigma x 256 per base level
    cv::Mat m_pixelScale;  // CV_16U: the noise scale of each pixel's base level
    SensorResponse m_noiseResponse{0.0};
    bool m_bBaseValid = false;
    SensorResponse m_baseResponse;
    cv::Mat m_base;   // CV_16S: everything but noise and spots
    cv::Mat m_work;   // CV_16S scratch
    std::vector<std::int16_t> m_noiseTable;  // unit Gaussian x 256
    std::int64_t m_nNominalPeriodNs;
};

}  // namespace slate::sim
