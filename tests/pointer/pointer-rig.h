#pragma once
// Pointer output on recording doubles, driven like the tracker drives it:
// set the cameras of a frame, dispatch, read what came out.

#include <array>
#include <memory>

#include "pointer-output.h"
#include "pointer-recording-platform.h"

namespace slate::test {

class PointerRig {
public:
    static constexpr WindowHandle kBoard = 0x4000a1;

    explicit PointerRig(bool bTouchAvailable = false)
        : mouse(log), messenger(log), touch(log, bTouchAvailable),
          output(PointerBackends{&mouse, &messenger, &touch, &probe})
    {
        context.hTargetWnd = kBoard;
        output.setTargetWindow(kBoard);
        output.setScreens(kScreens);
    }

    // A wide monitor and a shorter one to its right.
    static constexpr QRect kScreens[] = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)};

    // Camera d's slot s sees a point (action 1 present, 2 replaced).
    void at(int d, int s, int x, int y, int nAction = kTouchPresent)
    {
        TouchSlot& slot = cameras[d][s];
        slot.nX = x;
        slot.nY = y;
        slot.nAction = nAction;
    }
    void lift(int d, int s) { at(d, s, 0, 0, kTouchNone); }
    void frame(int nCameras = 1) { output.dispatchTouchSlots(cameras, nCameras, context); }
    // n frames of camera 0's slot 0 at (x, y), or with nothing seen.
    void hold(int x, int y, int nFrames)
    {
        for (int i = 0; i < nFrames; ++i) {
            at(0, 0, x, y);
            frame();
        }
    }
    // n frames of camera 0's first slots at the points, the rest lifted.
    void contacts(std::initializer_list<QPoint> points, int nFrames = 1)
    {
        for (int f = 0; f < nFrames; ++f) {
            int s = 0;
            for (const QPoint& p : points)
                at(0, s++, p.x(), p.y());
            for (; s < kTouchSlotCount; ++s)
                lift(0, s);
            frame();
        }
    }
    void idle(int nFrames)
    {
        lift(0, 0);
        for (int i = 0; i < nFrames; ++i)
            frame();
    }
    EventLog take()
    {
        EventLog out;
        out.swap(log);
        return out;
    }

    EventLog log;
    RecordingMouse mouse;
    RecordingMessenger messenger;
    RecordingTouch touch;
    FakeWindowProbe probe;
    PointerOutput output;
    std::array<CameraTouchSlots, 2> cameras{};
    DispatchContext context;
};

}  // namespace slate::test
