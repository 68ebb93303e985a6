// The control events and the calibration sequencing built on them.
//
//  event  flow after   next state (camera, table)
//    0      0           4 (p, -1)            end of sensing, no flow
//    1      9           5 (0, -1)            start-up: connect, stored calibration
//    2      9           5 (0, -1)            arrival/removal: reconnect when the count changed or a module was lost
//    3      -           idle, disconnected   suspend
//    4      9           5 (0, -1)            resume: reconnect
//    5      9           5 (0, -1)            display change (screen 0 changed)
//    6      -           1 (p, -1)            alignment image
//    7      -           6 (0, -1)            light-pen check
//    8      9           5 (p, -1)            re-sense (valid calibration only)
//    9      1           5 (p, -1)            manual calibration
//   10      5           3 (p, -1)            automatic calibration
//   11     10           5 (p+1, p)           sensing of the next camera
//   12      3           2 (p, p)             manual capture
//   13      2           5 (p+1, p)           manual: next camera
//   14      5           3 (p, -1)            automatic: retry
//   15      5           3 (p+1, p)           automatic: next camera
//   16      4           5 (p, -1)            manual capture finished
//   17      8           5 (p, -1)            automatic calibration finished (fit ok)
//   18      0           4 (p, p)             end of sensing, start tracking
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

constexpr int kLastEventNo = 18;
constexpr int kCalibActionManual = 2;
constexpr int kViewModeCount = 6;
// Per engineer view: the mode when the output kind stays, and when it changes.
constexpr int kViewModeSame[kViewModeCount] = {13, 14, 15, 16, 15, 16};
constexpr int kViewModeSwitch[kViewModeCount] = {4, 5, 17, 18, 7, 10};
constexpr int kFirstSpotView = 4;

const char kGroupMessages[] = "MESSAGEBOX";
const char kGroupConfiguration[] = "CONFIGURATION";
const char kKeyAutoFailed[] = "M14";
const char kKeyOk[] = "C14";

}  // namespace

