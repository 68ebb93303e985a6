// The controller's life, the connection of the camera modules, the screen
// records and the state entries. The worker itself is in
// tracking-worker.cpp, the requests in tracking-controller-requests.cpp.

#include "tracking-controller.h"

#include <QDebug>

#include "calibration-mapping.h"
#include "calibration-points.h"
#include "tracking-calib-handlers.h"
#include "tracking-calibration-sequencer.h"
#include "tracking-pen-seam.h"

namespace slate {

namespace {

const char kGroupController[] = "CONTROLLER";
const char kKeyModuleLost[] = "CT1";


}  // namespace

// The store must not be null, as it is dereferenced at once. Parts left out are replaced by the
// real ones or stay null and are tested where used. The order matters: the runner takes the link
// by reference, and the pointer output has to exist before the cameras are reset and the touch
// route is chosen.
TrackingController::TrackingController(ConfigStore* pConfigStore, TextProvider* pTexts, ControllerParts parts)
    : pConfig(pConfigStore),
      pLang(pTexts),
      m_calibration(*pConfigStore),
      m_learner(pConfigStore,
                [this](int x, int y, bool bMargin, int nCamera) {
                    // Looks the calibration up at each call, so the learner follows later changes
                    // of the screen records.
                    return isInsideScreen(m_calibration, x, y, bMargin, nCamera);
                }),
      m_pSleeper(parts.pSleeper ? parts.pSleeper : &systemSleeper()),
      m_pScreens(parts.pScreens ? parts.pScreens : &qtScreenProvider()),
      m_pUi(parts.pUi),
      m_pPointer(parts.pPointer),
      m_pSpotFrames(parts.pSpotFrames)
{
    if (parts.pLoader)
        pLink = std::make_unique<ProjectorLink>(pConfig, parts.pNotifier, std::move(parts.pLoader),
                                                *m_pSleeper);
    else
        pLink = std::make_unique<ProjectorLink>(pConfig, parts.pNotifier, *m_pSleeper);
    pLink->bindLibrary();
    pLink->setReadBoundMs(parts.bounds.nReadStallMs);
    m_pSequencer = std::make_unique<CalibrationSequencer>(static_cast<CalibrationSequencer::Host&>(*this), *pConfig,
                                                          m_calibration);
    m_pRunner = std::make_unique<WorkerRunner>(static_cast<WorkerRunner::Owner&>(*this), *pLink, *m_pSleeper,
                                               parts.bounds);
    // The lambda reads m_pHandlers when a piece arrives, so it can be set here although the
    // handlers are made further down. No worker runs before the constructor is done.
    m_manualHandler = [this](int d, const std::uint8_t* p, int n) {
        m_pHandlers->manualCaptureFrame(d, p, n, m_frame, m_reception[d]);
    };
    m_autoHandler = [this](int d, const std::uint8_t* p, int n) {
        m_pHandlers->autoCalibrationFrame(d, p, n, m_frame, m_reception[d]);
    };
    // The learner returns an event only when there is something to report. It is posted as a note
    // instead of handled here, because the state change that follows stops the very worker this
    // runs on.
    m_learnHandler = [this](int d, const std::uint8_t* p, int n) {
        const LearnContext context{m_pSequencer->flow(), &timerSense};
        if (const std::optional<ControlEvent> eEvent =
                m_learner.learnThresholdFrame(d, p, n, m_frame, m_reception[d], context))
            raiseControlEvent(*eEvent, d);
    };
    m_drainBuffer.resize(kDrainReadBytes);
    // Needs the runner's read, so it comes after the runner has been made.
    m_spotCalls = spotCallsThrough(*pLink, m_pRunner->read());
    // One shot per loss: another attempt is set up only when moduleLost comes round again, which
    // lets m_nLostInARow limit them.
    m_reconnectRetry.setSingleShot(true);
    m_reconnectRetry.setInterval(parts.bounds.nReconnectDelayMs);
    connect(&m_reconnectRetry, &QTimer::timeout, this, &TrackingController::retryLostModule);

    connect(this, &TrackingController::callChangeNextThreadState, this, &TrackingController::threadStateChange);
    connect(this, &TrackingController::callAutoCalibrationStop, this, &TrackingController::stopAutoCalibration);
    connect(this, &TrackingController::callAutoCalibrationFail, this, &TrackingController::failAutoCalibration);
    connect(this, &TrackingController::callSaveFirmwareParam, this, &TrackingController::FirmwareSave_Param);

    pCalibrationWindow = std::move(parts.pCalibWindow);
    // The window is reached through a plain QObject, so its signal is connected by name and
    // checked only at run time. A window without an object is used without this signal.
    if (pCalibrationWindow && pCalibrationWindow->object())
        connect(pCalibrationWindow->object(), SIGNAL(calDlgWorkingDone(int)), this, SLOT(calDlgWorkingDone(int)));
    m_pHandlers = parts.makeHandlers ? parts.makeHandlers(*this, *pLink, *pConfig)
                                     : std::make_unique<CalibrationHandlers>(*this, *pLink, *pConfig, &timerCapture);

    // Built only when the caller gave neither a pointer nor a spot seam, since makePointerOutput
    // sets both.
    if (parts.pPointerBackends && !m_pPointer && !m_pSpotFrames)
        makePointerOutput(*parts.pPointerBackends);
    for (int d = 0; d < kCameraCount; ++d)
        resetCameraState(d);
    // Asked after makePointerOutput, which may just have set the pointer; without one, touches are
    // not used.
    bTouchRoute = m_pPointer && m_pPointer->touchInjectionAvailable();
}

namespace {

// Lets the controller use its own PointerOutput through the same interface as one handed in by the
// caller. Both methods pass straight on.
class OutputControl final : public PointerControl {
public:
    explicit OutputControl(PointerOutput& output) : m_output(output) {}
    bool touchInjectionAvailable() const override { return m_output.touchInjectionAvailable(); }
    void setScreenSize(int nWidth, int nHeight) override { m_output.setScreenSize(nWidth, nHeight); }

private:
    // Not owned; the output has to outlive this object. The controller holds both.
    PointerOutput& m_output;
};

}  // namespace

// The output is made first because the other two objects keep references to it. The plain pointers
// set at the end are what the other methods use, whether the objects are owned or were handed in.
void TrackingController::makePointerOutput(const PointerBackends& backends)
{
    m_pPointerOutput = std::make_unique<PointerOutput>(backends);
    m_pOwnedPointer = std::make_unique<OutputControl>(*m_pPointerOutput);
    m_pOwnedSpotFrames = std::make_unique<PenSpotSeam>(m_calibration, *m_pPointerOutput, [this] {
        // Filled afresh at each call, so a new target window or a toggled flag takes effect
        // without restarting the worker.
        DispatchContext context;
        context.hTargetWnd = hTargetWnd.load();
        context.bTrackingEnabled = bTrackingEnabled.load();
        context.bTouchRoute = bTouchRoute.load();
        context.bIntel = bIntel.load();
        return context;
    });
    m_pPointer = m_pOwnedPointer.get();
    m_pSpotFrames = m_pOwnedSpotFrames.get();
}

// Takes things down in order of use: the open box, the worker, its undelivered notes, then the
// window. The worker has to be stopped while the handlers and the window it may use still exist.
TrackingController::~TrackingController()
{
    deleteMessageBox();
    stopWorker();
    m_pRunner->clearNotes();
    // Disconnected before it is hidden, so a calDlgWorkingDone sent while closing cannot start a
    // state again.
    if (pCalibrationWindow && pCalibrationWindow->object())
        disconnect(pCalibrationWindow->object(), nullptr, this, nullptr);
    if (pCalibrationWindow)
        pCalibrationWindow->hideWindow();
    pCalibrationWindow.reset();
    disconnect(this, nullptr, this, nullptr);
}

void TrackingController::deleteMessageBox()
{
    if (m_pUi)
        m_pUi->deleteMessageBox();
}

// A target of zero keeps the window set before, while the flag is taken in either case.
void TrackingController::setWhiteboardWindow(quintptr target, bool bIntelFlag)
{
    qDebug() << "bIntel" << bIntelFlag;
    bIntel = bIntelFlag;
    if (target)
        hTargetWnd = target;
}

// Loops use this as the bound for arrays of kCameraCount entries. The stored count can be larger,
// because scheduleReconnect stores the number of modules listed, whatever it is.
int TrackingController::cameraCount() const
{
    return std::clamp(pConfig->count(), 0, kCameraCount);
}

void TrackingController::sendModeToAll(ModuleMode eMode)
{
    for (int d = 0; d < cameraCount(); ++d)
        pLink->setModuleMode(d, eMode);
}

// ---- connection

bool TrackingController::connectCameras()
{
    FT_DWORD nModules = 0;
    if (pLink->countDevices(&nModules) != kLinkOk) {
        bConnected = false;
        return false;
    }
    // Starts from zero because openCameras adds one for each module that passes its check.
    pConfig->setCount(0);
    if (nModules == 1 || nModules == 2)
        openCameras(int(nModules));
    else
        bConnected = false;
    return true;
}

bool TrackingController::reconnectCameras()
{
    FT_DWORD nModules = 0;
    pLink->countDevices(&nModules);
    if (pConfig->opened(0)) {
        // Before the handles are closed, as stopping sends the Stop mode through them.
        stopWorker();
        for (int d = 0; d < kCameraCount; ++d) {
            if (!pConfig->opened(d))
                continue;
            // An unplugged module's handle is left to the next discovery,
            // which closes what the link still holds.
            if (nModules != 0 && pConfig->deviceHandle(d) && !m_bHandlesClosed)
                pLink->close(pConfig->deviceHandle(d));
            // Also makes openCameras clear the corner counts and points, which it does only when
            // the first slot is not marked opened.
            pConfig->setOpened(d, false);
        }
    }
    pConfig->setCount(0);
    if (nModules == 0 || nModules > 2) {
        bConnected = false;
        return true;
    }
    openCameras(int(nModules));
    return true;
}

void TrackingController::loadSingleModuleParamFile()
{
    // Kept as two modules keep theirs, in the program's own point form; a
    // file written for another module is not this one's calibration.
    pConfig->loadParamFile();
    // The load has already filled the store, so points that belong to another serial number have
    // to be taken out again, together with their corner count.
    if (!pConfig->storedSerialMatches(0)) {
        pConfig->clearCalibrationPoints(0);
        pConfig->setCornerCount(0, 0);
    }
}

void TrackingController::saveModuleFlags()
{
    // Falls back on the file in the same way as the calibration does when the module's user area
    // has no room.
    if (pLink->writeModuleFlags() == kUserAreaTooSmall)
        pConfig->saveParamFile();
}

// Finds handles that died although the module count is unchanged. While a pass runs the answer is
// false without asking the modules; otherwise one held module that fails its status query is
// enough.
bool TrackingController::modulesLost()
{
    if (!bConnected || m_pRunner->running())
        return false;
    for (int d = 0; d < cameraCount(); ++d) {
        FT_DWORD nBytes = 0;
        if (pConfig->opened(d) && pConfig->deviceHandle(d) &&
            pLink->queueStatus(pConfig->deviceHandle(d), &nBytes) != kLinkOk)
            return true;
    }
    return false;
}

void TrackingController::openCameras(int nCount)
{
    // The first slot stands for both: they are marked opened together, even for a single module.
    // That is why closing tests the handle as well as the mark.
    if (!pConfig->opened(0)) {
        for (int d = 0; d < kCameraCount; ++d) {
            pConfig->setCornerCount(d, 0);
            pConfig->clearCalibrationPoints(d);
            pConfig->setOpened(d, true);
        }
    }
    // From here there may be open handles again, so closeModuleHandles has to act the next time.
    m_bHandlesClosed = false;
    // A failure here does not end the method. Modules that pass checkDevice still count, and the
    // count below decides whether there is a connection. Example: two listed, the second fails its
    // check, the count is 1 and the connection goes on with one module.
    if (!pLink->openAll(std::uint16_t(nCount)))
        bConnected = false;
    for (int i = 0; i < nCount && i < kCameraCount; ++i) {
        if (!pLink->checkDevice(i))
            continue;
        pConfig->setDeviceHandle(i, pLink->deviceHandle(i));
        pConfig->setDeviceSerial(i, pLink->serialBuffer().data());
        pConfig->incrementCount();
    }
    const int nOpened = pConfig->count();
    if (pConfig->opened(0) && (nOpened == 1 || nOpened == 2)) {
        m_calibration.resetModels();
        bConnected = true;
    } else {
        bConnected = false;
    }
}

// The timer goes first so that no retry opens the modules again. The handles are closed before the
// store forgets them, because closeModuleHandles takes them from there.
void TrackingController::closeDevices()
{
    m_reconnectRetry.stop();
    closeModuleHandles();
    for (int d = 0; d < kCameraCount; ++d) {
        pConfig->setOpened(d, false);
        pConfig->setDeviceHandle(d, nullptr);
    }
    m_bHandlesClosed = false;
}

void TrackingController::updateScreenRecords()
{
    if (!bConnected)
        return;
    nMonitorCount = int(m_pScreens->screenGeometries().size());
    QRect rects[2];
    screenRects(rects, *m_pScreens);
    for (int d = 0; d < kCameraCount; ++d)
        m_calibration.setScreenRect(d, rects[d]);
}

// Brings freshly opened modules to work: screen records, firmware versions, the Connect mode, then
// the stored calibration and regions. It ends in sensing, or in bNeedCalibration when the
// calibration is not complete.
void TrackingController::connectionCheck()
{
    if (!bConnected)
        return;
    updateScreenRecords();
    const int nCameras = cameraCount();
    for (int d = 0; d < nCameras; ++d) {
        LinkStatus nStatus = kLinkOk;
        pConfig->setFirmwareVersion(d, pLink->readFirmwareVersion(d, &nStatus));
        if (nStatus == kReadHung) {
            moduleLost("the firmware version has not come back");
            // Must leave here: moduleLost has closed the handles and may already have connected
            // again and run this whole check anew.
            return;
        }
    }
    sendModeToAll(ModuleMode::Connect);
    if (nCameras == 1) {
        // Points read from the module are in its own form and are converted, unless the nine-point
        // model is in use. Those from the file are already in the program's form and must not be
        // converted again.
        if (pLink->readCalibrationFromModule() == kUserAreaTooSmall)
            loadSingleModuleParamFile();
        else if (!usesNinePointModel(*pConfig))
            convertPoints(*pConfig, 0, false);
        roi[0] = pConfig->roiRect(0);
    } else if (nCameras == 2) {
        pConfig->loadParamFile();
        pConfig->fixCameraOrder();
        // Copied only after fixCameraOrder, so that the regions follow the order it leaves.
        roi[0] = pConfig->roiRect(0);
        roi[1] = pConfig->roiRect(1);
        pConfig->setFixedFrame(false);
    } else {
        return;
    }
    if (!storedCalibrationValid()) {
        bNeedCalibration = true;
        return;
    }
    m_pSequencer->beginSensing(0);
}

// ---- state entries

void TrackingController::resetCameraState(int nCamera)
{
    // A half-received frame, the ready mark and the spot seam's state go together, so that the
    // first piece of a new state is not joined to data of the old one.
    m_reception[nCamera].reset();
    bFrameReady[nCamera] = false;
    if (m_pSpotFrames)
        m_pSpotFrames->resetCamera(nCamera);
}

// Each entry follows the same order: stop the old pass, send the threshold table if asked, prepare
// window and handlers, send the mode, start the worker. When the table or the mode is refused, the
// module is given up and no worker starts.
void TrackingController::threadStateChange(int nCamera, WorkerState eNextState, int nSendWPixelThDevNum)
{
    // Read before stopWorker sets the state to idle; the log line below needs it.
    const WorkerState eFrom = m_pRunner->state();
    stopWorker();
    // Tested after stopWorker, because that halt may itself have found the worker held in a read
    // and closed the handles. The queued moduleLost then decides what comes next.
    if (m_bLossPending) {
        qWarning() << "tracking: no state entry while the module is being given up";
        return;
    }
    const ControlEvent eEvent = m_pSequencer->lastEvent();
    qDebug().nospace() << "tracking: state " << toString(eFrom) << " -> event " << toString(eEvent)
                       << " -> state " << toString(eNextState);
    // Only 0 and 1 name a module here. The cast turns -1 into a very large number, so one
    // comparison rules out negative values too, and the table is then not sent.
    if (unsigned(nSendWPixelThDevNum) <= 1u
        && m_learner.sendThresholdTable(nSendWPixelThDevNum, writeThrough(*pLink)) != FT_OK) {
        moduleLost("the threshold table was refused");
        return;
    }
    // Guards the arrays indexed with nCamera below.
    if (nCamera < 0 || nCamera >= kCameraCount)
        return;
    // Taken after the table and before the mode, so commandsRefusedSinceStateEntry covers the mode
    // of this entry and what follows it.
    m_nRefusedAtEntry = pLink->refusedCommands();
    // A state whose mode did not reach the module would wait for frames that
    // never come.
    const auto modeSent = [this](bool bWritten) {
        if (!bWritten)
            moduleLost("a mode change was refused");
        return bWritten;
    };

    switch (eNextState) {
    case WorkerState::Alignment:
        m_frame.reset();
        m_reception[nCamera].reset();
        if (m_pHandlers)
            m_pHandlers->enterAlignment(nCamera);
        bOutputSwitching = false;
        // Current and wanted output start out equal, so no switch is pending when the worker
        // begins.
        bRunOutputNow = !bRawAlignment;
        bRunOutputWanted = !bRawAlignment;
        if (modeSent(pLink->setModuleMode(nCamera, bRawAlignment ? ModuleMode::AlignmentGrey
                                                                 : ModuleMode::AlignmentSpots)))
            startWorker(nCamera, WorkerState::Alignment);
        break;
    case WorkerState::ManualCapture:
        if (pCalibrationWindow) {
            // The target is on screen before the module gets its mode, so the first frames already
            // show it. The grid has to be built before its first point is selected.
            pCalibrationWindow->hideWindow();
            pCalibrationWindow->prepare(nCamera, kPaintTarget, m_pSequencer->keyStarted());
            pCalibrationWindow->buildGrid(0);
            pCalibrationWindow->setPointIndex(0);
            pCalibrationWindow->showAndWait();
        }
        m_frame.reset();
        // Both cameras are reset here, unlike in the alignment, automatic calibration and learning
        // entries, which reset only the one they use.
        for (int d = 0; d < kCameraCount; ++d)
            resetCameraState(d);
        if (m_pHandlers)
            m_pHandlers->enterManualCapture(nCamera);
        if (!modeSent(pLink->setModuleMode(nCamera, ModuleMode::ManualCapture)))
            break;
        // Started only once the mode is accepted, so the time spent showing the window is not
        // counted. The default handlers were given this timer by the constructor.
        timerCapture.start();
        startWorker(nCamera, WorkerState::ManualCapture);
        break;
    case WorkerState::AutoCalibration:
        if (pCalibrationWindow) {
            pCalibrationWindow->hideWindow();
            pCalibrationWindow->prepare(nCamera, kPaintBlack, m_pSequencer->keyStarted());
            pCalibrationWindow->buildGrid(1);
            pCalibrationWindow->showAndWait();
        }
        m_frame.reset();
        m_reception[nCamera].reset();
        // The retry number lets the handlers move the exposure base, so that a repeated attempt
        // does not run with the settings of the failed one.
        if (m_pHandlers)
            m_pHandlers->enterAutoCalibration(nCamera, m_pSequencer->autoRetry());
        if (modeSent(pLink->setModuleMode(nCamera, ModuleMode::AutoCalibration)))
            startWorker(nCamera, WorkerState::AutoCalibration);
        break;
    case WorkerState::Tracking: {
        if (pCalibrationWindow)
            pCalibrationWindow->hideWindow();
        const int nMode = pConfig->penTouchMode();
        bool bWritten = true;
        for (int d = 0; d < cameraCount(); ++d) {
            // The call stands left of the && so that it is made for each module, even after an
            // earlier one was refused. The other way round, the second module would keep its old
            // mode.
            if (nMode == kPenTouchModePen)
                bWritten = pLink->setModuleMode(d, ModuleMode::PenTracking) && bWritten;
            else if (nMode == kPenTouchModeFinger)
                bWritten = pLink->setModuleMode(d, ModuleMode::FingerTracking) && bWritten;
        }
        if (!modeSent(bWritten))
            break;
        // Tracking again: a later loss is a new one.
        m_nLostInARow = 0;
        m_bLostNoticeShown = false;
        for (int d = 0; d < kCameraCount; ++d)
            resetCameraState(d);
        // Under the nine-point model the regions are emptied before the worker starts. The
        // learning entry takes an empty region as the whole frame.
        if (usesNinePointModel(*pConfig))
            roi[0] = roi[1] = RoiRect{};
        startWorker(0, WorkerState::Tracking);
        break;
    }
    case WorkerState::Learning: {
        if (pCalibrationWindow)
            pCalibrationWindow->hideWindow();
        // Width and height both zero mean that no region is set: the pass then covers the full
        // frame size, with x and y kept as they are.
        if (roi[nCamera].width == 0 && roi[nCamera].height == 0)
            roi[nCamera] = RoiRect{roi[nCamera].x, roi[nCamera].y, kFrameWidth, kFrameHeight};
        if (pCalibrationWindow) {
            pCalibrationWindow->prepare(nCamera, kPaintWhite, m_pSequencer->keyStarted());
            // The white picture is up before the old maxima are cleared and the mode is sent, so
            // the pass learns from the lit screen.
            pCalibrationWindow->showAndWait();
        }
        m_learner.clearMaxImages();
        m_frame.reset();
        m_reception[nCamera].reset();
        timerSense.start();
        // A manual calibration uses the ordinary learning mode even when finger touch is set.
        const bool bFinger = pConfig->penTouchMode() == kPenTouchModeFinger && !isManualRequest(m_pSequencer->flow());
        if (modeSent(pLink->setModuleMode(nCamera, bFinger ? ModuleMode::FingerLearning : ModuleMode::Learning)))
            startWorker(nCamera, WorkerState::Learning);
        break;
    }
    case WorkerState::LightPenCheck:
        timerSense.restart();
        // Runs on the first module, whichever camera was passed in.
        if (modeSent(pLink->setModuleMode(0, ModuleMode::LightPenCheck)))
            startWorker(0, WorkerState::LightPenCheck);
        break;
    case WorkerState::Idle:
        break;
    }
}

// ---- worker start and stop

void TrackingController::startWorker(int nCamera, WorkerState eNewState)
{
    // Noted before the worker starts, while no pass is reading it.
    m_nWorkerCameras = cameraCount();
    m_pRunner->start(nCamera, eNewState);
}

void TrackingController::stopWorker()
{
    // The halt comes first, so that no pass still adds contacts while they are released or sends
    // commands after the Stop mode.
    haltWorker();
    // Has to come before setIdle, which would hide that tracking was running. Without the release,
    // a contact that was down at the stop could stay down.
    if (m_pRunner->state() == WorkerState::Tracking && m_pSpotFrames)
        m_pSpotFrames->releaseAll();
    m_pRunner->setIdle();
    // After a loss bConnected is already false, so nothing is sent through handles that have been
    // closed.
    if (bConnected)
        sendModeToAll(ModuleMode::Stop);
    if (pCalibrationWindow)
        pCalibrationWindow->hideWindow();
}

// ---- bounds

void TrackingController::readStalled()
{
    moduleLost("a read has not come back");
}

// An automatic calibration that takes too long costs one attempt, while a learning pass without an
// end counts as a lost module. Other states are left alone.
void TrackingController::stateOverdue(WorkerState eOverdue, int nCamera)
{
    switch (eOverdue) {
    case WorkerState::AutoCalibration:
        qWarning() << "autocal: no result within the attempt's bound; it counts as failed";
        // The sequencer may begin the next attempt at once, so the worker is brought to idle
        // first.
        stopWorker();
        // No picture got through its phases in time.
        m_pSequencer->retryOrEndAutoCalibration(nCamera, CalibrationFailure::ScreenNotFound);
        break;
    case WorkerState::Learning:
        moduleLost("the learning pass got no frames");
        break;
    default:
        break;
    }
}

// Gives up the modules and decides how they come back: by arrival or timer when fewer are listed
// than were held, at once after a first loss, and by timer after repeated ones.
void TrackingController::moduleLost(const char* pWhy)
{
    qWarning() << "tracking: module lost:" << pWhy;
    // Cancels a loss that abandonHungRead still has in the queue, so that the same one is not
    // handled twice.
    m_bLossPending = false;
    // Remembered before the count is set to zero below; the test for an unplugged module compares
    // against it.
    const int nHeld = pConfig->count();
    // Closing the handles first ends a read that hangs; nothing is sent to
    // a module that does not answer.
    m_pRunner->requestStop();
    closeModuleHandles();
    stopWorker();
    for (int d = 0; d < kCameraCount; ++d) {
        pConfig->setOpened(d, false);
        pConfig->setDeviceHandle(d, nullptr);
    }
    m_bHandlesClosed = false;
    // None is held now, and the count says so: an arrival is told by the
    // listed count differing from the held one, and a replug faster than
    // the count poll lists as many modules as before.
    pConfig->setCount(0);
    // Goes back to zero when tracking is entered, after a resume, or when modules left closed are
    // replugged.
    ++m_nLostInARow;
    FT_DWORD nModules = 0;
    const bool bCounted = pLink->countDevices(&nModules) == kLinkOk;
    // An unplugged module is the arrival and removal watch's, and the user
    // hears of it there.
    if (bCounted && int(nModules) < nHeld) {
        qWarning() << "tracking: the module is gone; its arrival connects it";
        // Example: two were held and one is still listed. The timer then connects the one that is
        // left. With none listed the retry does nothing, and the arrival event connects.
        scheduleReconnect(int(nModules));
        return;
    }
    if (!m_bLostNoticeShown && m_pUi) {
        // One notice per series of losses; entering tracking allows the next.
        m_bLostNoticeShown = true;
        m_pUi->showNotice(pLang ? pLang->text(kGroupController, kKeyModuleLost) : QString());
    }
    // Not at once a second time: a module that fails at every connection
    // would keep the GUI thread connecting.
    if (m_nLostInARow > 1) {
        scheduleReconnect(int(nModules));
        return;
    }
    qWarning() << "tracking: connecting the module again";
    // connectionCheck can end up in this method again. The counter is then above 1, so the second
    // round goes to the timer and the nesting ends.
    connectAgain();
}

void TrackingController::closeModuleHandles()
{
    // Cleared even when the handles are already closed. The store keeps its handles and opened
    // marks; the callers clear those.
    bConnected = false;
    if (m_bHandlesClosed)
        return;
    // Set before closing, so that a second call, or the halt inside moduleLost, does not close the
    // same handles again.
    m_bHandlesClosed = true;
    for (int d = 0; d < kCameraCount; ++d)
        if (pConfig->opened(d) && pConfig->deviceHandle(d))
            pLink->close(pConfig->deviceHandle(d));
}

void TrackingController::abandonHungRead()
{
    // Already closed: a loss is being handled, and this is its own halt.
    if (m_bHandlesClosed)
        return;
    qWarning() << "tracking: the worker pass is held in a read; its module is given up";
    closeModuleHandles();
    // The halt's caller goes on with its own steps first; the loss must not
    // connect again and start a pass under it.
    if (m_bLossPending)
        return;
    // While this is set, threadStateChange enters no state, which keeps a new pass from starting
    // on closed handles.
    m_bLossPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested again when the queued call runs, since moduleLost may have been called
            // directly in the meantime and cleared it.
            if (m_bLossPending)
                moduleLost("a read has not come back");
        },
        Qt::QueuedConnection);
}

