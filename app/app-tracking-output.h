#pragma once
// The tracking state's output path as the program runs it: the pen tracker
// turns each camera's spot runs into touch slots, pointer output turns the
// slots into mouse input, point messages and touches on this desktop, and
// TUIO cursors where that output is on.

#include <atomic>
#include <memory>

#include <QRect>

#include "platform-tuio.h"
#include "pointer-output.h"
#include "pointer-platform.h"
#include "pointer-tuio.h"
#include "tracking-controller-seams.h"
#include "tracking-spot-seam.h"

namespace slate {

class TrackingController;
class PenTracker;

class TrackingOutput final : public SpotFrameSeam, public PointerControl {
public:
    TrackingOutput();
    ~TrackingOutput() override;

    // The controller whose calibration maps the pen and whose flags the
    // dispatch reads; before it starts the worker.
    void attach(TrackingController& controller);

    // SpotFrameSeam
    void resetCamera(int nDevNum) override;
    void trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady) override;
    int trackBytes(const std::uint8_t* pBytes, int nBytes, int nDevNum, bool* pbFrameReady) override;
    void dispatchTouchSlots(int nCameraCount) override;
    void releaseAll() override;

    // PointerControl
    bool touchInjectionAvailable() const override;
    void setScreenSize(int nWidth, int nHeight) override;

private:
    void followTuioSettings();

    PointerPlatform m_platform;
    PointerOutput m_output;
    TrackingController* m_pControl = nullptr;
    std::unique_ptr<PenTracker> m_pPen;
    // Read when the worker is stopped (tracking starts), used while it runs.
    std::atomic<bool> m_bFingerMode{false};
    QRect m_monitor;
    std::unique_ptr<TuioTransport> m_pTuioSender;
    std::unique_ptr<TuioOutput> m_pTuio;
    unsigned m_nTuioGeneration = 0;
};

}  // namespace slate
