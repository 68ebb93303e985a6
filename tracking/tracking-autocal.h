#pragma once
// The automatic calibration of one camera (grey frames, the auto calibration mode): median
// images of the black screen and of the white screen at four exposures, the
// exposure whose white picture is bright but not saturated, then the dot
// pattern, found by sweeping one threshold over the screen and dot
// differences until exactly 16 round dots lie inside the screen blob.
// The handler runs on the worker thread; it drives the calibration window
// through its paint target and the sensor gain through GainSteps.

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration-paint-target.h"
#include "settings-config-store.h"
#include "tracking-dot-sweep.h"
#include "tracking-flow.h"
#include "tracking-reception.h"
#include "tracking-worker-request.h"

namespace slate {

class ProjectorLink;

inline constexpr int kExposureCount = 4;

// The link's sensor gain steps as the calibration uses them; the level is
// the link's gain index, base + step.
class GainSteps {
public:
    virtual ~GainSteps() = default;
    // Level = base + nStep; written to the sensor when nSend is 1.
    virtual void setGainStep(int nStep, int nSend, int nDevNum) = 0;
    // Level - 16, not below 0, written.
    virtual void gainStepDown(int nDevNum) = 0;
    // Level = base + 55, written.
    virtual void gainStepDefault(int nDevNum) = 0;
    virtual void addGainOffset(int nAmount) = 0;
    virtual void resetGainOffset() = 0;
};

// GainSteps of the projector link; the link must outlive it.
class LinkGainSteps final : public GainSteps {
public:
    explicit LinkGainSteps(ProjectorLink& link) : m_link(link) {}
    void setGainStep(int nStep, int nSend, int nDevNum) override;
    void gainStepDown(int nDevNum) override;
    void gainStepDefault(int nDevNum) override;
    void addGainOffset(int nAmount) override;
    void resetGainOffset() override;

private:
    ProjectorLink& m_link;
};

// The controller's fields the handler reads and writes (worker thread only
// while the auto calibration state runs; the controller touches them after stopping the worker).
struct AutoCalContext {
    Flow* pFlow = nullptr;      // the phase: black, white, pattern
    int* pAutoRetry = nullptr;  // nAutoRetry
    RoiRect* pRoi = nullptr;    // the camera's roi
    GainSteps* pGain = nullptr;
    CalibPaintTarget* pPaint = nullptr;
};

class AutoCalibrator {
public:
    explicit AutoCalibrator(ConfigStore* pConfig);

    // State entry (GUI thread, worker stopped): counters and result back to
    // 0, the calibration images cleared, the exposure base moved for retry
    // nAutoRetry (reset on a first attempt), level base + 55 not sent. The
    // working images are made here and freed once the pattern was looked for.
    void beginAttempt(int nAutoRetry, GainSteps& gain);

    // The grey-image handler of the auto calibration state
    // (reception.nDrainCount skips the first frames). Returns "auto
    // calibrated" when the pattern was found, the calibration stop when it
    // was not. Outside an attempt frames are ignored.
    WorkerResult autoCalibrationFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                      FrameAssembler& frame, ReceptionState& reception,
                                      const AutoCalContext& context);

    // 16 when the last sweep found the pattern.
    int resultCode() const { return m_nResult; }
    // The last sweep found the lit screen (with or without its dots).
    bool screenFound() const { return m_sweep.bScreenFound; }
    // The 7 % brightness of the chosen white exposure.
    int chosenLevel() const { return m_nChosenLevel; }
    int frameCounter() const { return m_nCounter; }
    int captureIndex() const { return m_nCapture; }
    int stabilityWaits() const { return m_nStabilityWaits; }
    // The chosen exposure 0 to 3 (level base + 55, 39, 23, 7).
    int chosenExposure() const { return m_nChosenExposure; }

    const cv::Mat& background() const { return m_background; }  // B*
    const cv::Mat& white() const { return m_white; }            // W*
    const cv::Mat& pattern() const { return m_pattern; }        // P
    const SweepResult& lastSweep() const { return m_sweep; }

    // Chooses the exposure from the white images D and background images C:
    // the usable (7 % level below 128) one with the largest upper-half
    // difference, the lowest index on a tie, 3 when none is usable. Fills
    // the 7 % levels.
    static int chooseExposure(const std::array<cv::Mat, kExposureCount>& white,
                              const std::array<cv::Mat, kExposureCount>& background,
                              cv::Mat& difference, std::array<int, kExposureCount>& levels);

private:
    WorkerResult blackPhase(int nDevNum, const AutoCalContext& context);
    WorkerResult whitePhase(int nDevNum, const AutoCalContext& context);
    WorkerResult patternPhase(int nDevNum, ReceptionState& reception, const AutoCalContext& context);
    void medianOfCaptures(cv::Mat& dst) const;
    void makeImages();
    // Frees what only an attempt in progress needs.
    void releaseWork();

    ConfigStore* m_pConfig;
    int m_nCounter = 0;
    int m_nCapture = 0;
    int m_nStabilityWaits = 0;
    std::uint8_t m_nMean1 = 0;
    int m_nChosenLevel = 0;
    int m_nChosenExposure = 0;
    int m_nResult = 0;

    cv::Mat m_frame;
    std::array<cv::Mat, 8> m_captures;
    std::array<cv::Mat, kExposureCount> m_backgrounds;  // C0..C3
    std::array<cv::Mat, kExposureCount> m_whites;       // D0..D3
    cv::Mat m_difference;
    cv::Mat m_background;  // B*
    cv::Mat m_white;       // W*
    cv::Mat m_pattern;     // P
    cv::Mat m_screenDiff;  // F
    cv::Mat m_dotDiff;     // G
    SweepWork m_work;
    SweepResult m_sweep;
};

}  // namespace slate
