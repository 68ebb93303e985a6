#pragma once
// Turns the tracker's touch slots into pointer input: the lowest four contacts
// over both cameras become output points 0..3. Point 0 drives the mouse, every
// point is also posted to the whiteboard window; on the touch route the
// points become touch contacts instead.
//
// Per point, one state machine (debug line "pointer N: from -> event -> to"):
//   Up          --first frame-->          Pressed         press
//   Up          --first frame, 2nd tap--> DoubleClicked   double click
//   Pressed / DoubleClicked --held 61 calls--> RightClicked  release, right click
//   any down    --contact-->              same            move
//   any         --release-->              Up              move + release if down
//
// The route of each frame comes from chooseInputRoute; its changes are logged.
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
#include "pointer-route.h"
#include "platform-window.h"
#include "pointer-smoother.h"
#include "pointer-touch-slot.h"

namespace slate {

class MouseInput;
class WindowMessenger;
class TouchInjector;
class PointerWindowProbe;
class MousePointWindowCheck;
class ContactSink;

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

// Where one output point stands on the mouse and message route.
enum class PointState : std::uint8_t { Up, Pressed, DoubleClicked, RightClicked };
const char* toString(PointState eState);

// Where one contact stands on the touch device. Held: a hold gave a right
// click, the contact stays lifted until the finger goes.
enum class TouchState : std::uint8_t { Up, Down, Held };
const char* toString(TouchState eState);

// The platform pieces pointer output drives; not owned, they outlive it.
struct PointerBackends {
    MouseInput* pMouse = nullptr;
    WindowMessenger* pMessenger = nullptr;
    TouchInjector* pTouch = nullptr;
    PointerWindowProbe* pProbe = nullptr;
    // The uinput absolute pointer of a Wayland session, or none.
    MouseInput* pPointerDevice = nullptr;
    SessionType eSession = SessionType::X11;
};

// What the dispatch reads of the controller each frame.
struct DispatchContext {
    WindowHandle hTargetWnd = kNoWindow;  // the whiteboard window
    bool bTrackingEnabled = true;
    bool bTouchRoute = false;  // the person chose touch input
    bool bFingerMode = false;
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

    // "Touch injection available": the touch device exists. Without it the
    // log has said why, once.
    bool touchInjectionAvailable() const;
    InputRoute route() const { return m_eRoute; }

    // Every frame's debounced contacts also go here (TUIO); not owned.
    void setContactSink(ContactSink* pSink) { m_pSink = pSink; }

    // Once every camera has its frame: number, debounce and output the
    // contacts of the first nCameraCount cameras' slots.
    void dispatchTouchSlots(std::span<CameraTouchSlots> cameraSlots, int nCameraCount,
                            const DispatchContext& context);

    // Leaving tracking: every output point and every touch contact goes up.
    void releaseAll();

    // Mouse and message route of one output point; false for i >= 4.
    bool contact(int i, int x, int y);
    bool release(int i);
    void sendMouse(int x, int y, int nCode);

    // Touch route.
    void touchUpdate(const std::array<QPoint, kOutputPointCount>& points, std::uint16_t nDownMask);
    void releaseAllTouches();
    TouchState touchState(int i) const;

    PointState pointState(int i) const { return m_points[i].eState; }

private:
    // What numbering and debounce make of one frame: table[n] is output
    // number n's slot, bit n of nDown says it touches, of nNew that this
    // is its first output frame.
    struct NumberedFrame {
        std::array<TouchSlot*, 2 * kTouchSlotCount> table{};
        int nEntries = 0;
        std::uint16_t nDown = 0;
        std::uint16_t nNew = 0;
    };

    // One output point's bookkeeping on both routes.
    struct OutputPoint {
        PointState eState = PointState::Up;
        QPoint tapPos;
        QPoint pressPos;
        QPoint rawPos;
        QPoint prevPos;
        bool bDownSent = false;
        bool bTapPending = false;
        bool bMoved = false;
        int nContactFrames = 0;
        int nReleaseFrames = 0;
        int nHoldFrames = 0;
        int nTapCount = 0;
        int nMoveCount = 0;
        PointSmoother smoother;

        TouchState eTouch = TouchState::Up;
        TouchContact touch;
        QPoint touchPos;
        QPoint touchDownPos;
        int nTouchHoldFrames = 0;
    };

    void numberContacts(std::span<CameraTouchSlots> cameraSlots, int nCameraCount,
                        NumberedFrame& frame) const;
    static void debounce(NumberedFrame& frame);
    void routeFrame(const NumberedFrame& frame, const DispatchContext& context);
    void setRoute(InputRoute eRoute, const char* pWhy);
    MouseInput* sessionMouse() const;
    bool anyTouchDown() const;
    bool holdRightClicks(int nHoldFrames) const;
    void touchHold(int i, int nDown);

    void setState(int i, PointState eTo, const char* pEvent);
    void post(int i, std::uint32_t nWParam, int nCode);
    void mouseRecord(int x, int y, std::uint32_t nFlags);
    bool onSomeScreen(int x, int y) const;

    PointerBackends m_backends;
    std::unique_ptr<MousePointWindowCheck> m_pWindowCheck;
    ContactSink* m_pSink = nullptr;
    double m_dSmoothing = 0.8;
    int m_nScreenW = 0;
    int m_nScreenH = 0;
    std::vector<QRect> m_screens;
    bool m_bTargetVisible = false;
    WindowHandle m_hTarget = kNoWindow;
    InputRoute m_eRoute = InputRoute::XTestMouse;
    bool m_bTouchNoticeGiven = false;

    QPoint m_lastLeftPress;  // desktop pixels
    std::array<OutputPoint, kOutputPointCount> m_points{};
    bool m_bMultiContactSent = false;
};

}  // namespace slate
