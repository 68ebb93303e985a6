// What the controller does for its callers and its sequencer: the requests
// of the windows and the projector keys, the connection events, the
// engineer's views, the end of a calibration window and the saving of a
// calibration.

#include <QDebug>

#include "calibration-mapping.h"
#include "calibration-points.h"
#include "settings-feedback-texts.h"
#include "tracking-controller.h"
#include "tracking-calibration-sequencer.h"

namespace slate {

namespace {

// Both tables below have one entry per view, and setAlignmentViewMode checks the view against this
// count before it indexes either of them.
constexpr int kViewModeCount = 6;
// Per engineer view: the mode when the output kind stays, and when it changes.
constexpr ModuleMode kViewModeSame[kViewModeCount] = {
    ModuleMode::ViewAlignmentRegisters, ModuleMode::ViewAutoCalibrationRegisters,
    ModuleMode::ViewPenRegisters,       ModuleMode::ViewFingerRegisters,
    ModuleMode::ViewPenRegisters,       ModuleMode::ViewFingerRegisters,
};
// Views 4 and 5 share the register modes of views 2 and 3 in the table above. Only here, where the
// output kind changes, do they get modes of their own, the two tracking modes.
constexpr ModuleMode kViewModeSwitch[kViewModeCount] = {
    ModuleMode::AlignmentGrey, ModuleMode::AutoCalibration, ModuleMode::ViewPenGrey,
    ModuleMode::ViewFingerGrey, ModuleMode::PenTracking,    ModuleMode::FingerTracking,
};
// Views from this index on want spot runs; views 0 to 3 want grey images.
constexpr int kFirstSpotView = 4;

const char kGroupMessages[] = "MESSAGEBOX";
const char kGroupConfiguration[] = "CONFIGURATION";
const char kKeyAutoFailed[] = "M14";
const char kKeyOk[] = "C14";

// The switch has no default, so a compiler can warn when a new reason is added without a text. The
// return after it covers a value outside the named ones.
const char* failureKey(CalibrationFailure eWhy)
{
    switch (eWhy) {
    case CalibrationFailure::ScreenNotFound: return feedback::kScreenNotFound;
    case CalibrationFailure::PatternNotFound: return feedback::kPatternNotFound;
    case CalibrationFailure::FitFailed: return feedback::kFitFailed;
    }
    return feedback::kPatternNotFound;
}

}  // namespace

// Judged for the number of modules held at the moment, so the answer can change when a module is
// lost or connected although no point was touched.
bool TrackingController::storedCalibrationValid() const
{
    return pConfig->isCalibrationComplete(pConfig->count());
}

// The signal is connected to threadStateChange of the same object. Emitted on the thread this
// object lives on, it runs the whole state entry before this returns.
void TrackingController::goToState(int nCamera, WorkerState eNextState, int nTable)
{
    emit callChangeNextThreadState(nCamera, eNextState, nTable);
}

// ---- the sequencer's host

bool TrackingController::controlEvent(ControlEvent eEvent, int nParam)
{
    return m_pSequencer->controlEvent(eEvent, nParam);
}

// Events about the modules and the displays, as opposed to the procedures the sequencer runs.
// Connecting and checking are separate steps: connectionCheck returns at once when no module was
// opened.
void TrackingController::connectionEvent(ControlEvent eEvent)
{
    switch (eEvent) {
    case ControlEvent::StartUp:
        if (m_pUi)
            m_pUi->registerDeviceNotifications();
        // False only when the modules could not be listed. With none found the result is still
        // true, and connectionCheck then stops at its test of bConnected.
        if (connectCameras())
            connectionCheck();
        break;
    case ControlEvent::DevicesChanged: {
        FT_DWORD nModules = 0;
        pLink->countDevices(&nModules);
        // A replug of modules left closed: they get their attempts again.
        if (m_bLeftClosed && int(nModules) != pConfig->count()) {
            // Example: scheduleReconnect gave up with 1 module listed and stored 1. A further
            // event that lists 1 does nothing; unplugging lists 0, which differs, so the attempts
            // start afresh; plugging in again lists 1 against a held count of 0 and connects.
            m_bLeftClosed = false;
            m_nLostInARow = 0;
        }
        // Also when the count is back to what it was but the modules went:
        // a replug while the GUI thread was busy connecting leaves the same
        // count and a dead handle.
        if (int(nModules) != pConfig->count() || modulesLost())
            connectAgain();
        break;
    }
    case ControlEvent::Suspend:
        m_reconnectRetry.stop();
        // Before bConnected is cleared, because stopWorker sends the Stop mode only while
        // connected. The retry timer is stopped first so that it cannot connect during the
        // suspend.
        stopWorker();
        bConnected = false;
        break;
    case ControlEvent::Resume:
        // A resume counts as a fresh start: earlier losses are forgotten, and the modules are
        // connected again whether or not the count changed.
        m_bLeftClosed = false;
        m_nLostInARow = 0;
        connectAgain();
        break;
    case ControlEvent::DisplayChange:
        displayChange();
        break;
    default:
        break;
    }
}

// Without a user interface the answer stays Closed. A key-started calibration can give only
// CalibrateByHand or Closed, since its box has no retry button. The main window is hidden again
// after either box.
FailureAnswer TrackingController::askAfterFailedCalibration(CalibrationFailure eWhy, bool bKeyStarted)
{
    auto text = [this](const char* pGroup, const char* pKey) {
        return pLang ? pLang->text(pGroup, pKey) : QString();
    };
    FailureAnswer eAnswer = FailureAnswer::Closed;
    if (m_pUi) {
        // The projector's key has its own box, OK meaning "by hand"; the
        // key is there to start it again.
        if (bKeyStarted) {
            if (m_pUi->showModalMessage(text(kGroupMessages, kKeyAutoFailed), text(kGroupConfiguration, kKeyOk)))
                eAnswer = FailureAnswer::CalibrateByHand;
        } else {
            eAnswer = m_pUi->showCalibrationFailure(text(feedback::kSection, failureKey(eWhy)),
                                                    text(feedback::kSection, feedback::kCalibrateByHand),
                                                    text(feedback::kSection, feedback::kRetry));
        }
        m_pUi->minimizeAndHideMainWindow();
    }
    return eAnswer;
}

// Compares with the counter as threadStateChange noted it just before sending the mode of the new
// state, so a refusal of that mode counts as well.
bool TrackingController::commandsRefusedSinceStateEntry() const
{
    return pLink->refusedCommands() != m_nRefusedAtEntry;
}

int TrackingController::lastDetectionResult() const
{
    return m_pHandlers ? m_pHandlers->lastDetectionResult() : 0;
}

// The flow changes at once on the calling thread, while the progress line waits in the event
// queue. The call finds its target by name at run time, so renaming reportAutoPatternProgress
// means changing the string here too.
void TrackingController::setFlow(Flow eNewFlow)
{
    m_pSequencer->setFlow(eNewFlow);
    // The worker's own phase step: the line follows on the GUI thread. The
    // call carries nothing of ours (no functor), as with the worker's notes.
    if (eNewFlow == Flow::AutoPattern)
        QMetaObject::invokeMethod(this, "reportAutoPatternProgress", Qt::QueuedConnection);
}

void TrackingController::reportAutoPatternProgress() { m_pSequencer->reportProgress(); }

void TrackingController::autoCalibrationProgress(Flow ePhase, int nAttempt)
{
    if (!m_pUi)
        return;
    // Flow::None is the end of the calibration, told to the window as an empty line.
    if (ePhase == Flow::None) {
        m_pUi->showProgress(QString());
        return;
    }
    const char* pKey = ePhase == Flow::AutoPattern ? feedback::kFindingPattern : feedback::kFindingScreen;
    const QString strLine = pLang ? pLang->text(feedback::kSection, pKey) : QString();
    // For a text with %1 and %2, the attempt fills the first and the limit the second.
    m_pUi->showProgress(strLine.arg(nAttempt).arg(CalibrationSequencer::kAutoAttempts));
}

bool TrackingController::lastDetectionFoundScreen() const
{
    return m_pHandlers && m_pHandlers->lastDetectionFoundScreen();
}

void TrackingController::screenSizeChanged(int nWidth, int nHeight)
{
    if (m_pPointer)
        m_pPointer->setScreenSize(nWidth, nHeight);
}

void TrackingController::stopAutoCalibration(int nCamera)
{
    m_pSequencer->stopAutoCalibration(nCamera);
}

void TrackingController::failAutoCalibration(int nCamera)
{
    m_pSequencer->failAutoCalibration(nCamera);
}

// Updates the screen records on a real change, and senses again only when the first screen's right
// or bottom edge moved and a complete calibration and a listed module exist.
void TrackingController::displayChange()
{
    if (!bConnected)
        return;
    QRect rects[2];
    screenRects(rects, *m_pScreens);
    const QRect oldScreen = m_calibration.screenRect(0);
    // Worked out before updateScreenRecords overwrites the old record. Example: a screen at the
    // origin going from 1920x1080 to 1280x720 moves its right edge from 1919 to 1279, so it is not
    // the same.
    const bool bScreen0Same = rects[0].right() == oldScreen.right() && rects[0].bottom() == oldScreen.bottom();
    if (rects[0] == m_calibration.screenRect(0) && rects[1] == m_calibration.screenRect(1))
        return;
    // The tracker maps with the screen records: change them with it halted.
    withWorkerPaused([this] { updateScreenRecords(); });
    // A change of the second screen alone needs the new records but no new sensing.
    if (bScreen0Same)
        return;
    m_pSleeper->sleepMs(kDisplayChangeWaitMs);
    FT_DWORD nModules = 0;
    pLink->countDevices(&nModules);
    if (!storedCalibrationValid() || nModules < 1)
        return;
    m_pSequencer->beginSensing(0);
}

// ---- requests

void TrackingController::startAlignment(int nCamera, bool bRaw)
{
    // Set before the event, because the state entry reads it to choose between grey images and
    // spots.
    bRawAlignment = bRaw;
    controlEvent(ControlEvent::Alignment, nCamera);
}

void TrackingController::requestReSense(int nCamera)
{
    controlEvent(ControlEvent::ReSense, nCamera);
}

void TrackingController::requestManualCalibration()
{
    // Clears the mark an earlier key start may have left. The state entries hand it to the
    // calibration window, so it has to be right before the event is raised.
    m_pSequencer->setKeyStarted(false);
    controlEvent(ControlEvent::ManualCalibration, 0);
}

void TrackingController::requestAutoCalibration()
{
    m_pSequencer->setKeyStarted(false);
    controlEvent(ControlEvent::AutoCalibration, 0);
}

void TrackingController::setPenMode()
{
    // Stored before the event: the entries of the learning and tracking states read it to pick the
    // module mode. The file is written last, after the sensing has been requested.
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

// Without a complete calibration nothing is raised, and the alignment goes on.
void TrackingController::stopAlignmentIfCalibrated()
{
    if (storedCalibrationValid())
        controlEvent(ControlEvent::ReSense, 0);
}

void TrackingController::keyAction(unsigned nKeyActionNo)
{
    // Both tests are needed: after the reconnect attempts are used up, scheduleReconnect stores
    // the listed count while nothing is connected.
    const bool bCameras = bConnected && pConfig->count() > 0;
    switch (nKeyActionNo) {
    case kKeyToggleSaveTracking:
        pConfig->setTrackingSave(!pConfig->trackingSave());
        break;
    case kKeyManualCalibration:
    case kKeyAutoCalibration:
        if (bCameras) {
            m_pSequencer->setKeyStarted(false);
            controlEvent(nKeyActionNo == kKeyManualCalibration ? ControlEvent::ManualCalibration
                                                                 : ControlEvent::AutoCalibration,
                             0);
        }
        break;
    case kKeyManualCalibrationAnswered:
    case kKeyAutoCalibrationAnswered: {
        // These keys expect an answer. With no module it is false at once; with one module the
        // calibration is marked as key-started and no answer is sent from here.
        const ControlEvent eEvent = nKeyActionNo == kKeyManualCalibrationAnswered ? ControlEvent::ManualCalibration
                                                                                  : ControlEvent::AutoCalibration;
        if (!bCameras) {
            emit resultKeySendToPJStart(false);
        } else if (pConfig->count() == 2) {
            // The projector's answer covers one module only.
            m_pSequencer->setKeyStarted(false);
            // False goes out first, then the calibration runs all the same, as one that a window
            // had asked for.
            emit resultKeySendToPJStart(false);
            controlEvent(eEvent, 0);
        } else {
            m_pSequencer->setKeyStarted(true);
            controlEvent(eEvent, 0);
        }
        break;
    }
    case kKeyMountFloorFront:
        // Each mount key sets both flags, so the result does not depend on the mounting chosen
        // before.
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
        // The worker is not stopped for this. The output built by makePointerOutput reads the flag
        // whenever it asks for its context.
        bTrackingEnabled = !bTrackingEnabled;
        break;
    default:
        break;
    }
}

// ---- engineer mode

void TrackingController::setAlignmentViewMode(int nCamera, int nView, bool bModeChange)
{
    // Both numbers index arrays or modules further on, so a value out of range is dropped before
    // any flag changes.
    if (nView < 0 || nView >= kViewModeCount || nCamera < 0 || nCamera >= kCameraCount)
        return;
    if (bModeChange) {
        // Stays set from before the wanted kind changes until the mode has gone out.
        bOutputSwitching = true;
        bRunOutputWanted = nView >= kFirstSpotView;
    }
    // Example: view 4 wants runs. While grey images still come in, the kinds differ and
    // PenTracking is sent; when runs already come in, it is ViewPenRegisters. Without bModeChange
    // the wanted kind is left as it was last set.
    const bool bSameKind = bRunOutputWanted.load() == bRunOutputNow.load();
    const ModuleMode eMode = bSameKind ? kViewModeSame[nView] : kViewModeSwitch[nView];
    // The worker reads this module; the mode goes out while it is halted.
    withWorkerPaused([&] { pLink->setModuleMode(nCamera, eMode); });
    if (bModeChange)
        bOutputSwitching = false;
}

void TrackingController::writeSensorRegister(int nCamera, QString strAddr, QString strValue)
{
    if (strAddr.isEmpty() || strValue.isEmpty())
        return;
    bool bAddrOk = false;
    bool bValueOk = false;
    // Both texts are hexadecimal, with or without a 0x prefix: "1F" gives 31. If either fails to
    // parse, nothing is written.
    const int nAddress = strAddr.toInt(&bAddrOk, 16);
    const int nValue = strValue.toInt(&bValueOk, 16);
    if (!bAddrOk || !bValueOk)
        return;
    withWorkerPaused([&] { pLink->writeRegister(nCamera, nAddress, nValue); });
}

// ---- ending a calibration

void TrackingController::calDlgWorkingDone(int)
{
    // Read before stopWorker, which sets the state to idle. Only a manual capture that left a
    // complete calibration goes on to sensing; the number the window passes is not used.
    const WorkerState eWas = m_pRunner->state();
    stopWorker();
    if (storedCalibrationValid() && eWas == WorkerState::ManualCapture)
        controlEvent(ControlEvent::ReSense, 0);
    else if (pCalibrationWindow)
        pCalibrationWindow->hideWindow();
}

void TrackingController::FirmwareSave_Param()
{
    // Module commands and the EEPROM write need the worker off the module.
    haltWorker();
    // One module keeps its calibration itself, two keep theirs in the parameter file, and with
    // none held nothing is stored.
    if (cameraCount() == 1) {
        pConfig->setRoiRect(0, roi[0].x, roi[0].y, roi[0].width, roi[0].height);
        pLink->setModuleMode(0, ModuleMode::Stop);
        LinkStatus nSaved = kLinkOk;
        if (usesNinePointModel(*pConfig)) {
            nSaved = pLink->writeCalibrationToModule();
        } else {
            // The points are in the module's form only during the write. Turning them back at once
            // keeps the program's own form in the store, and the file saved below when the module
            // has no room also gets that form.
            convertPoints(*pConfig, 0, true);
            nSaved = pLink->writeCalibrationToModule();
            convertPoints(*pConfig, 0, false);
        }
        // The user was told the module cannot hold it; this computer keeps it.
        if (nSaved == kUserAreaTooSmall)
            pConfig->saveParamFile();
    } else if (cameraCount() == 2) {
        // Both regions go into the store before the file is written; connectionCheck reads them
        // back from the same file at the next connection.
        for (int d = 0; d < kCameraCount; ++d)
            pConfig->setRoiRect(d, roi[d].x, roi[d].y, roi[d].width, roi[d].height);
        pConfig->saveParamFile();
    }
}

}  // namespace slate
