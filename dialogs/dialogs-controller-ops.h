#pragma once
// What the windows ask of the tracking controller. The windows themselves only
// emit signals; the main window answers them through these interfaces, which
// it implements on the controller, and tests implement as recorders.

#include <QString>

#include "settings-view-mode.h"

namespace slate {

// Engineer mode: camera view switch and raw sensor-register write.
class EngineerModeOps {
public:
    virtual ~EngineerModeOps() = default;
    virtual void setAlignmentViewMode(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange) = 0;
    // Both texts are hexadecimal and already checked by the window.
    virtual void writeSensorRegister(int nDevNum, const QString& strAddr, const QString& strValue) = 0;
};

// Light-pen check: each pen press (re)starts the controller's check state.
class LightPenOps {
public:
    virtual ~LightPenOps() = default;
    virtual void startLightPenCheck() = 0;
};

// Alignment view, camera after camera.
class AlignmentOps {
public:
    virtual ~AlignmentOps() = default;
    // The controller's own message box, if any, goes before a window opens.
    virtual void deleteMessageBox() = 0;
    virtual void startAlignment(int nDevNum, bool bRaw) = 0;
    virtual void stopWorker() = 0;
    // Tracking resumes only when the stored calibration is valid.
    virtual void stopAlignmentIfCalibrated() = 0;
};

// Setup wizard: calibration requests, the module's installation flags and
// the first-run flag.
class WizardOps {
public:
    virtual ~WizardOps() = default;
    virtual void requestAutoCalibration() = 0;
    virtual void requestManualCalibration() = 0;
    // The 10-byte flag record (lens, ceiling, rear) to camera 0's module.
    virtual void writeModuleFlags() = 0;
    virtual bool needCalibration() const = 0;
    virtual void setNeedCalibration(bool bNeedCalibration) = 0;
};

// Everything at once, for the main window's adapter of the controller.
class DialogControllerOps : public EngineerModeOps,
                            public LightPenOps,
                            public AlignmentOps,
                            public WizardOps {};

}  // namespace slate