FixedFrame computeFixedFrame(double w, double h)
{
    constexpr double kFrameW = kFixedFrameWidthPx;
    constexpr double kFrameH = kFixedFrameHeightPx;
    constexpr double kFrameRatio = kFrameW / kFrameH;
    FixedFrame frame;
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

void TrackingController::goToState(int nCamera, int eNextState, int nTable)
{
    emit callChangeNextThreadState(nCamera, eNextState, nTable);
}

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

void TrackingController::prepareCalibration(int nKind, int nCamera)
{
    buildPatternPoints(m_calibration, nKind);
    if (nKind == kPrepareOnConnect) {
        for (int d = 0; d < cameraCount(); ++d)
            fitCalibration(m_calibration, d);
    } else {
        fitCalibration(m_calibration, nCamera);
    }
    if (m_pPointer) {
        const QRect& screen = m_calibration.screenRect(0);
        m_pPointer->setScreenSize(screen.width(), screen.height());
    }
}

bool TrackingController::controlEvent(int nEventNo, int nParam)
{
    nLastEvent = nEventNo;
    if (nEventNo < 0 || nEventNo > kLastEventNo)
        return true;
    const int eFromFlow = eFlow.load();
    const bool bLast = nParam + 1 >= cameraCount();

    switch (nEventNo) {
    case 0:
    case 18:
        stop();
        eFlow = kFlowNone;
        if (bKeyStarted) {
            bKeyStarted = false;
            emit resultKeySendToPJStart(true);
        }
        goToState(nParam, kStateTracking, nEventNo == 0 ? -1 : nParam);
        break;
    case 1:
        if (m_pUi)
            m_pUi->registerDeviceNotifications();
        if (connectCameras())
            connectionCheck();
        break;
    case 2: {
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
    case 3:
        stopWorker();
        bConnected = false;
        break;
    case 4:
        reconnectCameras();
        pConfig->saveDeviceCount();
        connectionCheck();
        break;
    case 5:
        displayChange();
        break;
    case 6:
        stop();
        goToState(nParam, kStateAlignment, -1);
        break;
    case 7:
        stop();
        goToState(0, kStateLightPenCheck, -1);
        break;
    case 8:
        if (!bConnected || !storedCalibrationValid())
            break;
        stop();
        eFlow = kFlowSensing;
        fixedFrameDecision(false);
        prepareCalibration(kPrepareOnConnect, nParam);
        goToState(nParam, kStateLearning, -1);
        break;
    case 9:
        deleteMessageBox();
        stop();
        eFlow = kFlowManualRequested;
        goToState(nParam, kStateLearning, -1);
        break;
    case 10:
        deleteMessageBox();
        nAutoRetry = 0;
        stop();
        eFlow = kFlowAutoBlack;
        goToState(nParam, kStateAutoCalibration, -1);
        break;
    case 11:
        stop();
        eFlow = kFlowSensingNextCamera;
        goToState(nParam + 1, kStateLearning, nParam);
        break;
    case 12:
        stop();
        eFlow = kFlowManualCapture;
        goToState(nParam, kStateManualCapture, nParam);
        break;
    case 13:
        stop();
        eFlow = kFlowManualNextCamera;
        goToState(nParam + 1, kStateLearning, nParam);
        break;
    case 14:
        stop();
        eFlow = kFlowAutoBlack;
        goToState(nParam, kStateAutoCalibration, -1);
        break;
    case 15:
        nAutoRetry = 0;
        stop();
        eFlow = kFlowAutoBlack;
        goToState(nParam + 1, kStateAutoCalibration, nParam);
        break;
    case 16:
    case 17: {
        const bool bAuto = nEventNo == 17;
        // Raised by the detection on success, which ends the retries.
        if (bAuto)
            nAutoRetry = 0;
        stop();
        eFlow = bAuto ? kFlowAutoDone : kFlowManualDone;
        fixedFrameDecision(true);
        prepareCalibration(bAuto ? kPrepareAfterAuto : kPrepareAfterManual, nParam);
        // An automatic calibration whose fit failed is neither stored over
        // the calibration in force nor answered to the projector as done.
        const bool bFailed = bAuto && !m_calibration.fitted();
        if (bLast && !bFailed)
            emit callSaveFirmwareParam();
        if (bKeyStarted)
            emit resultKeySendToPJStart(!bFailed);
        bKeyStarted = false;
        if (bFailed) {
            emit callAutoCalibrationFail(nParam);
            break;
        }
        if (bAuto)
            qDebug() << "auto calibration success";
        goToState(nParam, kStateLearning, -1);
        break;
    }
    default:
        break;
    }
    qDebug().nospace() << "control: flow " << eFromFlow << " -> event " << nEventNo << " -> flow "
                       << eFlow.load();
    return true;
}

void TrackingController::displayChange()
{
    if (!bConnected)
        return;
    QRect rects[2];
    screenRects(rects, *m_pScreens);
    const QRect oldScreen = m_calibration.screenRect(0);
    const bool bScreen0Same = rects[0].right() == oldScreen.right() && rects[0].bottom() == oldScreen.bottom();
    if (rects[0] == m_calibration.screenRect(0) && rects[1] == m_calibration.screenRect(1))
        return;
    // The tracker maps with the screen records: change them with it halted.
    withWorkerPaused([this] { updateScreenRecords(); });
    if (bScreen0Same)
        return;
    m_pSleeper->sleepMs(kDisplayChangeWaitMs);
    FT_DWORD nModules = 0;
    pLink->countDevices(&nModules);
    if (!storedCalibrationValid() || nModules < 1)
        return;
    stop();
    eFlow = kFlowSensing;
    fixedFrameDecision(false);
    prepareCalibration(kPrepareOnConnect, 0);
    goToState(0, kStateLearning, -1);
}

// ---- requests

void TrackingController::startAlignment(int nCamera, bool bRaw)
{
    bRawAlignment = bRaw;
    controlEvent(6, nCamera);
}

void TrackingController::requestReSense(int nCamera)
{
    controlEvent(8, nCamera);
}

void TrackingController::requestManualCalibration()
{
    bKeyStarted = false;
    controlEvent(9, 0);
}

void TrackingController::requestAutoCalibration()
{
    bKeyStarted = false;
    controlEvent(10, 0);
}

void TrackingController::setPenMode()
{
    pConfig->setPenTouchMode(0);
    controlEvent(8, 0);
    pConfig->saveConfiguration();
}

void TrackingController::setFingerMode()
{
    pConfig->setPenTouchMode(1);
    controlEvent(8, 0);
    pConfig->saveConfiguration();
}

void TrackingController::startLightPenCheck()
{
    controlEvent(7, 0);
}

void TrackingController::stopAlignmentIfCalibrated()
{
    if (storedCalibrationValid())
        controlEvent(8, 0);
}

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
            controlEvent(nKeyActionNo == kKeyManualCalibration ? 9 : 10, 0);
        }
        break;
    case kKeyManualCalibrationAnswered:
    case kKeyAutoCalibrationAnswered: {
        const int nEvent = nKeyActionNo == kKeyManualCalibrationAnswered ? 9 : 10;
        if (!bCameras) {
            emit resultKeySendToPJStart(false);
        } else if (pConfig->count() == 2) {
            // The projector's answer covers one module only.
            bKeyStarted = false;
            emit resultKeySendToPJStart(false);
            controlEvent(nEvent, 0);
        } else {
            bKeyStarted = true;
            controlEvent(nEvent, 0);
        }
        break;
    }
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

void TrackingController::setAlignmentViewMode(int nCamera, int eMode, bool bModeChange)
{
    if (eMode < 0 || eMode >= kViewModeCount || nCamera < 0 || nCamera >= kCameraCount)
        return;
    if (bModeChange) {
        bOutputSwitching = true;
        bRunOutputWanted = eMode >= kFirstSpotView;
    }
    const bool bSameKind = bRunOutputWanted.load() == bRunOutputNow.load();
    const int nCode = bSameKind ? kViewModeSame[eMode] : kViewModeSwitch[eMode];
    // The worker reads this module; the mode goes out while it is halted.
    withWorkerPaused([&] { pLink->setModuleMode(nCamera, nCode); });
    if (bModeChange)
        bOutputSwitching = false;
}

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
    const int eWas = eState.load();
    stopWorker();
    if (storedCalibrationValid() && eWas == kStateManualCapture)
        controlEvent(8, 0);
    else if (pCalibrationWindow)
        pCalibrationWindow->hideWindow();
}

