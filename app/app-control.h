#pragma once
// What the main window asks of the tracking controller, as one interface:
// the application adapts the real controller to it, tests record on it.

#include <QImage>
#include <QObject>

#include "dialogs-controller-ops.h"
#include "platform-window.h"
#include "tracking-control-event.h"
#include "tracking-worker-state.h"

namespace slate {

class CalibrationContext;

class MainWindowControl : public QObject, public DialogControllerOps {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool controlEvent(ControlEvent eEvent, int nParam) = 0;
    virtual void requestReSense(int nDevNum) = 0;
    virtual void setPenMode() = 0;
    virtual void setFingerMode() = 0;
    virtual void closeDevices() = 0;
    virtual void keyAction(unsigned nKeyActionNo) = 0;
    virtual void setWhiteboardWindow(WindowHandle target, bool bIntel) = 0;
    virtual bool connected() const = 0;
    virtual WorkerState state() const = 0;
    // Modules the driver lists now; negative when it cannot tell.
    virtual int countModules() = 0;
    // A module held open no longer answers (gone, perhaps back again).
    virtual bool modulesLost() = 0;
    virtual void hideCalibrationWindow() = 0;
    // The models and settings the pen check measures; none without a
    // controller behind the interface.
    virtual CalibrationContext* calibrationContext() { return nullptr; }
    // The calibration just stored is an automatic one (asked when it is
    // stored).
    virtual bool automaticCalibrationStored() const { return false; }

signals:
    void resultKeySendToPJStart(bool bWait);
    void updateAlignImage(QImage sImage);
    // A calibration ended and was stored; the user left one with Escape.
    void calibrationSaved();
    void calibrationCancelled();
};

}  // namespace slate
