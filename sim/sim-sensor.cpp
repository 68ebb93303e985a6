#include "sim-sensor.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace slate::sim {

namespace {

constexpr double kVisibleFullScale = 32.0;
constexpr double kVisibleLeak = 0.03;        // infrared-cut filter still lets this pass
constexpr double kWidePatternFactor = 1.2;   // 0xAC patterns with three or more bits
constexpr double kNarrowPatternFactor = 0.9;
constexpr double kNominalIntegration = 0x4E; // register 0x8E value of full integration
constexpr double kMinIntegration = 0.1;
constexpr int kWorkingWidthPx = 960;         // screen pictures are resampled at about this width
constexpr double kLensBlurSigmaPx = 0.8;
constexpr int kNoiseTableBits = 12;
constexpr int kNoiseTableSize = 1 << kNoiseTableBits;
constexpr int kSpotMaxAdd = 2000;

std::uint64_t splitMix64(std::uint64_t n)
{
    n += 0x9E3779B97F4A7C15ull;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
    return n ^ (n >> 31);
}

}  // namespace

SensorResponse sensorResponse(const RegisterFile& r)
{
    // Gain register: the high nibble is a thermometer code of doublings
    // (0x00, 0x10, 0x30, 0x70, 0xF0), the low nibble a fine step.
    const int nCoarse = std::popcount(static_cast<unsigned>(r[0x00] >> 4));
    SensorResponse response;
    response.dGain = static_cast<double>(1 << nCoarse) * (1.0 + (r[0x00] & 0x0F) / 16.0);
    // 0x10 opens the visible path; 0x8E is the integration time that the
    // continuous projector light sees (the pulsed pens do not care).
    const double dPass = kVisibleLeak + (1.0 - kVisibleLeak) * r[0x10] / 255.0;
    const double dPattern =
        std::popcount(static_cast<unsigned>(r[0xAC] >> 4)) >= 3 ? kWidePatternFactor : kNarrowPatternFactor;
    const double dIntegration = std::clamp(r[0x8E] / kNominalIntegration, kMinIntegration, 1.0);
    response.dVisible = kVisibleFullScale * dPass * dPattern * dIntegration;
    return response;
}

SensorRenderer::SensorRenderer(const ModuleScenario& scenario, const Optics& optics)
    : m_scenario(scenario)
{
    const RectI& monitor = optics.monitor();
    const int nFactor = std::max(1, static_cast<int>(std::lround(monitor.nWidth / double(kWorkingWidthPx))));
    m_workSize = cv::Size(std::max(1, monitor.nWidth / nFactor), std::max(1, monitor.nHeight / nFactor));
    const double dScaleX = m_workSize.width / double(monitor.nWidth);
    const double dScaleY = m_workSize.height / double(monitor.nHeight);

    cv::Mat mapX(kCameraHeight, kCameraWidth, CV_32F);
    cv::Mat mapY(kCameraHeight, kCameraWidth, CV_32F);
    for (int y = 0; y < kCameraHeight; ++y) {
        const float* pSx = optics.monitorMapX().ptr<float>(y);
        const float* pSy = optics.monitorMapY().ptr<float>(y);
        float* pX = mapX.ptr<float>(y);
        float* pY = mapY.ptr<float>(y);
        for (int x = 0; x < kCameraWidth; ++x) {
            if (std::isnan(pSx[x])) {
                pX[x] = -100.f;
                pY[x] = -100.f;
                continue;
            }
            // Working pixel j covers monitor pixels [j, j + 1) / scale.
            pX[x] = static_cast<float>(std::clamp(pSx[x] * dScaleX - 0.5, -100.0, 1e5));
            pY[x] = static_cast<float>(std::clamp(pSy[x] * dScaleY - 0.5, -100.0, 1e5));
        }
    }
    cv::convertMaps(mapX, mapY, m_map1, m_map2, CV_16SC2);

    // Gaussian samples by Box-Muller from our own generator, so the noise is
    // the same on every standard library.
    m_noiseTable.resize(kNoiseTableSize);
    std::uint64_t nState = splitMix64(scenario.nSeed ^ 0x5A17E0D5ull);
    for (int i = 0; i < kNoiseTableSize; i += 2) {
        nState = splitMix64(nState);
        const double dU1 = ((nState >> 11) + 1.0) / 9007199254740993.0;
        nState = splitMix64(nState);
        const double dU2 = (nState >> 11) / 9007199254740992.0;
        const double dR = std::sqrt(-2.0 * std::log(dU1)) * scenario.dNoise;
        m_noiseTable[i] = static_cast<std::int16_t>(std::lround(dR * std::cos(2 * M_PI * dU2)));
        m_noiseTable[i + 1] = static_cast<std::int16_t>(std::lround(dR * std::sin(2 * M_PI * dU2)));
    }
    m_work.create(kCameraHeight, kCameraWidth, CV_16S);
}

