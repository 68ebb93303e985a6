// The control events (see tracking-control-event.h) and the calibration
// sequencing built on them.
//
// Every event runs on the GUI thread; the worker's handlers queue theirs.
// "Stop" halts the worker (and waits for it) first, before the flow or the
// calibration data the worker's handlers read and write is touched.

#include "tracking-calibration-sequencer.h"

#include <algorithm>

#include <QDebug>

#include "calibration-dot-centres.h"
#include "calibration-mapping.h"
#include "calibration-points.h"

namespace slate {

namespace {

// The next state's table argument when no camera's threshold table goes
// out first.
constexpr int kNoTable = -1;

}  // namespace

// Scales the screen to the largest size that fits the frame at an unchanged ratio, then centres
// it. A 1024 x 768 screen (ratio 1.33 against 1.6) takes the full height of 800, becomes 800 *
// 1024 / 768 = 1066.7 wide and starts at x = 106.7. A 1920 x 1080 screen takes the full width,
// becomes 720 high and starts at y = 40.
FixedFrame computeFixedFrame(double w, double h)
{
    constexpr double kFrameW = kFixedFrameWidthPx;
    constexpr double kFrameH = kFixedFrameHeightPx;
    constexpr double kFrameRatio = kFrameW / kFrameH;
    FixedFrame frame;
    // An empty screen gets the default frame; returning here also keeps a zero out of the
    // divisions below.
    if (w <= 0.0 || h <= 0.0)
        return frame;
    const double r = w / h;
    if (r < kFrameRatio)
        frame = {(kFrameW - kFrameH * w / h) / 2.0, 0.0, kFrameH * w / h, kFrameH};
    else if (r > kFrameRatio)
        frame = {0.0, (kFrameH - kFrameW * h / w) / 2.0, kFrameW, kFrameW * h / w};
    else
        frame = {0.0, 0.0, kFrameH * w / h, kFrameW * h / w};
    return frame;
}

// The first form, which beginSensing uses, keeps the stored setting. The second, used after a
// finished calibration, works the setting out anew from the camera count and the screen size. A
// procedure started by the projector's key forces the fixed frame in both. The result goes back
// into the configuration either way.
void CalibrationSequencer::fixedFrameDecision(bool bSecondForm)
{
    const QRect& screen = m_calibration.screenRect(0);
    bool bFixed = false;
    if (bSecondForm)
        bFixed = m_bKeyStarted || (m_host.cameraCount() == 1 && screen.width() == kFixedFrameWidthPx
                                 && screen.height() == kFixedFrameHeightPx);
    else
        bFixed = m_bKeyStarted || m_config.fixedFrame();
    m_config.setFixedFrame(bFixed);
    // Without a fixed frame, a frame set earlier stays in place here; it is not cleared.
    if (bFixed) {
        m_fixedFrame = computeFixedFrame(screen.width(), screen.height());
        m_calibration.setFixedFrame(m_fixedFrame);
    }
}

// Turns the points into fitted models: pattern points first, then the dot centres, then the fit,
// as each step works on what the one before left in m_calibration. Callers halt the worker and
// settle the fixed frame before this.
void CalibrationSequencer::prepareCalibration(int nKind, int nCamera)
{
    buildPatternPoints(m_calibration, nKind);
    // Done once, on the detected centroids; the points stored from here on
    // are the dots' centres.
    if (nKind == kPrepareAfterAuto && !centreDetectedDots(m_calibration, nCamera))
        qDebug() << "autocal: camera" << nCamera << "dots kept at their centroids (no fit of them)";
    // Before sensing, the models of all cameras are fitted again from the stored points. After a
    // calibration only nCamera has new points, so only its model is fitted.
    if (nKind == kPrepareOnConnect) {
        for (int d = 0; d < m_host.cameraCount(); ++d)
            fitCalibration(m_calibration, d);
    } else {
        fitCalibration(m_calibration, nCamera);
    }
    const QRect& screen = m_calibration.screenRect(0);
    m_host.screenSizeChanged(screen.width(), screen.height());
}

// The worker is halted before the flow and the models change, and the learning state is requested
// last, so it starts on finished models.
void CalibrationSequencer::beginSensing(int nCamera)
{
    m_host.haltWorker();
    m_eFlow = Flow::Sensing;
    fixedFrameDecision(false);
    prepareCalibration(kPrepareOnConnect, nCamera);
    m_host.goToState(nCamera, WorkerState::Learning, kNoTable);
}

// Runs one row of the event table. The return value says only that the event is in the table: a
// re-sense that is skipped for want of a connection or a stored calibration still returns true and
// still becomes the last event.
bool CalibrationSequencer::controlEvent(ControlEvent eEvent, int nParam)
{
    if (!isValid(eEvent)) {
        qWarning() << "control: bug: event" << toInt(eEvent) << "is not in the event table; refused";
        return false;
    }
    m_eLastEvent = eEvent;
    const Flow eFromFlow = m_eFlow.load();
    // nParam counts from 0: with two cameras, camera 0 gives 1 >= 2, false, and camera 1 gives 2
    // >= 2, true.
    const bool bLast = nParam + 1 >= m_host.cameraCount();

    switch (eEvent) {
    case ControlEvent::SensingDone:
    case ControlEvent::StartTracking:
        m_host.haltWorker();
        m_eFlow = Flow::None;
        // A key-started procedure still unanswered when sensing ends is answered here. The flag is
        // cleared so that the projector gets one answer.
        if (m_bKeyStarted) {
            m_bKeyStarted = false;
            m_host.answerProjectorKey(true);
        }
        m_host.goToState(nParam, WorkerState::Tracking, eEvent == ControlEvent::SensingDone ? kNoTable : nParam);
        break;
    case ControlEvent::StartUp:
    case ControlEvent::DevicesChanged:
    case ControlEvent::Suspend:
    case ControlEvent::Resume:
    case ControlEvent::DisplayChange:
        m_host.connectionEvent(eEvent);
        break;
    case ControlEvent::Alignment:
        m_host.haltWorker();
        m_host.goToState(nParam, WorkerState::Alignment, kNoTable);
        break;
    case ControlEvent::LightPenCheck:
        m_host.haltWorker();
        m_host.goToState(0, WorkerState::LightPenCheck, kNoTable);
        break;
    case ControlEvent::ReSense:
        if (!m_host.connected() || !m_host.storedCalibrationValid())
            break;
        beginSensing(nParam);
        break;
    case ControlEvent::ManualCalibration:
        m_host.deleteMessageBox();
        m_host.haltWorker();
        m_eFlow = Flow::ManualRequested;
        m_host.goToState(nParam, WorkerState::Learning, kNoTable);
        break;
    case ControlEvent::AutoCalibration:
        m_host.deleteMessageBox();
        // A calibration asked for afresh starts with all its attempts. AutoRetry leaves both of
        // these fields alone, so the count and the note about unfitted points last through the
        // whole series of attempts.
        m_nAutoRetry = 0;
        m_bDetectedPointsUnfitted = false;
        m_host.haltWorker();
        m_eFlow = Flow::AutoBlack;
        m_host.goToState(nParam, WorkerState::AutoCalibration, kNoTable);
        break;
    // nParam is the camera just finished: its table goes out while the next camera starts
    // learning.
    case ControlEvent::SenseNextCamera:
        m_host.haltWorker();
        m_eFlow = Flow::SensingNextCamera;
        m_host.goToState(nParam + 1, WorkerState::Learning, nParam);
        break;
    case ControlEvent::ManualCapture:
        m_host.haltWorker();
        m_eFlow = Flow::ManualCapture;
        m_host.goToState(nParam, WorkerState::ManualCapture, nParam);
        break;
    case ControlEvent::ManualNextCamera:
        m_host.haltWorker();
        m_eFlow = Flow::ManualNextCamera;
        m_host.goToState(nParam + 1, WorkerState::Learning, nParam);
        break;
    case ControlEvent::AutoRetry:
        m_host.haltWorker();
        m_eFlow = Flow::AutoBlack;
        m_host.goToState(nParam, WorkerState::AutoCalibration, kNoTable);
        break;
    // The attempts are counted per camera, so the next one starts again from zero.
    case ControlEvent::AutoNextCamera:
        m_nAutoRetry = 0;
        m_host.haltWorker();
        m_eFlow = Flow::AutoBlack;
        m_host.goToState(nParam + 1, WorkerState::AutoCalibration, nParam);
        break;
    case ControlEvent::ManualCaptured:
    case ControlEvent::AutoCalibrated: {
        const bool bAuto = eEvent == ControlEvent::AutoCalibrated;
        m_host.haltWorker();
        // Commands the module refused during the attempt (exposure steps)
        // leave its pictures unfounded: the step failed, and the module is
        // connected again.
        if (bAuto && m_host.commandsRefusedSinceStateEntry()) {
            // The projector is answered before the key flag is dropped; after that nothing would
            // tell that an answer is due.
            if (m_bKeyStarted)
                m_host.answerProjectorKey(false);
            m_bKeyStarted = false;
            m_host.moduleLost("commands were refused during the automatic calibration");
            break;
        }
        m_eFlow = bAuto ? Flow::AutoDone : Flow::ManualDone;
        fixedFrameDecision(true);
        prepareCalibration(bAuto ? kPrepareAfterAuto : kPrepareAfterManual, nParam);
        // An automatic calibration whose fit failed is neither stored over
        // the calibration in force nor answered to the projector as done;
        // it is retried like a pattern that was not found.
        if (bAuto && !m_calibration.fitted()) {
            // From here the detected points stand where the stored ones were.
            // endFailedAutoCalibration reads this note to keep from sensing with them, even if a
            // later attempt fails for another reason.
            m_bDetectedPointsUnfitted = true;
            // The key flag and the attempt count are left as they are, since a retry may still
            // succeed and answer the projector.
            m_host.autoCalibrationFailed(nParam);
            break;
        }
        if (bAuto)
            m_nAutoRetry = 0;
        // Saving waits for the last camera, so that the calibration is stored once, with the
        // points of every camera.
        if (bLast)
            m_host.saveCalibration();
        if (m_bKeyStarted)
            m_host.answerProjectorKey(true);
        m_bKeyStarted = false;
        if (bAuto)
            qDebug() << "auto calibration success";
        // A finished calibration goes on to learning; tracking follows with a later event.
        m_host.goToState(nParam, WorkerState::Learning, kNoTable);
        break;
    }
    }
    const Flow eToFlow = m_eFlow.load();
    reportProgress();
    qDebug().nospace() << "control: flow " << toString(eFromFlow) << " -> event " << toString(eEvent)
                       << " -> flow " << toString(eToFlow);
    return true;
}

// The attempt shown is the failed ones plus one: after two failures it is 3. The cap keeps it at
// kAutoAttempts when the last failure is already counted.
void CalibrationSequencer::reportProgress()
{
    const Flow eFlow = m_eFlow.load();
    const bool bRunning = eFlow == Flow::AutoBlack || eFlow == Flow::AutoWhite || eFlow == Flow::AutoPattern;
    if (bRunning) {
        m_host.autoCalibrationProgress(eFlow, std::min(m_nAutoRetry + 1, kAutoAttempts));
        m_bProgressShown = true;
    } else {
        endProgress();
    }
}

// The end is told once per shown progress; further calls do nothing until a phase has been
// reported again.
void CalibrationSequencer::endProgress()
{
    if (!m_bProgressShown)
        return;
    m_host.autoCalibrationProgress(Flow::None, 0);
    m_bProgressShown = false;
}

// bKeyStarted comes as a parameter because the member is already cleared by the time the box is
// shown.
void CalibrationSequencer::offerManualCalibration(int nCamera, bool bKeyStarted)
{
    const FailureAnswer eAnswer = m_host.askAfterFailedCalibration(m_eLastFailure, bKeyStarted);
    qDebug() << "fail auto calibration:" << toString(m_eLastFailure) << "-> answer" << toString(eAnswer);
    if (eAnswer == FailureAnswer::CalibrateByHand)
        controlEvent(ControlEvent::ManualCalibration, nCamera);
    else if (eAnswer == FailureAnswer::Retry)
        controlEvent(ControlEvent::AutoCalibration, nCamera);
    m_host.deleteMessageBox();
}

// Only a detection that ended in the pattern phase with a dot count other than kPatternFound is a
// failed attempt. In any other case the count is reset and nothing is retried.
void CalibrationSequencer::stopAutoCalibration(int nCamera)
{
    m_host.stopWorker();
    const int nResult = m_host.lastDetectionResult();
    if (m_eFlow.load() != Flow::AutoPattern || nResult == kPatternFound) {
        m_nAutoRetry = 0;
        return;
    }
    m_eLastFailure = m_host.lastDetectionFoundScreen() ? CalibrationFailure::PatternNotFound
                                                       : CalibrationFailure::ScreenNotFound;
    // The stop note counted the attempt already.
    if (m_nAutoRetry < kAutoAttempts) {
        controlEvent(ControlEvent::AutoRetry, nCamera);
        return;
    }
    endFailedAutoCalibration(nCamera);
}

// Counts first, then compares: failures 1, 2 and 3 each start another attempt, and the fourth ends
// the calibration.
void CalibrationSequencer::retryOrEndAutoCalibration(int nCamera, CalibrationFailure eWhy)
{
    m_eLastFailure = eWhy;
    ++m_nAutoRetry;
    if (m_nAutoRetry < kAutoAttempts) {
        qDebug() << "autocal: attempt" << m_nAutoRetry << "failed; another exposure";
        controlEvent(ControlEvent::AutoRetry, nCamera);
        return;
    }
    endFailedAutoCalibration(nCamera);
}

// The order matters: progress ends and the projector is answered before the modal box can hold
// things up. The key flag must be down before the re-sense, or the end of sensing would answer the
// projector a second time, with success.
void CalibrationSequencer::endFailedAutoCalibration(int nCamera)
{
    qDebug() << "fail auto calibration: no attempt left";
    m_nAutoRetry = 0;
    endProgress();
    m_host.deleteMessageBox();
    // Kept for the box, which offers different answers after a key start.
    const bool bKeyStarted = m_bKeyStarted;
    if (m_bKeyStarted) {
        m_host.answerProjectorKey(false);
        m_bKeyStarted = false;
        m_host.sleepMs(kKeyAnswerWaitMs);
    }
    // Points of a detection whose fit failed replaced the stored ones: they
    // are not sensed with.
    if (m_host.storedCalibrationValid() && !m_bDetectedPointsUnfitted)
        controlEvent(ControlEvent::ReSense, nCamera);
    offerManualCalibration(nCamera, bKeyStarted);
}

// The worker is stopped before the attempt is counted, because the last failure leads straight to
// the box.
void CalibrationSequencer::failAutoCalibration(int nCamera)
{
    qDebug() << "autocal: the fit did not hold";
    m_host.stopWorker();
    retryOrEndAutoCalibration(nCamera, CalibrationFailure::FitFailed);
}

}  // namespace slate
