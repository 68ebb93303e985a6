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
constexpr double kNoiseUnit = 256.0;        // noise table and scales in 1/256 grey levels
constexpr double kUnitSpotTrim = 0x40;
constexpr double kMinSpotTrim = 0.25;
constexpr double kMaxSpotTrim = 2.0;
constexpr double kHotPixelMin = 25.0;       // before gain
constexpr double kHotPixelMax = 160.0;
constexpr double kSpeckMin = 20.0;          // before gain
constexpr double kSpeckMax = 150.0;
constexpr int kMaxSpecksPerFrame = 4;
constexpr double kSkinReflectance = 0.6;
constexpr double kBlurStepPx = 0.5;
constexpr std::uint8_t kBloomBits63 = 0xC0;
constexpr std::uint8_t kBloomBitA6 = 0x04;
constexpr double kFullWellLevels = 255.0;   // a full pixel reads full scale at gain 1
constexpr double kScatterPart = 0.001;      // of the emitter's charge, at the rim of its image
constexpr double kScatterFalloffPx = 1.5;   // the lens's scatter halo falls by e over this
constexpr double kHaloCutLevel = 0.5;       // grey levels where the halo is no longer drawn
constexpr int kMaxBlurSteps = 16;

// Mixes a 64-bit value so that neighbouring inputs give unrelated outputs. It is used both to
// spread seeds and as a generator fed with its own result.
std::uint64_t splitMix64(std::uint64_t n)
{
    n += 0x9E3779B97F4A7C15ull;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
    return n ^ (n >> 31);
}

// Uniform draws for hot pixels, specks and torn frames.
struct Draws {
    std::uint64_t nState;
    double uniform(double dLow, double dHigh)
    {
        nState = splitMix64(nState);
        // Dropping 11 bits leaves 53, which a double holds exactly; dividing by 2^53 gives a value
        // from 0 up to but not including 1.
        return dLow + (dHigh - dLow) * ((nState >> 11) / 9007199254740992.0);
    }
};

}  // namespace

SensorResponse sensorResponse(const RegisterFile& r)
{
    // Gain register: the high nibble is a thermometer code of doublings
    // (0x00, 0x10, 0x30, 0x70, 0xF0), the low nibble a fine step.
    const int nCoarse = std::popcount(static_cast<unsigned>(r[0x00] >> 4));
    SensorResponse response;
    response.dGain = static_cast<double>(1 << nCoarse) * (1.0 + (r[0x00] & 0x0F) / 16.0);
    // 0x10 opens the visible path; 0x8E is the integration time that the
    // continuous projector and ambient light see (the pulsed pens do not care).
    const double dPass = kVisibleLeak + (1.0 - kVisibleLeak) * r[0x10] / 255.0;
    const double dPattern =
        std::popcount(static_cast<unsigned>(r[0xAC] >> 4)) >= 3 ? kWidePatternFactor : kNarrowPatternFactor;
    response.dIntegration = std::clamp(r[0x8E] / kNominalIntegration, kMinIntegration, 1.0);
    response.dVisible = kVisibleFullScale * dPass * dPattern * response.dIntegration;
    // 0x01..0x03 trim the column amplifiers the pulsed spots pass (0x40 is
    // unity; the manual capture's 0x20 halves them). Never written: unity.
    const int nTrim = r[0x01] + r[0x02] + r[0x03];
    response.dSpotGain = nTrim == 0 ? 1.0 : std::clamp(nTrim / (3.0 * kUnitSpotTrim), kMinSpotTrim, kMaxSpotTrim);
    response.bBlooming = (r[0x63] & kBloomBits63) == kBloomBits63 && (r[0xA6] & kBloomBitA6) != 0;
    return response;
}