void SensorRenderer::setPicture(std::shared_ptr<const cv::Mat> pPicture)
{
    if (pPicture == m_pPicture)
        return;
    m_pPicture = std::move(pPicture);
    m_bLightValid = false;
}

void SensorRenderer::rebuildLight()
{
    const double dBlack = m_scenario.dProjectorBlack;
    cv::Mat work(m_workSize, CV_32F, cv::Scalar(dBlack));
    const cv::Mat* pPicture = m_pPicture.get();
    if (pPicture && !pPicture->empty() && pPicture->type() == CV_8UC1) {
        cv::Mat scaled;
        const bool bShrink = pPicture->cols > m_workSize.width || pPicture->rows > m_workSize.height;
        cv::resize(*pPicture, scaled, m_workSize, 0, 0, bShrink ? cv::INTER_AREA : cv::INTER_LINEAR);
        scaled.convertTo(work, CV_32F, (1.0 - dBlack) / 255.0, dBlack);
    }
    cv::Mat light;
    cv::remap(work, light, m_map1, m_map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::GaussianBlur(light, m_light, cv::Size(5, 5), kLensBlurSigmaPx);
    m_bLightValid = true;
    m_bBaseValid = false;
}

void SensorRenderer::addNoise(std::uint64_t nFrameIndex)
{
    if (m_scenario.dNoise <= 0.0) {
        m_base.copyTo(m_work);
        return;
    }
    std::uint64_t nState = splitMix64(m_scenario.nSeed * 0x2545F4914F6CDD1Dull + nFrameIndex) | 1;
    const std::int16_t* pBase = m_base.ptr<std::int16_t>();
    std::int16_t* pOut = m_work.ptr<std::int16_t>();
    const std::int16_t* pTable = m_noiseTable.data();
    constexpr int kPerDraw = 64 / kNoiseTableBits;
    constexpr std::uint64_t kMask = kNoiseTableSize - 1;
    int i = 0;
    while (i < kCameraPixels) {
        // xorshift64*: cheap and good enough for sensor grain.
        nState ^= nState >> 12;
        nState ^= nState << 25;
        nState ^= nState >> 27;
        std::uint64_t nBits = nState * 0x2545F4914F6CDD1Dull;
        const int nEnd = std::min(i + kPerDraw, kCameraPixels);
        for (; i < nEnd; ++i) {
            pOut[i] = static_cast<std::int16_t>(pBase[i] + pTable[nBits & kMask]);
            nBits >>= kNoiseTableBits;
        }
    }
}

void SensorRenderer::addSpot(const SensorResponse& response, const CameraSpot& spot)
{
    const double dRadius = spot.bFinger ? m_scenario.dFingerRadius : m_scenario.dPenRadius;
    const double dPeak = (spot.bFinger ? m_scenario.dFingerPeak : m_scenario.dPenPeak) * response.dGain;
    const int nX0 = std::max(0, static_cast<int>(std::floor(spot.dCamX - dRadius - 1)));
    const int nX1 = std::min(kCameraWidth - 1, static_cast<int>(std::ceil(spot.dCamX + dRadius + 1)));
    const int nY0 = std::max(0, static_cast<int>(std::floor(spot.dCamY - dRadius - 1)));
    const int nY1 = std::min(kCameraHeight - 1, static_cast<int>(std::ceil(spot.dCamY + dRadius + 1)));
    for (int y = nY0; y <= nY1; ++y) {
        std::int16_t* pRow = m_work.ptr<std::int16_t>(y);
        for (int x = nX0; x <= nX1; ++x) {
            const double dDist = std::hypot(x - spot.dCamX, y - spot.dCamY);
            // A pen tip is a hard, saturated disc with an anti-aliased rim; a
            // finger is a broad reflection that falls off towards its edge.
            const double dShape = spot.bFinger ? std::max(0.0, 1.0 - (dDist * dDist) / (dRadius * dRadius))
                                               : std::clamp(dRadius + 0.5 - dDist, 0.0, 1.0);
            const int nAdd = static_cast<int>(std::lround(std::min<double>(kSpotMaxAdd, dPeak * dShape)));
            pRow[x] = static_cast<std::int16_t>(std::min(int(pRow[x]) + nAdd, 30000));
        }
    }
}

void SensorRenderer::render(const SensorResponse& response, const std::vector<CameraSpot>& spots,
                            std::uint64_t nFrameIndex, cv::Mat& frame)
{
    if (!m_bLightValid)
        rebuildLight();
    if (!m_bBaseValid || !(response == m_baseResponse)) {
        const double dOffset = m_scenario.dBlackLevel + response.dGain * m_scenario.dAmbient;
        const double dScale = response.dGain * response.dVisible;
        m_light.convertTo(m_base, CV_16S, dScale, dOffset);
        m_baseResponse = response;
        m_bBaseValid = true;
    }
    addNoise(nFrameIndex);
    for (const CameraSpot& spot : spots)
        addSpot(response, spot);
    m_work.convertTo(frame, CV_8U);
}

}  // namespace slate::sim