void TrackingController::scheduleReconnect(int nListed)
{
    // Counts losses since the modules last tracked. Up to the limit each starts the timer once
    // more; beyond it the modules stay closed.
    if (m_nLostInARow <= kReconnectAttempts) {
        qWarning() << "tracking: trying the module again in" << m_reconnectRetry.interval() << "ms";
        m_reconnectRetry.start();
        return;
    }
    qWarning() << "tracking: lost" << m_nLostInARow
               << "times since it last tracked; left closed until a replug changes the count";
    // Held as listed: an event with the count unchanged (a late poll) is
    // not an arrival, and connecting at each one would never end.
    pConfig->setCount(nListed);
    m_bLeftClosed = true;
}

// An arrival may have connected the modules before the timer fired, in which case nothing is done.
// A failed or empty listing also ends it without starting the timer again; the next device event
// takes over.
void TrackingController::retryLostModule()
{
    FT_DWORD nModules = 0;
    if (bConnected || pLink->countDevices(&nModules) != kLinkOk || nModules == 0)
        return;
    qWarning() << "tracking: connecting the lost module again";
    connectAgain();
}

void TrackingController::connectAgain()
{
    reconnectCameras();
    // Saved before the check, because a loss found there sets the count to zero.
    pConfig->saveDeviceCount();
    connectionCheck();
}