// The order of the body matters: buildStaticMaps draws its pattern from the noise table, so the
// table has to be filled first. The period is kept at 1 ns or more because render divides by it.
SensorRenderer::SensorRenderer(const ModuleScenario& scenario, const Optics& optics)
    : m_scenario(scenario),
      m_nNominalPeriodNs(std::max<std::int64_t>(1, std::llround(1e9 / scenario.dFrameRate)))
{
    const RectI& monitor = optics.monitor();
    // A whole-number factor near the working width: 1920 gives 2 and a width of 960, 2560 gives 3
    // and a width of 853. As that division drops a remainder, the scales below are taken from the
    // actual sizes.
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
            // NaN marks a camera pixel without a monitor position. A coordinate far outside the
            // picture makes the remap in rebuildLight fill it with its border value, zero light.
            if (std::isnan(pSx[x]) || std::isnan(pSy[x])) {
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
        // Adding 1 keeps the value above zero, since the logarithm of zero would be infinite.
        const double dU1 = ((nState >> 11) + 1.0) / 9007199254740993.0;
        nState = splitMix64(nState);
        const double dU2 = (nState >> 11) / 9007199254740992.0;
        const double dR = std::sqrt(-2.0 * std::log(dU1)) * kNoiseUnit;
        // One pair of uniform draws yields two samples, a cosine and a sine one, hence the step of
        // 2 and the need for an even table size. The bound of 32000 keeps a sample times the
        // largest noise scale, 65535, within 32 bits in addNoise.
        m_noiseTable[i] = static_cast<std::int16_t>(std::clamp(std::lround(dR * std::cos(2 * M_PI * dU2)), -32000l, 32000l));
        m_noiseTable[i + 1] = static_cast<std::int16_t>(std::clamp(std::lround(dR * std::sin(2 * M_PI * dU2)), -32000l, 32000l));
    }
    m_work.create(kCameraHeight, kCameraWidth, CV_16S);
    buildStaticMaps(optics);
}

// Computes ambient light, gain and offset for each pixel once, as none of them depends on
// registers or time. The gain sample is drawn before the offset sample, pixel by pixel, so
// changing that order or adding a draw changes the pattern of every module.
void SensorRenderer::buildStaticMaps(const Optics& optics)
{
    const Effects& e = m_scenario.effects;
    m_ambient.create(kCameraHeight, kCameraWidth, CV_32F);
    m_pixelGain.create(kCameraHeight, kCameraWidth, CV_32F);
    m_offset.create(kCameraHeight, kCameraWidth, CV_32F);
    // The fixed pattern draws from the noise table through a hash of the
    // pixel and the seed: cheap, and fixed for the module.
    std::uint64_t nPatternState = splitMix64(m_scenario.nSeed ^ 0xF1ED9A77E5ull) | 1;
    auto patternSample = [&] {
        nPatternState ^= nPatternState >> 12;
        nPatternState ^= nPatternState << 25;
        nPatternState ^= nPatternState >> 27;
        // The top 12 bits of the product pick one of the 4096 samples, and the division brings it
        // back to a standard deviation of about 1.
        return m_noiseTable[(nPatternState * 0x2545F4914F6CDD1Dull) >> (64 - kNoiseTableBits)] / kNoiseUnit;
    };
    const Lens& lens = optics.lens();
    for (int y = 0; y < kCameraHeight; ++y) {
        float* pAmbient = m_ambient.ptr<float>(y);
        float* pGain = m_pixelGain.ptr<float>(y);
        float* pOffset = m_offset.ptr<float>(y);
        const double dNy = (y - lens.centre.dY) / lens.dFocalPx;
        for (int x = 0; x < kCameraWidth; ++x) {
            // Sunlight through a window on one side of the room: brighter
            // towards that side of the picture, a little towards its bottom.
            const double dSide = e.bWindowLeft ? 1.0 - x / double(kCameraWidth - 1) : x / double(kCameraWidth - 1);
            // The dark side keeps a factor of 1. On the bright side it is 1 + 0.8 x gradient at
            // the top and 1 + gradient at the bottom, and the square concentrates the rise near
            // the window.
            const double dWindow = 1.0 + e.dAmbientGradient * dSide * dSide * (0.8 + 0.2 * y / double(kCameraHeight - 1));
            // The lens's relative illumination, (1 + r^2)^-0.75.
            const double dNx = (x - lens.centre.dX) / lens.dFocalPx;
            const double a = 1.0 + dNx * dNx + dNy * dNy;
            // Two square roots give a^0.5 x a^0.25 = a^0.75 without a call to pow. At r = 1 the
            // factor is about 0.59. dVignetting then acts as an exponent: 1 keeps the curve, 2
            // squares it, 0 or less switches it off.
            double dVignette = 1.0 / (std::sqrt(a) * std::sqrt(std::sqrt(a)));
            if (e.dVignetting <= 0)
                dVignette = 1.0;
            else if (e.dVignetting != 1.0)
                dVignette = std::pow(dVignette, e.dVignetting);
            pAmbient[x] = static_cast<float>(m_scenario.dAmbient * dWindow + e.dLampAmbient);
            pGain[x] = static_cast<float>(dVignette * (1.0 + e.dPixelGainSpread * patternSample()));
            pOffset[x] = static_cast<float>(m_scenario.dBlackLevel + e.dPixelOffsetSpread * patternSample());
        }
    }
    Draws draws{m_scenario.nSeed * 0x632BE59BD9B4E019ull + 0x1234};
    m_hotPixels.clear();
    for (int i = 0; i < e.nHotPixels; ++i) {
        // The same pixel may be drawn twice; both entries stay in the list and render adds both
        // levels.
        const int nIndex = static_cast<int>(draws.uniform(0, kCameraPixels - 1));
        m_hotPixels.emplace_back(nIndex, draws.uniform(kHotPixelMin, kHotPixelMax));
    }
}

