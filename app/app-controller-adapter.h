/*
 * Declares the adapter that puts a TrackingController behind MainWindowControl, so the window can
 * work without knowing the concrete class. The controller is owned, the calibration window only
 * pointed at. Derived classes reach the controller through controller() to wire more pieces to it,
 * and end it early with destroyController() when they own something it uses.
 */
#pragma once
// The real tracking controller behind the main window's interface.

#include <memory>

#include "app-control.h"
#include "tracking-controller.h"

namespace slate {

class ControllerAdapter : public MainWindowControl {
public:
    // pCalibWindow: the calibration window inside parts, kept to hide it.
    ControllerAdapter(ConfigStore* pConfig, TextProvider* pTexts, ControllerParts parts,
                      CalibrationSurface* pCalibWindow, QObject* pParent = nullptr);
    ~ControllerAdapter() override;

    // The reference, like the pointer from calibrationContext(), dies with destroyController();
    // don't keep either beyond it.
    TrackingController& controller() { return *m_pControl; }

    bool controlEvent(ControlEvent eEvent, int nParam) override;
    void requestReSense(int nDevNum) override;
    void setPenMode() override;
    void setFingerMode() override;
    void closeDevices() override;
    void keyAction(unsigned nKeyActionNo) override;
    void setWhiteboardWindow(WindowHandle target, bool bIntel) override;
    bool connected() const override;
    WorkerState state() const override;
    int countModules() override;
    bool modulesLost() override;
    void hideCalibrationWindow() override;
    CalibrationContext* calibrationContext() override { return &m_pControl->calibration(); }
    // Reads the flow at the moment of the call, so ask while handling calibrationSaved; once the
    // flow moves on the answer turns false.
    bool automaticCalibrationStored() const override { return m_pControl->flow() == Flow::AutoDone; }

    // DialogControllerOps
    void setAlignmentViewMode(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange) override;
    void writeSensorRegister(int nDevNum, const QString& strAddr, const QString& strValue) override;
    void startLightPenCheck() override;
    void deleteMessageBox() override;
    void startAlignment(int nDevNum, bool bRaw) override;
    void stopWorker() override;
    void stopAlignmentIfCalibrated() override;
    void requestAutoCalibration() override;
    void requestManualCalibration() override;
    void writeModuleFlags() override;
    bool needCalibration() const override;
    void setNeedCalibration(bool bNeedCalibration) override;

protected:
    // For owners of pieces the controller uses: it must go before them.
    void destroyController();

private:
    // Empty after destroyController().
    std::unique_ptr<TrackingController> m_pControl;
    // Not owned, and not cleared when the controller goes.
    CalibrationSurface* m_pCalibWindow;
};

}  // namespace slate
