/*
 * Calls pass straight through to a pen tracker held by value, whose touch slots go to pointer
 * output. Dispatch sends the slots as last filled, so it belongs after a finished frame.
 */
#include "tracking-pen-seam.h"

#include <utility>

namespace slate {

PenSpotSeam::PenSpotSeam(CalibrationContext& calibration, PointerOutput& output,
                         DispatchContextFn context)
    : m_tracker(calibration), m_output(output), m_context(std::move(context))
{
}

void PenSpotSeam::resetCamera(int nDevNum)
{
    m_tracker.resetCamera(nDevNum);
}

void PenSpotSeam::trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady)
{
    m_tracker.trackByte(nByte, nDevNum, pbFrameReady);
}

int PenSpotSeam::trackBytes(const std::uint8_t* pBytes, int nBytes, int nDevNum, bool* pbFrameReady)
{
    return m_tracker.trackBytes(pBytes, nBytes, nDevNum, pbFrameReady);
}

void PenSpotSeam::dispatchTouchSlots(int nCameraCount)
{
    // The context function is called afresh here and its answer is not kept; an empty function
    // would throw std::bad_function_call.
    m_output.dispatchTouchSlots(m_tracker.touchSlots(), nCameraCount, m_context());
}

void PenSpotSeam::releaseAll()
{
    m_output.releaseAll();
}

}  // namespace slate
