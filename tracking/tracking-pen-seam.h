#pragma once
// The tracking loop's spot-frame seam over the pen tracker and pointer
// output: bytes go to the tracker, each finished set of camera frames to
// pointer output with the controller's current dispatch facts.

#include <functional>

#include "calibration-context.h"
#include "pointer-output.h"
#include "tracking-pen.h"
#include "tracking-spot-seam.h"

namespace slate {

// Read once per dispatch, on the worker thread: the controller's whiteboard
// window, tracking switch and touch route.
using DispatchContextFn = std::function<DispatchContext()>;

class PenSpotSeam final : public SpotFrameSeam {
public:
    // output is the controller's and outlives the seam.
    PenSpotSeam(CalibrationContext& calibration, PointerOutput& output, DispatchContextFn context);

    void resetCamera(int nDevNum) override;
    void trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady) override;
    int trackBytes(const std::uint8_t* pBytes, int nBytes, int nDevNum, bool* pbFrameReady) override;
    void dispatchTouchSlots(int nCameraCount) override;
    void releaseAll() override;

    PenTracker& tracker() { return m_tracker; }

private:
    PenTracker m_tracker;
    PointerOutput& m_output;
    DispatchContextFn m_context;
};

}  // namespace slate