// Compares pointers, not pixels: a new image must come in a new Mat object, because handing over
// the same pointer again keeps the cached light.
void SensorRenderer::setPicture(std::shared_ptr<const cv::Mat> pPicture)
{
    if (pPicture == m_pPicture)
        return;
    m_pPicture = std::move(pPicture);
    m_bLightValid = false;
}

// Produces the light each camera pixel receives from the picture, from 0 to 1, independent of the
// registers. Without a picture, or with an empty or non-8-bit-grey one, the monitor shows the
// projector's black level throughout.
void SensorRenderer::rebuildLight()
{
    const double dBlack = m_scenario.dProjectorBlack;
    cv::Mat work(m_workSize, CV_32F, cv::Scalar(dBlack));
    const cv::Mat* pPicture = m_pPicture.get();
    if (pPicture && !pPicture->empty() && pPicture->type() == CV_8UC1) {
        cv::Mat scaled;
        const bool bShrink = pPicture->cols > m_workSize.width || pPicture->rows > m_workSize.height;
        cv::resize(*pPicture, scaled, m_workSize, 0, 0, bShrink ? cv::INTER_AREA : cv::INTER_LINEAR);
        // Maps 0 to the black level and 255 to 1. With a black level of 0.1, a grey of 51 becomes
        // 0.1 + 51 x 0.9 / 255 = 0.28.
        scaled.convertTo(work, CV_32F, (1.0 - dBlack) / 255.0, dBlack);
    }
    cv::Mat light;
    cv::remap(work, light, m_map1, m_map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    // The old light has to be set aside before the blur overwrites m_light. The first picture has
    // no predecessor and therefore appears without a tear.
    if (m_scenario.effects.bTearing && !m_light.empty()) {
        std::swap(m_light, m_previousLight);
        m_bPictureChanged = true;
    }
    cv::GaussianBlur(light, m_light, cv::Size(5, 5), kLensBlurSigmaPx);
    m_bLightValid = true;
    m_bBaseValid = false;
}

// Builds the noise-free frame in grey levels and, from it, the noise strength of each pixel. The
// light is a parameter because render passes either the settled light or a torn mix.
void SensorRenderer::rebuildBase(const SensorResponse& response, const cv::Mat& light)
{
    // offset + gain x pixel gain x (ambient x integration + visible x light)
    cv::Mat signal;
    cv::addWeighted(light, response.dVisible, m_ambient, response.dIntegration, 0.0, signal);
    cv::multiply(signal, m_pixelGain, signal, response.dGain);
    cv::add(signal, m_offset, signal);
    signal.convertTo(m_base, CV_16S);
    // The table from grey level to noise strength depends only on the response, so torn frames
    // that rebuild the base each time can reuse it.
    if (!(response == m_noiseResponse)) {
        // Read noise plus shot noise that grows with the collected signal
        // (and with the gain that amplifies it).
        const Effects& e = m_scenario.effects;
        for (std::size_t v = 0; v < m_noiseScale.size(); ++v) {
            const double dSignal = std::max(0.0, double(v) - m_scenario.dBlackLevel);
            // Independent noise sources add as squares. With read noise 2, shot noise 0.1, gain 4
            // and a signal of 80 levels, sigma is sqrt(4 + 32) = 6, stored as 6 x 256 = 1536.
            const double dSigma = std::sqrt(m_scenario.dNoise * m_scenario.dNoise + e.dShotNoise * response.dGain * dSignal);
            m_noiseScale[v] = static_cast<std::uint16_t>(std::min(65535.0, std::round(dSigma * kNoiseUnit)));
        }
        m_noiseResponse = response;
    }
    // Each pixel's noise scale, fixed until the base changes.
    m_pixelScale.create(kCameraHeight, kCameraWidth, CV_16U);
    const std::int16_t* pBase = m_base.ptr<std::int16_t>();
    std::uint16_t* pScale = m_pixelScale.ptr<std::uint16_t>();
    constexpr int kMaxLevel = static_cast<int>(std::tuple_size_v<decltype(m_noiseScale)>) - 1;
    for (int i = 0; i < kCameraPixels; ++i)
        pScale[i] = m_noiseScale[static_cast<std::size_t>(std::clamp<int>(pBase[i], 0, kMaxLevel))];
}

// Writes every pixel of m_work from m_base plus flicker and grain. It must run before the other
// add steps, which it would otherwise overwrite, and it leaves m_base intact for the next frame.
void SensorRenderer::addNoise(const SensorResponse& response, std::uint64_t nFrameIndex, const FrameTiming& timing)
{
    // Lamps on the mains flicker at twice its frequency; each row integrates
    // its own slice of the flicker (rolling shutter), attenuated by the
    // exposure's averaging.
    const Effects& e = m_scenario.effects;
    std::array<std::int32_t, kCameraHeight> rowOffset{};
    if (e.dFlicker > 0 && e.dLampAmbient > 0) {
        const double dHz = 2.0 * e.dMainsHz;
        const double dPeriodS = timing.nPeriodNs * 1e-9;
        const double dExposureS = response.dIntegration * dPeriodS;
        const double dArg = M_PI * dHz * dExposureS;
        // Averaging a cosine over the exposure scales it by sin(x)/x. With 50 Hz mains the light
        // flickers at 100 Hz: a 10 ms exposure spans one full cycle and cancels it, while 5 ms
        // leaves about 64 percent. The branch avoids dividing by zero.
        const double dSinc = dArg > 1e-9 ? std::sin(dArg) / dArg : 1.0;
        const double dAmplitude = response.dGain * response.dIntegration * e.dLampAmbient * e.dFlicker * dSinc;
        for (int r = 0; r < kCameraHeight; ++r) {
            // Row 0 ends its exposure one period before the frame start and the last row just
            // before the start. The cosine is taken at the middle of each row's exposure. render
            // uses the same row times for tearing.
            const double dEndS = timing.nStartNs * 1e-9 - dPeriodS + (r / double(kCameraHeight)) * dPeriodS;
            const double dLevel = dAmplitude * std::cos(2 * M_PI * dHz * (dEndS - dExposureS / 2));
            // Stored in 1/65536 grey level, the unit of the grain product below, so both can be
            // summed before one shift.
            rowOffset[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(std::lround(dLevel * 65536.0));
        }
    }
    const std::int16_t* pBase = m_base.ptr<std::int16_t>();
    std::int16_t* pOut = m_work.ptr<std::int16_t>();
    const bool bNoise = m_scenario.dNoise > 0.0 || e.dShotNoise > 0.0;
    if (!bNoise) {
        for (int r = 0; r < kCameraHeight; ++r) {
            const std::int32_t nAdd = (rowOffset[static_cast<std::size_t>(r)] + 32768) >> 16;
            for (int x = r * kCameraWidth; x < (r + 1) * kCameraWidth; ++x)
                pOut[x] = static_cast<std::int16_t>(pBase[x] + nAdd);
        }
        return;
    }
    std::uint64_t nState = splitMix64(m_scenario.nSeed * 0x2545F4914F6CDD1Dull + nFrameIndex) | 1;
    const std::int16_t* pTable = m_noiseTable.data();
    const std::uint16_t* pScale = m_pixelScale.ptr<std::uint16_t>();
    constexpr int kPerDraw = 64 / kNoiseTableBits;
    constexpr std::uint64_t kMask = kNoiseTableSize - 1;
    // One 64-bit draw supplies five 12-bit indices. If the width is not a multiple of five, the
    // last batch runs past the row, and the spare elements take the surplus.
    std::array<std::int16_t, kCameraWidth + kPerDraw> grain{};
    for (int r = 0; r < kCameraHeight; ++r) {
        // One row of table samples first (xorshift64*: cheap and good enough
        // for sensor grain), then a plain loop over the row.
        for (int i = 0; i < kCameraWidth; i += kPerDraw) {
            nState ^= nState >> 12;
            nState ^= nState << 25;
            nState ^= nState >> 27;
            std::uint64_t nBits = nState * 0x2545F4914F6CDD1Dull;
            for (int k = 0; k < kPerDraw; ++k, nBits >>= kNoiseTableBits)
                grain[static_cast<std::size_t>(i + k)] = pTable[nBits & kMask];
        }
        const std::int32_t nRowAdd = rowOffset[static_cast<std::size_t>(r)] + 32768;
        const int nRow = r * kCameraWidth;
        for (int x = 0; x < kCameraWidth; ++x) {
            const std::int32_t nNoise = grain[static_cast<std::size_t>(x)] * static_cast<std::int32_t>(pScale[nRow + x]);
            // Sample and scale are both in 1/256, so their product is in 1/65536: a sample of 256
            // with scale 512 gives 131072, or 2 levels. The 32768 added to the row offset makes
            // the shift round to nearest.
            pOut[nRow + x] = static_cast<std::int16_t>(pBase[nRow + x] + ((nNoise + nRowAdd) >> 16));
        }
    }
}

void SensorRenderer::addSpot(const SensorResponse& response, const CameraSpot& spot)
{
    const double dRadius = spot.dRadiusPx > 0 ? spot.dRadiusPx
        : (spot.bFinger ? m_scenario.dFingerRadius : m_scenario.dPenRadius) * spot.dRadiusScale;
    const double dPeak = (spot.bFinger ? m_scenario.dFingerPeak : m_scenario.dPenPeak) * spot.dPeakScale
        * response.dGain * response.dSpotGain;
    // A pen's emitter holds many times a pixel's full well. With the
    // anti-blooming drain on, the excess is drained and only the lens's
    // scatter halo shows around the disc; with it off, the excess fills the
    // neighbours up to full well, so the saturated area holds the emitter's
    // whole charge: radius r x sqrt(charge / full well).
    const double dCharge = spot.bFinger ? 0.0 : m_scenario.effects.dPenCharge * spot.dPeakScale;
    const double dAmplify = response.dGain * response.dSpotGain;
    const double dSatRadius = dCharge > 1.0 && response.bBlooming ? dRadius * std::sqrt(dCharge) : dRadius;
    const double dSatLevel = kFullWellLevels * dAmplify;
    const double dHalo = kScatterPart * dCharge * kFullWellLevels * dAmplify;
    const double dHaloReach = dHalo > kHaloCutLevel ? kScatterFalloffPx * std::log(dHalo / kHaloCutLevel) : 0.0;
    const double dReach = std::max({dSatRadius, dRadius + dHaloReach, spot.dRadiusPx > 0 ? dRadius + 3 * kLensBlurSigmaPx : 0.0});
    // A finger of its own size: an evenly lit disc seen through the lens
    // blur, which takes from the peak of a small image.
    const double dBlurScale = kLensBlurSigmaPx * std::sqrt(2.0);
    const double dFingerPeak = dPeak * (1.0 - std::exp(-dRadius * dRadius / (2 * kLensBlurSigmaPx * kLensBlurSigmaPx)))
        / (0.5 * std::erfc(-dRadius / dBlurScale));
    const auto profile = [&](double dDist) {
        if (spot.bFinger && spot.dRadiusPx > 0)
            return dFingerPeak * 0.5 * std::erfc((dDist - dRadius) / dBlurScale);
        if (spot.bFinger)
            return dPeak * std::max(0.0, 1.0 - (dDist * dDist) / (dRadius * dRadius));
        // A hard, saturated disc with an anti-aliased rim, the bloom around
        // it, and the halo beyond.
        double dLevel = dPeak * std::clamp(dRadius + 0.5 - dDist, 0.0, 1.0);
        if (dSatRadius > dRadius)
            dLevel = std::max(dLevel, dSatLevel * std::clamp(dSatRadius + 0.5 - dDist, 0.0, 1.0));
        if (dHalo > kHaloCutLevel && dDist > dRadius)
            dLevel += dHalo * std::exp(-(dDist - dRadius) / kScatterFalloffPx);
        return dLevel;
    };
    // A moving spot is the sum of its positions over the exposure.
    const bool bMoving = !std::isnan(spot.dFromX) && !std::isnan(spot.dFromY);
    const double dLength = bMoving ? std::hypot(spot.dCamX - spot.dFromX, spot.dCamY - spot.dFromY) : 0.0;
    const int nSteps = dLength > kBlurStepPx ? std::min(kMaxBlurSteps, static_cast<int>(std::ceil(dLength / kBlurStepPx)) + 1) : 1;
    const double dFromX = nSteps > 1 ? spot.dFromX : spot.dCamX;
    const double dFromY = nSteps > 1 ? spot.dFromY : spot.dCamY;
    const int nX0 = std::max(0, static_cast<int>(std::floor(std::min(dFromX, spot.dCamX) - dReach - 1)));
    const int nX1 = std::min(kCameraWidth - 1, static_cast<int>(std::ceil(std::max(dFromX, spot.dCamX) + dReach + 1)));
    const int nY0 = std::max(0, static_cast<int>(std::floor(std::min(dFromY, spot.dCamY) - dReach - 1)));
    const int nY1 = std::min(kCameraHeight - 1, static_cast<int>(std::ceil(std::max(dFromY, spot.dCamY) + dReach + 1)));
    for (int y = nY0; y <= nY1; ++y) {
        std::int16_t* pRow = m_work.ptr<std::int16_t>(y);
        for (int x = nX0; x <= nX1; ++x) {
            double dSum = 0.0;
            for (int k = 0; k < nSteps; ++k) {
                const double f = nSteps > 1 ? k / double(nSteps - 1) : 1.0;
                const double dDist = std::hypot(x - (dFromX + f * (spot.dCamX - dFromX)), y - (dFromY + f * (spot.dCamY - dFromY)));
                // A finger is a broad reflection that falls off to its edge.
                dSum += profile(dDist);
            }
            const int nAdd = static_cast<int>(std::lround(std::min<double>(kSpotMaxAdd, dSum / nSteps)));
            pRow[x] = static_cast<std::int16_t>(std::min(int(pRow[x]) + nAdd, 30000));
        }
    }
}

void SensorRenderer::addSpecks(const SensorResponse& response, std::uint64_t nFrameIndex)
{
    // Stray reflections (glasses, jewellery, a glossy frame) flash for a
    // frame at random places.
    const double dPerFrame = m_scenario.effects.dSpecksPerSecond / m_scenario.dFrameRate;
    Draws draws{m_scenario.nSeed * 0x9E6C63D0676A9A99ull + nFrameIndex * 0xD6E8FEB86659FD93ull};
    // Each further speck needs another successful draw: at 0.2 per frame, one speck has a chance
    // of 20 percent and a second 4 percent. A rate of 1 or more always gives the maximum of four.
    for (int n = 0; n < kMaxSpecksPerFrame && draws.uniform(0, 1) < dPerFrame; ++n) {
        // The margins keep the 5 x 5 window below inside the picture, which is why its loops need
        // no bounds check.
        const double dX = draws.uniform(2, kCameraWidth - 3);
        const double dY = draws.uniform(2, kCameraHeight - 3);
        const double dRadius = draws.uniform(0.6, 1.4);
        const double dPeak = draws.uniform(kSpeckMin, kSpeckMax) * response.dGain * response.dIntegration;
        for (int y = static_cast<int>(dY) - 2; y <= static_cast<int>(dY) + 2; ++y) {
            std::int16_t* pRow = m_work.ptr<std::int16_t>(y);
            for (int x = static_cast<int>(dX) - 2; x <= static_cast<int>(dX) + 2; ++x) {
                const double d2 = (x - dX) * (x - dX) + (y - dY) * (y - dY);
                pRow[x] = static_cast<std::int16_t>(std::min(30000.0, pRow[x] + dPeak * std::exp(-d2 / (2 * dRadius * dRadius))));
            }
        }
    }
}

// Replaces pixels rather than adding to them, so picture, grain, hot pixels and specks vanish
// under one flat level.
void SensorRenderer::addOccluder(const SensorResponse& response, const CameraOccluder& occluder)
{
    // Skin in front of the screen: it hides the picture and reflects a part
    // of the room's infrared.
    const double dLevel = m_scenario.dBlackLevel
        + response.dGain * response.dIntegration * kSkinReflectance * (m_scenario.dAmbient + m_scenario.effects.dLampAmbient);
    const double dCos = std::cos(occluder.dAngleDeg * M_PI / 180);
    const double dSin = std::sin(occluder.dAngleDeg * M_PI / 180);
    // The longer half axis bounds the ellipse at whatever angle it is turned.
    const double dReach = std::max(occluder.dHalfWidth, occluder.dHalfHeight) + 1;
    const int nX0 = std::max(0, static_cast<int>(occluder.dCamX - dReach));
    const int nX1 = std::min(kCameraWidth - 1, static_cast<int>(occluder.dCamX + dReach));
    const int nY0 = std::max(0, static_cast<int>(occluder.dCamY - dReach));
    const int nY1 = std::min(kCameraHeight - 1, static_cast<int>(occluder.dCamY + dReach));
    const auto nLevel = static_cast<std::int16_t>(std::lround(dLevel));
    for (int y = nY0; y <= nY1; ++y) {
        std::int16_t* pRow = m_work.ptr<std::int16_t>(y);
        for (int x = nX0; x <= nX1; ++x) {
            const double dx = x - occluder.dCamX;
            const double dy = y - occluder.dCamY;
            // Rotates the offset into the ellipse's own axes and divides by the half axes, so the
            // inside is where the squares sum to at most 1. The minimum of 0.5 avoids division by
            // zero for a flat shape.
            const double u = (dx * dCos + dy * dSin) / std::max(0.5, occluder.dHalfWidth);
            const double v = (-dx * dSin + dy * dCos) / std::max(0.5, occluder.dHalfHeight);
            if (u * u + v * v <= 1.0)
                pRow[x] = nLevel;
        }
    }
}

// For callers without a clock: the frame start is the index times the nominal period, and there
// are no occluders.
void SensorRenderer::render(const SensorResponse& response, const std::vector<CameraSpot>& spots,
                            std::uint64_t nFrameIndex, cv::Mat& frame)
{
    FrameTiming timing;
    timing.nPeriodNs = m_nNominalPeriodNs;
    timing.nStartNs = static_cast<std::int64_t>(nFrameIndex) * m_nNominalPeriodNs;
    render(response, spots, {}, nFrameIndex, timing, frame);
}

void SensorRenderer::render(const SensorResponse& response, const std::vector<CameraSpot>& spots,
                            const std::vector<CameraOccluder>& occluders, std::uint64_t nFrameIndex,
                            const FrameTiming& timing, cv::Mat& frame)
{
    if (!m_bLightValid)
        rebuildLight();
    const double dPeriod = static_cast<double>(timing.nPeriodNs);
    if (m_bPictureChanged) {
        m_bPictureChanged = false;
        m_dChangeNs = static_cast<double>(timing.nPictureChangedNs);
        if (timing.nPictureChangedNs < 0) {
            // Without a known change time, one is drawn between 0.3 and 0.7 of a period before the
            // frame start, so the tear falls inside the picture.
            Draws draws{m_scenario.nSeed + nFrameIndex * 0x9E3779B97F4A7C15ull};
            m_dChangeNs = timing.nStartNs - dPeriod * draws.uniform(0.3, 0.7);
        }
        m_bTearing = true;
    }
    // Every row integrates over the period before its readout: until row 0
    // was exposed wholly after the change, rows see part old, part new.
    if (m_bTearing && timing.nStartNs - dPeriod - m_dChangeNs >= dPeriod) {
        m_bTearing = false;
        m_bBaseValid = false;
    }
    if (m_bTearing) {
        const double dChange = m_dChangeNs;
        m_tornLight.create(m_light.size(), CV_32F);
        for (int r = 0; r < kCameraHeight; ++r) {
            const double dEnd = timing.nStartNs - dPeriod + (r / double(kCameraHeight)) * dPeriod;
            // The share of the row's exposure that came after the change. With the change half a
            // period before the start, rows in the upper half get 0 and the share then rises to
            // nearly 0.5 at the bottom.
            const float w = static_cast<float>(std::clamp((dEnd - dChange) / dPeriod, 0.0, 1.0));
            const float* pOld = m_previousLight.ptr<float>(r);
            const float* pNew = m_light.ptr<float>(r);
            float* pOut = m_tornLight.ptr<float>(r);
            for (int x = 0; x < kCameraWidth; ++x)
                pOut[x] = pOld[x] + w * (pNew[x] - pOld[x]);
        }
        rebuildBase(response, m_tornLight);
        // The base now holds a mix valid for this frame only, so it must not be reused once the
        // tear is over.
        m_bBaseValid = false;
    } else if (!m_bBaseValid || !(response == m_baseResponse)) {
        rebuildBase(response, m_light);
        m_baseResponse = response;
        m_bBaseValid = true;
    }
    addNoise(response, nFrameIndex, timing);
    for (const auto& [nIndex, dLevel] : m_hotPixels) {
        std::int16_t& nPixel = m_work.ptr<std::int16_t>()[nIndex];
        // Part of the level, 0.3, stays whatever the integration time. At gain 2 and integration
        // 0.5, a level of 100 adds 2 x 0.65 x 100 = 130.
        nPixel = static_cast<std::int16_t>(std::min(30000.0, nPixel + response.dGain * (0.3 + 0.7 * response.dIntegration) * dLevel));
    }
    if (m_scenario.effects.dSpecksPerSecond > 0)
        addSpecks(response, nFrameIndex);
    for (const CameraOccluder& occluder : occluders)
        addOccluder(response, occluder);
    // Spots come after the occluders, so a pen or fingertip remains visible on top of the skin
    // that hides the picture.
    for (const CameraSpot& spot : spots)
        addSpot(response, spot);
    // The conversion saturates: sums above 255 become 255 and negative ones 0. Until here 16 bits
    // keep the excess, so clipping happens once, after all additions.
    m_work.convertTo(frame, CV_8U);
}

}  // namespace slate::sim
