#pragma once
// One tracked contact of one camera: the tracker writes the screen point and
// its action, pointer output keeps its own contact bookkeeping beside them.
// Ten per camera, written and read on the worker thread only.

#include <array>

namespace slate {

inline constexpr int kTouchSlotCount = 10;

// What the tracker says of a slot in this frame.
enum TouchAction : int {
    kTouchNone = 0,      // no point (nothing, or the previous point has gone)
    kTouchPresent = 1,   // a point, new in an empty slot or continuing
    kTouchReplaced = 2,  // a new point in a slot whose point vanished this frame
};

struct TouchSlot {
    // pointer output's own
    int nTouchId = -1;
    int nLastX = 0;
    int nLastY = 0;
    int nFrames = 0;
    // the tracker's: screen pixels and action
    int nX = 0;
    int nY = 0;
    int nAction = kTouchNone;
};

using CameraTouchSlots = std::array<TouchSlot, kTouchSlotCount>;

}  // namespace slate
