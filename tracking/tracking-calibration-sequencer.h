#pragma once
// CalibrationSequencer: the control events and the procedures built on them
// (sensing, the manual and the automatic calibration with its attempts).
// It keeps the flow, the last event, the attempt count and whether the
// projector's key started the procedure; everything else it asks of its
// host, the tracking controller. GUI thread only, but for the flow, which
// the worker's handlers read and step.

#include <atomic>

#include "calibration-context.h"
#include "tracking-calibration-failure.h"
#include "settings-config-store.h"
#include "tracking-control-event.h"
#include "tracking-flow.h"
#include "tracking-worker-state.h"

namespace slate {

// Where screen 0 (w x h) sits in the 1280 x 800 frame.
FixedFrame computeFixedFrame(double dWidth, double dHeight);

class CalibrationSequencer {
public:
    // Attempts of one automatic calibration, the first included.
    static constexpr int kAutoAttempts = 4;
    static constexpr int kPatternFound = 16;
    static constexpr int kKeyAnswerWaitMs = 300;

    class Host {
    public:
        virtual ~Host() = default;
        // The table's "stop": the worker is halted and waited for.
        virtual void haltWorker() = 0;
        // Halted, idle, the modules stopped, the window hidden.
        virtual void stopWorker() = 0;
        virtual void goToState(int nDevNum, WorkerState eNextState, int nTable) = 0;
        // Start-up, arrival or removal, suspend, resume, display change.
        virtual void connectionEvent(ControlEvent eEvent) = 0;
        virtual bool connected() const = 0;
        virtual int cameraCount() const = 0;
        virtual bool storedCalibrationValid() const = 0;
        // The modal box after the last failed attempt: why it failed, the
        // manual calibration and, unless the projector's key started it, a
        // retry.
        virtual FailureAnswer askAfterFailedCalibration(CalibrationFailure eWhy, bool bKeyStarted) = 0;
        virtual void deleteMessageBox() = 0;
        virtual void answerProjectorKey(bool bDone) = 0;
        virtual void saveCalibration() = 0;
        // The fit of an automatic calibration failed (handled by the host's
        // slot, which comes back to autoCalibrationFailed below).
        virtual void autoCalibrationFailed(int nDevNum) = 0;
        virtual void moduleLost(const char* pWhy) = 0;
        virtual bool commandsRefusedSinceStateEntry() const = 0;
        // The dot count of the last detection.
        virtual int lastDetectionResult() const = 0;
        // Whether the last detection found the lit screen.
        virtual bool lastDetectionFoundScreen() const = 0;
        virtual void screenSizeChanged(int nWidth, int nHeight) = 0;
        // The automatic calibration's phase and attempt (1 to kAutoAttempts);
        // Flow::None when it ended.
        virtual void autoCalibrationProgress(Flow ePhase, int nAttempt) = 0;
        virtual void sleepMs(int nMs) = 0;
    };

    CalibrationSequencer(Host& host, ConfigStore& config, CalibrationContext& calibration)
        : m_host(host), m_config(config), m_calibration(calibration)
    {
    }

    // False for a value outside the event table: logged as a bug, nothing
    // done.
    bool controlEvent(ControlEvent eEvent, int nParam);
    // The sensing pass over the stored calibration: learning on camera
    // nDevNum, then tracking.
    void beginSensing(int nDevNum);

    // The detection's stop: retried while attempts are left when the
    // pattern phase ended without the pattern.
    void stopAutoCalibration(int nDevNum);
    // The fit failed.
    void failAutoCalibration(int nDevNum);
    // A failed attempt (no pattern, a failed fit, over its bound) is
    // counted; another one follows while attempts are left, else the
    // calibration ends and the manual one is offered.
    void retryOrEndAutoCalibration(int nDevNum, CalibrationFailure eWhy);
    // The worker's stop note counts its attempt.
    void countFailedAttempt() { ++m_nAutoRetry; }

    Flow flow() const { return m_eFlow.load(); }
    void setFlow(Flow eFlow) { m_eFlow.store(eFlow); }
    // Tells the host the running phase and attempt, or that it ended.
    void reportProgress();
    ControlEvent lastEvent() const { return m_eLastEvent; }
    int autoRetry() const { return m_nAutoRetry; }
    // Why the last failed attempt failed.
    CalibrationFailure lastFailure() const { return m_eLastFailure; }
    bool keyStarted() const { return m_bKeyStarted; }
    void setKeyStarted(bool b) { m_bKeyStarted = b; }

private:
    void fixedFrameDecision(bool bSecondForm);
    void prepareCalibration(int nKind, int nDevNum);
    void offerManualCalibration(int nDevNum, bool bKeyStarted);
    void endFailedAutoCalibration(int nDevNum);
    void endProgress();

    Host& m_host;
    ConfigStore& m_config;
    CalibrationContext& m_calibration;
    std::atomic<Flow> m_eFlow{Flow::None};
    ControlEvent m_eLastEvent = ControlEvent::SensingDone;
    int m_nAutoRetry = 0;
    bool m_bKeyStarted = false;
    CalibrationFailure m_eLastFailure = CalibrationFailure::PatternNotFound;
    FixedFrame m_fixedFrame;
    bool m_bDetectedPointsUnfitted = false;
    bool m_bProgressShown = false;  // this calibration's detection replaced the points
};

}  // namespace slate
