#pragma once
// The camera sensor: what a pixel reads for the screen picture, the pens and
// the register settings. Brightness = black level + gain x (ambient +
// visible sensitivity x projected light) + spots x gain + noise, clipped to
// 0..255. The registers decide gain and how much of the projected (visible)
// picture passes; the infrared pens always pass.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "sim-optics.h"
#include "sim-scenario.h"

namespace slate::sim {

using RegisterFile = std::array<std::uint8_t, 256>;

struct SensorResponse {
    double dGain = 1.0;     // from register 0x00
    double dVisible = 0.0;  // grey levels per unit of projected light, before gain
    bool operator==(const SensorResponse&) const = default;
};

SensorResponse sensorResponse(const RegisterFile& registers);

struct CameraSpot {
    double dCamX = 0.0;
    double dCamY = 0.0;
    bool bFinger = false;
};

class SensorRenderer {
public:
    SensorRenderer(const ModuleScenario& scenario, const Optics& optics);

    // An 8-bit grey picture of the whole monitor, any size (it is scaled to
    // the monitor); null means a dark screen. The renderer keeps the pointer.
    void setPicture(std::shared_ptr<const cv::Mat> pPicture);
    const std::shared_ptr<const cv::Mat>& picture() const { return m_pPicture; }

    // One 640 x 480 frame into frame (CV_8UC1, reallocated when needed). The
    // noise depends on the seed and the frame index only.
    void render(const SensorResponse& response, const std::vector<CameraSpot>& spots,
                std::uint64_t nFrameIndex, cv::Mat& frame);

private:
    void rebuildLight();
    void addNoise(std::uint64_t nFrameIndex);
    void addSpot(const SensorResponse& response, const CameraSpot& spot);

    const ModuleScenario m_scenario;
    cv::Size m_workSize;
    cv::Mat m_map1;  // fixed-point remap tables into the working picture
    cv::Mat m_map2;
    std::shared_ptr<const cv::Mat> m_pPicture;
    bool m_bLightValid = false;
    cv::Mat m_light;  // CV_32F: projected light seen per camera pixel, 0..1
    bool m_bBaseValid = false;
    SensorResponse m_baseResponse;
    cv::Mat m_base;   // CV_16S: everything but noise and spots
    cv::Mat m_work;   // CV_16S scratch
    std::vector<std::int16_t> m_noiseTable;
};

}  // namespace slate::sim
