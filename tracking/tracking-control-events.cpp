// The control events (see tracking-control-event.h) and the calibration
// sequencing built on them.
//
// Every event runs on the GUI thread; the worker's handlers queue theirs.
// "Stop" halts the worker (and waits for it) first, before the flow or the
// calibration data the worker's handlers read and write is touched.

#include <QDebug>

#include "calibration-mapping.h"
#include "calibration-points.h"
#include "tracking-controller.h"

namespace slate {

namespace {

// The size of both tables; setAlignmentViewMode refuses views outside 0 to 5 before it indexes
// them.
constexpr int kViewModeCount = 6;
// Per engineer view: the mode when the output kind stays, and when it changes.
constexpr ModuleMode kViewModeSame[kViewModeCount] = {
    ModuleMode::ViewAlignmentRegisters, ModuleMode::ViewAutoCalibrationRegisters,
    ModuleMode::ViewPenRegisters,       ModuleMode::ViewFingerRegisters,
    ModuleMode::ViewPenRegisters,       ModuleMode::ViewFingerRegisters,
};
// Indexed by the same view number as the table above, so the two must keep the same order.
constexpr ModuleMode kViewModeSwitch[kViewModeCount] = {
    ModuleMode::AlignmentGrey, ModuleMode::AutoCalibration, ModuleMode::ViewPenGrey,
    ModuleMode::ViewFingerGrey, ModuleMode::PenTracking,    ModuleMode::FingerTracking,
};
// Views from here on ask for the run output; views 0 to 3 ask for the other kind.
constexpr int kFirstSpotView = 4;

const char kGroupMessages[] = "MESSAGEBOX";
const char kGroupConfiguration[] = "CONFIGURATION";
const char kKeyAutoFailed[] = "M14";
const char kKeyOk[] = "C14";

}  // namespace

// Fits the screen into the frame with its ratio kept and equal margins on both sides. For 1280 x
// 1024 the ratio 1.25 is below 1.6, so the height is 800, the width 800 * 1280 / 1024 = 1000 and
// the left margin (1280 - 1000) / 2 = 140. A wider screen gets its margins above and below
// instead.
FixedFrame computeFixedFrame(double w, double h)
{
    constexpr double kFrameW = kFixedFrameWidthPx;
    constexpr double kFrameH = kFixedFrameHeightPx;
    constexpr double kFrameRatio = kFrameW / kFrameH;
    FixedFrame frame;
    // Zero or negative sizes yield the default frame and never reach the divisions.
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

bool TrackingController::storedCalibrationValid() const
{
    return pConfig->isCalibrationComplete(pConfig->count());
}

// The switch is requested by a signal. Depending on the connection, the receiver runs inside the
// emit or later, so everything the next state reads, the flow above all, has to be set before this
// call.
void TrackingController::goToState(int nCamera, WorkerState eNextState, int nTable)
{
    emit callChangeNextThreadState(nCamera, eNextState, nTable);
}

// With bSecondForm false the stored setting decides; with true, as after a calibration, a single
// camera on a screen of exactly the frame's size does. bKeyStarted overrules both. Callers run
// this before prepareCalibration, so the frame is in place when the points are built.
void TrackingController::fixedFrameDecision(bool bSecondForm)
{
    const QRect& screen = m_calibration.screenRect(0);
    bool bFixed = false;
    if (bSecondForm)
        bFixed = bKeyStarted || (cameraCount() == 1 && screen.width() == kFixedFrameWidthPx
                                 && screen.height() == kFixedFrameHeightPx);
    else
        bFixed = bKeyStarted || pConfig->fixedFrame();
    pConfig->setFixedFrame(bFixed);
    if (bFixed) {
        m_fixedFrame = computeFixedFrame(screen.width(), screen.height());
        m_calibration.setFixedFrame(m_fixedFrame);
    }
}

// Rebuilds the pattern points and then fits: every camera for kPrepareOnConnect, otherwise nCamera
// alone. The worker must be halted, since its handlers read the same models.
void TrackingController::prepareCalibration(int nKind, int nCamera)
{
    buildPatternPoints(m_calibration, nKind);
    if (nKind == kPrepareOnConnect) {
        for (int d = 0; d < cameraCount(); ++d)
            fitCalibration(m_calibration, d);
    } else {
        fitCalibration(m_calibration, nCamera);
    }
    // The pointer object is optional; when present it learns the size of screen 0 along with the
    // new models.
    if (m_pPointer) {
        const QRect& screen = m_calibration.screenRect(0);
        m_pPointer->setScreenSize(screen.width(), screen.height());
    }
}

// Goes from stored points to a running learning pass. The stop comes first because the flow and
// the models are changed next, and the state request comes last because it lets the worker run
// again.
void TrackingController::beginSensing(int nCamera)
{
    stop();
    eFlow = Flow::Sensing;
    fixedFrameDecision(false);
    prepareCalibration(kPrepareOnConnect, nCamera);
    goToState(nCamera, WorkerState::Learning, -1);
}

// Carries out one event of the table: stop the worker, set the flow, request the next state.
// Returns false only for a number outside the table; an event whose conditions are not met does
// nothing but still returns true and is kept as eLastEvent.
bool TrackingController::controlEvent(ControlEvent eEvent, int nParam)
{
    if (!isValid(eEvent)) {
        qWarning() << "control: bug: event" << toInt(eEvent) << "is not in the event table; refused";
        return false;
    }
    eLastEvent = eEvent;
    const Flow eFromFlow = eFlow.load();
    // True for the highest camera number: with two cameras nParam 1 is the last, with one camera
    // nParam 0.
    const bool bLast = nParam + 1 >= cameraCount();

    switch (eEvent) {
    case ControlEvent::SensingDone:
    case ControlEvent::StartTracking:
        stop();
        eFlow = Flow::None;
        // Cleared before the emit, so a slot that runs directly already sees the key procedure as
        // finished.
        if (bKeyStarted) {
            bKeyStarted = false;
            emit resultKeySendToPJStart(true);
        }
        // After SensingDone no threshold table is sent; after StartTracking the table of camera
        // nParam goes out first.
        goToState(nParam, WorkerState::Tracking, eEvent == ControlEvent::SensingDone ? -1 : nParam);
        break;
    case ControlEvent::StartUp:
        if (m_pUi)
            m_pUi->registerDeviceNotifications();
        if (connectCameras())
            connectionCheck();
        break;
    // A notification that changes neither the module count nor the state of the modules is
    // ignored, so tracking goes on undisturbed.
    case ControlEvent::DevicesChanged: {
        FT_DWORD nModules = 0;
        pLink->countDevices(&nModules);
        // Also when the count is back to what it was but the modules went:
        // a replug while the GUI thread was busy connecting leaves the same
        // count and a dead handle.
        if (int(nModules) != pConfig->count() || modulesLost()) {
            reconnectCameras();
            pConfig->saveDeviceCount();
            connectionCheck();
        }
        break;
    }
    // With bConnected false, re-sense, display changes and the calibration keys do nothing until a
    // reconnection sets it again.
    case ControlEvent::Suspend:
        stopWorker();
        bConnected = false;
        break;
    case ControlEvent::Resume:
        reconnectCameras();
        pConfig->saveDeviceCount();
        connectionCheck();
        break;
    case ControlEvent::DisplayChange:
        displayChange();
        break;
    case ControlEvent::Alignment:
        stop();
        goToState(nParam, WorkerState::Alignment, -1);
        break;
    case ControlEvent::LightPenCheck:
        stop();
        goToState(0, WorkerState::LightPenCheck, -1);
        break;
    case ControlEvent::ReSense:
        if (!bConnected || !storedCalibrationValid())
            break;
        beginSensing(nParam);
        break;
    case ControlEvent::ManualCalibration:
        deleteMessageBox();
        stop();
        eFlow = Flow::ManualRequested;
        goToState(nParam, WorkerState::Learning, -1);
        break;
    case ControlEvent::AutoCalibration:
        deleteMessageBox();
        // Only a newly requested calibration clears these two; AutoRetry keeps them, so the count
        // can reach its limit.
        nAutoRetry = 0;
        m_bDetectedPointsUnfitted = false;
        stop();
        eFlow = Flow::AutoBlack;
        goToState(nParam, WorkerState::AutoCalibration, -1);
        break;
    // nParam is the finished camera. Its table is sent as the worker moves on to camera nParam +
    // 1.
    case ControlEvent::SenseNextCamera:
        stop();
        eFlow = Flow::SensingNextCamera;
        goToState(nParam + 1, WorkerState::Learning, nParam);
        break;
    case ControlEvent::ManualCapture:
        stop();
        eFlow = Flow::ManualCapture;
        goToState(nParam, WorkerState::ManualCapture, nParam);
        break;
    case ControlEvent::ManualNextCamera:
        stop();
        eFlow = Flow::ManualNextCamera;
        goToState(nParam + 1, WorkerState::Learning, nParam);
        break;
    case ControlEvent::AutoRetry:
        stop();
        eFlow = Flow::AutoBlack;
        goToState(nParam, WorkerState::AutoCalibration, -1);
        break;
    case ControlEvent::AutoNextCamera:
        nAutoRetry = 0;
        stop();
        eFlow = Flow::AutoBlack;
        goToState(nParam + 1, WorkerState::AutoCalibration, nParam);
        break;
    case ControlEvent::ManualCaptured:
    case ControlEvent::AutoCalibrated: {
        const bool bAuto = eEvent == ControlEvent::AutoCalibrated;
        stop();
        // Commands the module refused during the attempt (exposure steps)
        // leave its pictures unfounded: the step failed, and the module is
        // connected again.
        if (bAuto && pLink->refusedCommands() != m_nRefusedAtEntry) {
            bKeyStarted = false;
            moduleLost("commands were refused during the automatic calibration");
            break;
        }
        eFlow = bAuto ? Flow::AutoDone : Flow::ManualDone;
        fixedFrameDecision(true);
        prepareCalibration(bAuto ? kPrepareAfterAuto : kPrepareAfterManual, nParam);
        // An automatic calibration whose fit failed is neither stored over
        // the calibration in force nor answered to the projector as done;
        // it is retried like a pattern that was not found.
        if (bAuto && !m_calibration.fitted()) {
            // The fit used up the stored points in memory. The note stays set through the retries
            // and keeps endFailedAutoCalibration from sensing with them.
            m_bDetectedPointsUnfitted = true;
            // Leaves by the failure path with bKeyStarted and nAutoRetry untouched: the
            // projector's answer is still open and the attempt has yet to be counted.
            emit callAutoCalibrationFail(nParam);
            break;
        }
        if (bAuto)
            nAutoRetry = 0;
        // With several cameras the parameters are saved once, after the last one has been
        // calibrated.
        if (bLast)
            emit callSaveFirmwareParam();
        if (bKeyStarted)
            emit resultKeySendToPJStart(true);
        // Cleared now so that the SensingDone or StartTracking that follows does not answer the
        // projector again.
        bKeyStarted = false;
        if (bAuto)
            qDebug() << "auto calibration success";
        goToState(nParam, WorkerState::Learning, -1);
        break;
    }
    }
    qDebug().nospace() << "control: flow " << toString(eFromFlow) << " -> event " << toString(eEvent)
                       << " -> flow " << toString(eFlow.load());
    return true;
}

// Updates the screen records for any change, but senses again only when screen 0 changed. If only
// the second screen is plugged in, the records are refreshed and the models stay as they are.
void TrackingController::displayChange()
{
    if (!bConnected)
        return;
    QRect rects[2];
    screenRects(rects, *m_pScreens);
    const QRect oldScreen = m_calibration.screenRect(0);
    // Has to be worked out before updateScreenRecords replaces the records it compares with.
    const bool bScreen0Same = rects[0].right() == oldScreen.right() && rects[0].bottom() == oldScreen.bottom();
    if (rects[0] == m_calibration.screenRect(0) && rects[1] == m_calibration.screenRect(1))
        return;
    // The tracker maps with the screen records: change them with it halted.
    withWorkerPaused([this] { updateScreenRecords(); });
    if (bScreen0Same)
        return;
    m_pSleeper->sleepMs(kDisplayChangeWaitMs);
    // The modules are counted after the wait, and sensing starts only if at least one is there and
    // the stored calibration is complete.
    FT_DWORD nModules = 0;
    pLink->countDevices(&nModules);
    if (!storedCalibrationValid() || nModules < 1)
        return;
    beginSensing(0);
}

// ---- requests

void TrackingController::startAlignment(int nCamera, bool bRaw)
{
    // Set before the event, because the alignment state may be entered while controlEvent is still
    // running.
    bRawAlignment = bRaw;
    controlEvent(ControlEvent::Alignment, nCamera);
}

void TrackingController::requestReSense(int nCamera)
{
    controlEvent(ControlEvent::ReSense, nCamera);
}

void TrackingController::requestManualCalibration()
{
    // A calibration requested here owes the projector no answer, so a flag left from an earlier
    // key start is dropped.
    bKeyStarted = false;
    controlEvent(ControlEvent::ManualCalibration, 0);
}

void TrackingController::requestAutoCalibration()
{
    bKeyStarted = false;
    controlEvent(ControlEvent::AutoCalibration, 0);
}

// The mode is set before the re-sense so that sensing already runs with it. The configuration is
// saved even when the re-sense is skipped for want of a connection or a calibration.
void TrackingController::setPenMode()
{
    pConfig->setPenTouchMode(kPenTouchModePen);
    controlEvent(ControlEvent::ReSense, 0);
    pConfig->saveConfiguration();
}

void TrackingController::setFingerMode()
{
    pConfig->setPenTouchMode(kPenTouchModeFinger);
    controlEvent(ControlEvent::ReSense, 0);
    pConfig->saveConfiguration();
}

void TrackingController::startLightPenCheck()
{
    controlEvent(ControlEvent::LightPenCheck, 0);
}

// Alignment is left by sensing again. Without a complete stored calibration there is nothing to
// return to, and the alignment keeps running.
void TrackingController::stopAlignmentIfCalibrated()
{
    if (storedCalibrationValid())
        controlEvent(ControlEvent::ReSense, 0);
}

// Runs the action for a key number; unknown numbers are ignored. The calibration keys need
// connected cameras, while the settings keys work without them.
void TrackingController::keyAction(unsigned nKeyActionNo)
{
    const bool bCameras = bConnected && pConfig->count() > 0;
    switch (nKeyActionNo) {
    case kKeyToggleSaveTracking:
        pConfig->setTrackingSave(!pConfig->trackingSave());
        break;
    case kKeyManualCalibration:
    case kKeyAutoCalibration:
        if (bCameras) {
            bKeyStarted = false;
            controlEvent(nKeyActionNo == kKeyManualCalibration ? ControlEvent::ManualCalibration
                                                                 : ControlEvent::AutoCalibration,
                             0);
        }
        break;
    case kKeyManualCalibrationAnswered:
    case kKeyAutoCalibrationAnswered: {
        const ControlEvent eEvent = nKeyActionNo == kKeyManualCalibrationAnswered ? ControlEvent::ManualCalibration
                                                                                  : ControlEvent::AutoCalibration;
        // The projector waits for an answer in each case. Without cameras it gets a refusal at
        // once; with two modules it gets the refusal and the calibration runs all the same;
        // otherwise the answer is put off until the procedure ends.
        if (!bCameras) {
            emit resultKeySendToPJStart(false);
        } else if (pConfig->count() == 2) {
            // The projector's answer covers one module only.
            bKeyStarted = false;
            emit resultKeySendToPJStart(false);
            controlEvent(eEvent, 0);
        } else {
            // Besides keeping the answer open, this flag makes fixedFrameDecision choose the fixed
            // frame.
            bKeyStarted = true;
            controlEvent(eEvent, 0);
        }
        break;
    }
    // The four mounting keys set both flags each time, so no combination depends on what was set
    // before. Only the settings change; no event is raised.
    case kKeyMountFloorFront:
        pConfig->setCheckCeiling(false);
        pConfig->setCheckRear(false);
        break;
    case kKeyMountFloorRear:
        pConfig->setCheckCeiling(false);
        pConfig->setCheckRear(true);
        break;
    case kKeyMountCeilingRear:
        pConfig->setCheckCeiling(true);
        pConfig->setCheckRear(true);
        break;
    case kKeyMountCeilingFront:
        pConfig->setCheckCeiling(true);
        pConfig->setCheckRear(false);
        break;
    case kKeyToggleTracking:
        bTrackingEnabled = !bTrackingEnabled;
        break;
    default:
        break;
    }
}

// ---- engineer mode

void TrackingController::setAlignmentViewMode(int nCamera, int nView, bool bModeChange)
{
    if (nView < 0 || nView >= kViewModeCount || nCamera < 0 || nCamera >= kCameraCount)
        return;
    // bRunOutputWanted changes only on request. bOutputSwitching stays up from before the wanted
    // kind changes until the mode has been sent.
    if (bModeChange) {
        bOutputSwitching = true;
        bRunOutputWanted = nView >= kFirstSpotView;
    }
    // Wanted is compared with what the worker has now. View 4 with a change, while the run output
    // is off, wants true against false and so takes PenTracking from the switch table; once both
    // agree, view 4 takes ViewPenRegisters.
    const bool bSameKind = bRunOutputWanted.load() == bRunOutputNow.load();
    const ModuleMode eMode = bSameKind ? kViewModeSame[nView] : kViewModeSwitch[nView];
    // The worker reads this module; the mode goes out while it is halted.
    withWorkerPaused([&] { pLink->setModuleMode(nCamera, eMode); });
    if (bModeChange)
        bOutputSwitching = false;
}

// Both texts are read as hexadecimal, so "1F" is 31. Nothing is written unless both parse, which
// keeps a mistyped value from reaching the module as 0.
void TrackingController::writeSensorRegister(int nCamera, QString strAddr, QString strValue)
{
    if (strAddr.isEmpty() || strValue.isEmpty())
        return;
    bool bAddrOk = false;
    bool bValueOk = false;
    const int nAddress = strAddr.toInt(&bAddrOk, 16);
    const int nValue = strValue.toInt(&bValueOk, 16);
    if (!bAddrOk || !bValueOk)
        return;
    withWorkerPaused([&] { pLink->writeRegister(nCamera, nAddress, nValue); });
}

// ---- ending a calibration

void TrackingController::calDlgWorkingDone(int)
{
    // Read before stopWorker, which takes the worker out of the state asked about.
    const WorkerState eWas = m_pRunner->state();
    stopWorker();
    if (storedCalibrationValid() && eWas == WorkerState::ManualCapture)
        controlEvent(ControlEvent::ReSense, 0);
    else if (pCalibrationWindow)
        pCalibrationWindow->hideWindow();
}

// Without a UI the answer counts as no, and without a language table the texts are empty. The main
// window is hidden whatever the answer, before a manual calibration begins.
void TrackingController::offerManualCalibration(int nCamera)
{
    const QString strText = pLang ? pLang->text(kGroupMessages, kKeyAutoFailed) : QString();
    const QString strButton = pLang ? pLang->text(kGroupConfiguration, kKeyOk) : QString();
    const bool bOk = m_pUi && m_pUi->showModalMessage(strText, strButton);
    if (m_pUi)
        m_pUi->minimizeAndHideMainWindow();
    if (bOk)
        controlEvent(ControlEvent::ManualCalibration, nCamera);
    deleteMessageBox();
}

void TrackingController::stopAutoCalibration(int nCamera)
{
    stopWorker();
    // Without handlers the result is 0, which counts as pattern not found.
    const int nResult = m_pHandlers ? m_pHandlers->lastDetectionResult() : 0;
    // Stopping in another phase, or with the full pattern found, is no failed attempt: the count
    // starts over and nothing is retried.
    if (eFlow.load() != Flow::AutoPattern || nResult == kPatternFound) {
        nAutoRetry = 0;
        return;
    }
    // The stop note counted the attempt already.
    if (nAutoRetry < kAutoAttempts) {
        controlEvent(ControlEvent::AutoRetry, nCamera);
        return;
    }
    endFailedAutoCalibration(nCamera);
}

// For failures that no stop note has counted. With four attempts, counts 1 to 3 lead to AutoRetry
// and count 4 ends the series.
void TrackingController::retryOrEndAutoCalibration(int nCamera)
{
    ++nAutoRetry;
    if (nAutoRetry < kAutoAttempts) {
        qDebug() << "autocal: attempt" << nAutoRetry << "failed; another exposure";
        controlEvent(ControlEvent::AutoRetry, nCamera);
        return;
    }
    endFailedAutoCalibration(nCamera);
}

// The projector is told of the failure before the message box, which waits for the user. Dropping
// bKeyStarted ahead of the re-sense keeps the end of sensing from reporting success for the same
// key.
void TrackingController::endFailedAutoCalibration(int nCamera)
{
    nAutoRetry = 0;
    deleteMessageBox();
    if (bKeyStarted) {
        emit resultKeySendToPJStart(false);
        bKeyStarted = false;
        m_pSleeper->sleepMs(kKeyAnswerWaitMs);
    }
    // Points of a detection whose fit failed replaced the stored ones: they
    // are not sensed with.
    if (storedCalibrationValid() && !m_bDetectedPointsUnfitted)
        controlEvent(ControlEvent::ReSense, nCamera);
    offerManualCalibration(nCamera);
}

void TrackingController::failAutoCalibration(int nCamera)
{
    qDebug() << "fail auto calibration: the fit did not hold";
    // The worker is stopped first, since the last failure goes on to a modal box instead of a new
    // state.
    stopWorker();
    retryOrEndAutoCalibration(nCamera);
}

// One camera's calibration goes into the module, that of two cameras into the parameter file on
// this computer. With no camera nothing is saved.
void TrackingController::FirmwareSave_Param()
{
    // Module commands and the EEPROM write need the worker off the module.
    haltWorker();
    if (cameraCount() == 1) {
        // The regions are copied into the configuration first, because the write that follows
        // takes its data from there.
        pConfig->setRoiRect(0, roi[0].x, roi[0].y, roi[0].width, roi[0].height);
        pLink->setModuleMode(0, ModuleMode::Stop);
        LinkStatus nSaved = kLinkOk;
        if (usesNinePointModel(*pConfig)) {
            nSaved = pLink->writeCalibrationToModule();
        } else {
            // Models other than the nine-point one have their points converted for the write and
            // converted back afterwards. The way back must run whatever the write returned, or the
            // points in memory would stay in the converted form.
            convertPoints(*pConfig, 0, true);
            nSaved = pLink->writeCalibrationToModule();
            convertPoints(*pConfig, 0, false);
        }
        // The user was told the module cannot hold it; this computer keeps it.
        if (nSaved == kUserAreaTooSmall)
            pConfig->saveParamFile();
    } else if (cameraCount() == 2) {
        for (int d = 0; d < kCameraCount; ++d)
            pConfig->setRoiRect(d, roi[d].x, roi[d].y, roi[d].width, roi[d].height);
        pConfig->saveParamFile();
    }
}

}  // namespace slate
