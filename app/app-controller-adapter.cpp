/*
 * Forwards the main window's requests to a TrackingController that the adapter owns, and passes
 * the controller's signals on as signals of the MainWindowControl interface. Requests go straight
 * through on the caller's thread; only the module count, the calibration window and a few argument
 * types are handled here. Signals are connected once, in the constructor. The controller can be
 * destroyed ahead of the adapter itself, and after that no forwarding method may be called, since
 * they use the pointer without a check.
 */
#include "app-controller-adapter.h"

namespace slate {

// The parts move into the controller, the calibration window among them. pCalibWindow must
// therefore be read from the parts before the move, and is good only as long as the window's new
// owner keeps it.
ControllerAdapter::ControllerAdapter(ConfigStore* pConfig, TextProvider* pTexts, ControllerParts parts,
                                     CalibrationSurface* pCalibWindow, QObject* pParent)
    : MainWindowControl(pParent),
      m_pControl(std::make_unique<TrackingController>(pConfig, pTexts, std::move(parts))),
      m_pCalibWindow(pCalibWindow)
{
    connect(m_pControl.get(), &TrackingController::resultKeySendToPJStart, this,
            &MainWindowControl::resultKeySendToPJStart);
    connect(m_pControl.get(), &TrackingController::updateAlignImage, this, &MainWindowControl::updateAlignImage);
    // Emitted exactly when a finished calibration is stored.
    connect(m_pControl.get(), &TrackingController::callSaveFirmwareParam, this, &MainWindowControl::calibrationSaved);
}

ControllerAdapter::~ControllerAdapter()
{
    destroyController();
}

// Derived classes call it from their destructors and the base destructor calls it again, so a
// second run finds the pointer empty and returns.
void ControllerAdapter::destroyController()
{
    if (!m_pControl)
        return;
    // Cut the signals first: whatever the controller emits while it shuts down must not reach a
    // window that may be closing too.
    disconnect(m_pControl.get(), nullptr, this, nullptr);
    m_pControl.reset();
}

bool ControllerAdapter::controlEvent(ControlEvent eEvent, int nParam)
{
    return m_pControl->controlEvent(eEvent, nParam);
}

void ControllerAdapter::requestReSense(int nDevNum) { m_pControl->requestReSense(nDevNum); }
void ControllerAdapter::setPenMode() { m_pControl->setPenMode(); }
void ControllerAdapter::setFingerMode() { m_pControl->setFingerMode(); }
void ControllerAdapter::closeDevices() { m_pControl->closeDevices(); }
void ControllerAdapter::keyAction(unsigned nKeyActionNo) { m_pControl->keyAction(nKeyActionNo); }

void ControllerAdapter::setWhiteboardWindow(WindowHandle target, bool bIntel)
{
    m_pControl->setWhiteboardWindow(quintptr(target), bIntel);
}

bool ControllerAdapter::connected() const { return m_pControl->connected(); }
WorkerState ControllerAdapter::state() const { return m_pControl->state(); }

// Zero and -1 mean different things: 0 is a driver that answered and lists no module, -1 a driver
// that is absent or failed. With two modules listed the result is 2.
int ControllerAdapter::countModules()
{
    // Unbound, the link would put up a box on every call; the poll asks
    // every second.
    if (!m_pControl->link().api().pCreateDeviceInfoList)
        return -1;
    FT_DWORD nCount = 0;
    return m_pControl->link().countDevices(&nCount) == 0 ? int(nCount) : -1;
}

bool ControllerAdapter::modulesLost()
{
    return m_pControl->modulesLost();
}

// Goes to the window directly, not through the controller; an adapter built without a calibration
// window does nothing here.
void ControllerAdapter::hideCalibrationWindow()
{
    if (m_pCalibWindow)
        m_pCalibWindow->hideWindow();
}

void ControllerAdapter::setAlignmentViewMode(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange)
{
    m_pControl->setAlignmentViewMode(nDevNum, int(eMode), bModeChange);
}

void ControllerAdapter::writeSensorRegister(int nDevNum, const QString& strAddr, const QString& strValue)
{
    m_pControl->writeSensorRegister(nDevNum, strAddr, strValue);
}

void ControllerAdapter::startLightPenCheck() { m_pControl->startLightPenCheck(); }
void ControllerAdapter::deleteMessageBox() { m_pControl->deleteMessageBox(); }
void ControllerAdapter::startAlignment(int nDevNum, bool bRaw) { m_pControl->startAlignment(nDevNum, bRaw); }
void ControllerAdapter::stopWorker() { m_pControl->stopWorker(); }
void ControllerAdapter::stopAlignmentIfCalibrated() { m_pControl->stopAlignmentIfCalibrated(); }
void ControllerAdapter::requestAutoCalibration() { m_pControl->requestAutoCalibration(); }
void ControllerAdapter::requestManualCalibration() { m_pControl->requestManualCalibration(); }
void ControllerAdapter::writeModuleFlags() { m_pControl->saveModuleFlags(); }
bool ControllerAdapter::needCalibration() const { return m_pControl->needCalibration(); }
void ControllerAdapter::setNeedCalibration(bool b) { m_pControl->setNeedCalibration(b); }

}  // namespace slate