// ---- worker -> GUI

void TrackingController::takeNote(const WorkerNote& note)
{
    switch (note.eKind) {
    case WorkerNote::Event:
        controlEvent(note.eEvent, note.nDevNum);
        break;
    case WorkerNote::AutoCalibrationStop:
        // The failed attempt counts here, where the field is written.
        m_pSequencer->countFailedAttempt();
        emit callAutoCalibrationStop(note.nDevNum);
        break;
    case WorkerNote::AlignImage:
        emit updateAlignImage(note.image);
        break;
    }
}

void TrackingController::raiseControlEvent(ControlEvent eEvent, int nParam)
{
    // Only posted here; takeNote acts on it later. A worker that handled the event itself would
    // have to stop itself.
    m_pRunner->post({WorkerNote::Event, eEvent, nParam, {}, 0});
}

void TrackingController::autoCalibrationStop(int nCamera)
{
    // The event is a filler: takeNote reads only the module number for this kind of note.
    m_pRunner->post({WorkerNote::AutoCalibrationStop, ControlEvent::SensingDone, nCamera, {}, 0});
}

void TrackingController::alignImage(const QImage& image)
{
    // Event and module number are fillers here too; only the image is read.
    m_pRunner->post({WorkerNote::AlignImage, ControlEvent::SensingDone, 0, image, 0});
}

}  // namespace slate
