#pragma once
// What the tracking controller asks of the layers above and beside it. The
// engine has no widgets: the application implements these with its windows
// and message boxes, tests with recorders.

#include <cstdint>
#include <functional>
#include <memory>

#include <QImage>
#include <QString>

#include "calibration-context.h"
#include "calibration-surface.h"
#include "settings-config-store.h"
#include "tracking-calibration-failure.h"
#include "tracking-control-event.h"
#include "tracking-flow.h"
#include "tracking-reception.h"

namespace slate {

// Texts of the language file by group and key ("MESSAGEBOX", "M14").
class TextProvider {
public:
    virtual ~TextProvider() = default;
    virtual QString text(const QString& strGroup, const QString& strKey) const = 0;
};

// The application's side of the controller's user interface (GUI thread).
class ControllerUi {
public:
    virtual ~ControllerUi() = default;
    // Arrival and removal of camera modules start reaching the main window.
    virtual void registerDeviceNotifications() = 0;
    // A modal box on the main window with a single button; true when the
    // button closed it. Only one is open at a time.
    virtual bool showModalMessage(const QString& strText, const QString& strButton) = 0;
    // The box after a failed automatic calibration, modal on the main
    // window: the reason and what to try, a button that calibrates by hand
    // and one that tries again. Shares the one-box rule of showModalMessage.
    virtual FailureAnswer showCalibrationFailure(const QString& strText, const QString& strByHand,
                                                 const QString& strRetry) = 0;
    // Deletes the box the controller has open, if any.
    virtual void deleteMessageBox() = 0;
    // What a running automatic calibration does, shown away from the
    // projected picture (the camera measures all of it); empty: it ended.
    virtual void showProgress(const QString& strLine) = 0;
    // A notice that needs no answer and blocks nothing.
    virtual void showNotice(const QString& strText) = 0;
    virtual void minimizeAndHideMainWindow() = 0;
};

// What the controller needs of pointer output besides the tracking seam.
class PointerControl {
public:
    virtual ~PointerControl() = default;
    // Contacts can go out as touches, not only as mouse input.
    virtual bool touchInjectionAvailable() const = 0;
    // Size used for absolute coordinates, after every calibration preparation.
    virtual void setScreenSize(int nWidth, int nHeight) = 0;
};

// What the alignment and calibration handlers may ask of the controller from the
// worker thread. Everything is queued to the GUI thread in order.
class HandlerHost {
public:
    virtual ~HandlerHost() = default;
    virtual void raiseControlEvent(ControlEvent eEvent, int nParam) = 0;
    virtual void autoCalibrationStop(int nDevNum) = 0;
    virtual void alignImage(const QImage& image) = 0;
    // The running procedure; the automatic calibration moves it through its
    // phases.
    virtual Flow flow() const = 0;
    virtual void setFlow(Flow eFlow) = 0;
    virtual CalibrationSurface* calibWindow() = 0;
    // The camera's region of interest (the worker owns it while it runs).
    virtual RoiRect& cameraRoi(int nDevNum) = 0;
    // The pixel maximum of the last learning pass (the manual capture's background).
    virtual const cv::Mat& learnedPixelMax() const = 0;
    virtual CalibrationContext& calibration() = 0;
};

// Frame handlers of the alignment image, the manual capture and the
// automatic calibration.
class StateHandlers {
public:
    virtual ~StateHandlers() = default;
    // ---- GUI thread, worker stopped: state entry
    virtual void enterAlignment(int nDevNum) = 0;
    virtual void enterManualCapture(int nDevNum) = 0;
    // Resets the counters, moves the exposure base for the retry and sets
    // the level to base + 55 without sending it.
    virtual void enterAutoCalibration(int nDevNum, int nAutoRetry) = 0;
    // The dot count of the last detection (16: the pattern was found).
    virtual int lastDetectionResult() const = 0;
    // Whether the last detection found the lit screen at all.
    virtual bool lastDetectionFoundScreen() const = 0;
    // ---- worker thread: the grey-image handlers (piece calling convention)
    virtual void alignmentFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                FrameAssembler& frame, ReceptionState& reception) = 0;
    virtual void alignmentByte(std::uint8_t nByte, int nDevNum) = 0;
    // The worker switched the alignment's output to spot runs or to grey images.
    virtual void alignmentOutputSwitched(int nDevNum, bool bSpots) = 0;
    virtual void manualCaptureFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                    FrameAssembler& frame, ReceptionState& reception) = 0;
    virtual void autoCalibrationFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                      FrameAssembler& frame, ReceptionState& reception) = 0;
};

}  // namespace slate
