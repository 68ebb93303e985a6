#pragma once
// Turns the tracker's touch slots into pointer input: the lowest four contacts
// over both cameras become output points 0..3. Point 0 drives the mouse, every
// point is also posted to the whiteboard window; where touch injection is
// chosen the points become touch contacts instead.
//
// Per point, one state machine (debug line "pointer N: from -> event -> to"):
//   Up(60)      --first frame-->          Pressed(50)     press
//   Up(60)      --first frame, 2nd tap--> DoubleClick(70) double click
//   50 / 70     --held 61 calls-->        RightClick(30)  release, right click
//   50 / 70 / 30 --contact-->             same            move
//   any         --release-->              Up(60)          move + release if down
//
// Runs on the worker thread; the release operations also run on the GUI
// thread once the worker has ended. No lock.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <QPoint>
#include <QRect>

#include "platform-touch.h"
#include "platform-window.h"
#include "pointer-smoother.h"
#include "pointer-touch-slot.h"

namespace slate {

class MouseInput;
class WindowMessenger;
class TouchInjector;
class PointerWindowProbe;
class MousePointWindowCheck;

inline constexpr int kOutputPointCount = 4;

// Event codes: the lParam of every point message and sendMouse's code.
enum PointerCode : int {
    kCodeMove = 10,
    kCodeRightClick = 30,
    kCodePress = 50,
    kCodeRelease = 60,
    kCodeDoubleClick = 70,
};

// Point message numbers of output points 0..3 (WM_USER + 126, + 115..117).
inline constexpr std::array<std::uint32_t, kOutputPointCount> kPointMessages = {0x047E, 0x0473,
                                                                                0x0474, 0x0475};

// Touch contact states.
inline constexpr int kTouchStateDown = 100;
inline constexpr int kTouchStateUp = 102;

// The platform pieces pointer output drives; not owned, they outlive it.
struct PointerBackends {
    MouseInput* pMouse = nullptr;
    WindowMessenger* pMessenger = nullptr;
    TouchInjector* pTouch = nullptr;
    PointerWindowProbe* pProbe = nullptr;
};

// What the dispatch reads of the controller each frame.
struct DispatchContext {
    WindowHandle hTargetWnd = kNoWindow;  // the whiteboard window
    bool bTrackingEnabled = true;
    bool bTouchRoute = false;  // touch route chosen (touch injection is available)
    bool bIntel = false;
};

class PointerOutput {
public:
    explicit PointerOutput(const PointerBackends& backends);
    ~PointerOutput();
    PointerOutput(const PointerOutput&) = delete;
    PointerOutput& operator=(const PointerOutput&) = delete;

    // Screen set-up. setScreens takes the desktop's monitors in device
    // pixels (screenRects); a mouse move off every one of them is dropped.
    // setScreenSize is the size absolute units are computed over.
    void setScreenSize(int w, int h);
    void setScreens(std::span<const QRect> screens);
    void setTargetWindow(WindowHandle hTarget) { m_hTarget = hTarget; }
    void setTargetVisible(bool bVisible) { m_bTargetVisible = bVisible; }
    bool isTargetVisible() const { return m_bTargetVisible; }

    // "Touch injection available": what the controller's bTouchRoute becomes.
    // Without it the log has said why, once.
    bool touchInjectionAvailable() const;

    // Once every camera has its frame: number, debounce and output the
    // contacts of the first nCameraCount cameras' slots.
    void dispatchTouchSlots(std::span<CameraTouchSlots> cameraSlots, int nCameraCount,
                            const DispatchContext& context);

    // Leaving tracking: every output point and every touch contact goes up.
    void releaseAll(bool bTouchRoute);

    // Mouse and message route of one output point; false for i >= 4.
    bool contact(int i, int x, int y);
    bool release(int i);
    void sendMouse(int x, int y, int nCode);

    // Touch route.
    void touchUpdate(const std::array<QPoint, kOutputPointCount>& points, std::uint16_t nDownMask);
    void releaseAllTouches(bool bReset);
    int touchState(int i) const;

    // The point's state: 60 up, 50 pressed, 70 double click sent, 30 right click sent.
    int pointState(int i) const { return m_nState[i]; }

private:
    void setState(int i, int nTo, const char* pEvent);
    void post(int i, std::uint32_t nWParam, int nCode);
    void mouseRecord(int x, int y, std::uint32_t nFlags);
    bool onSomeScreen(int x, int y) const;

    PointerBackends m_backends;
    std::unique_ptr<MousePointWindowCheck> m_pWindowCheck;
    double m_dSmoothing = 0.8;
    int m_nScreenW = 0;
    int m_nScreenH = 0;
    std::vector<QRect> m_screens;
    bool m_bTargetVisible = false;
    WindowHandle m_hTarget = kNoWindow;

    std::array<QPoint, kOutputPointCount> m_tapPos{};
    std::array<QPoint, kOutputPointCount> m_pressPos{};
    std::array<QPoint, kOutputPointCount> m_rawPos{};
    std::array<QPoint, kOutputPointCount> m_curPos{};
    QPoint m_lastLeftPress;  // desktop pixels
    std::array<QPoint, kOutputPointCount> m_prevPos{};
    std::array<bool, kOutputPointCount> m_bDownSent{};
    std::array<bool, kOutputPointCount> m_bTapPending{};
    std::array<bool, kOutputPointCount> m_bMoved{};
    std::array<int, kOutputPointCount> m_nContactFrames{};
    std::array<int, kOutputPointCount> m_nReleaseFrames{};
    std::array<int, kOutputPointCount> m_nHoldFrames{};
    std::array<int, kOutputPointCount> m_nState{};
    std::array<int, kOutputPointCount> m_nTapCount{};
    std::array<int, kOutputPointCount> m_nMoveCount{};
    std::array<PointSmoother, kOutputPointCount> m_smoothers;

    std::array<int, kOutputPointCount> m_nTouchState{};
    std::array<TouchContact, kOutputPointCount> m_contacts{};
    std::array<QPoint, kOutputPointCount> m_touchPos{};
    bool m_bMultiContactSent = false;
};

}  // namespace slate