void TrackingController::offerManualCalibration(int nCamera)
{
    const QString strText = pLang ? pLang->text(kGroupMessages, kKeyAutoFailed) : QString();
    const QString strButton = pLang ? pLang->text(kGroupConfiguration, kKeyOk) : QString();
    const bool bOk = m_pUi && m_pUi->showModalMessage(strText, strButton);
    if (m_pUi)
        m_pUi->minimizeAndHideMainWindow();
    if (bOk)
        controlEvent(9, nCamera);
    deleteMessageBox();
}

void TrackingController::stopAutoCalibration(int nCamera)
{
    constexpr int kPatternFound = 16;
    constexpr int kMaxRetries = 4;
    stopWorker();
    const int nResult = m_pHandlers ? m_pHandlers->lastDetectionResult() : 0;
    if (eFlow.load() != kFlowAutoPattern || nResult == kPatternFound) {
        nAutoRetry = 0;
        return;
    }
    if (nAutoRetry < kMaxRetries) {
        controlEvent(14, nCamera);
        return;
    }
    nAutoRetry = 0;
    deleteMessageBox();
    if (bKeyStarted) {
        emit resultKeySendToPJStart(false);
        bKeyStarted = false;
        m_pSleeper->sleepMs(kKeyAnswerWaitMs);
    }
    if (storedCalibrationValid())
        controlEvent(8, nCamera);
    offerManualCalibration(nCamera);
}

void TrackingController::failAutoCalibration(int nCamera)
{
    qDebug() << "fail auto calibration";
    stopWorker();
    deleteMessageBox();
    offerManualCalibration(nCamera);
}

void TrackingController::FirmwareSave_Param()
{
    // Module commands and the EEPROM write need the worker off the module.
    haltWorker();
    if (cameraCount() == 1) {
        pConfig->setRoiRect(0, roi[0].x, roi[0].y, roi[0].width, roi[0].height);
        pLink->setModuleMode(0, 0);
        LinkStatus nSaved = kLinkOk;
        if (pConfig->lensSelect() == 0 && pConfig->calibAction() == kCalibActionManual) {
            nSaved = pLink->writeCalibrationToModule();
        } else {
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
