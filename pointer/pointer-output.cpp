/*
 * Turns the touch slots of up to two cameras into mouse records, touch injection and messages
 * posted to the whiteboard window. For a tracked frame, dispatchTouchSlots() numbers the contacts,
 * debounces them into down and new bit masks, lets routeFrame() pick a route and feed contact()
 * and release() or touchUpdate(), then serves the sink and flushes the mouse. State lives per
 * output number in m_points, and both routes share its smoother, so a route change lifts what is
 * down before the new route starts. Point 0 drives the system mouse; on the mouse route the other
 * points exist purely as posted messages. The touch route needs setScreens() to have been called
 * with at least one screen.
 */
#include "pointer-output.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <QDebug>

#include "platform-mouse.h"
#include "platform-window-messages.h"
#include "pointer-contact-sink.h"
#include "pointer-window-check.h"

namespace slate {

namespace {

// Copied into m_dSmoothing by dispatchTouchSlots() on each frame with a camera, before any contact
// is smoothed.
constexpr double kSmoothing = 0.8;
constexpr int kMaxCameras = 2;

// A touch is output from its third frame: two frames of debounce.
constexpr int kDebounceFrames = 2;
// Farthest the second tap may land from the first and still be a double click; 20 itself is
// already too far.
constexpr int kDoubleClickRadiusPx = 20;
constexpr int kHoldRadiusPx = 10;
// Hold count at which the window is checked. A right click needs a higher count, so the check runs
// one count before the first one that can fire.
constexpr int kHoldCheckFrames = 60;
constexpr int kHoldMinContactFrames = 2;   // exclusive
// On the mouse route contact() starts counting a hold at its 3rd call and may fire at its 64th,
// when the count is 61. From the 65th call on the count is forced to 0, so the 64th is the single
// chance in a press.
constexpr int kHoldMaxContactFrames = 65;  // exclusive
// The fourth change of position during the first tap marks it as moved, and a moved first tap
// cannot start a double click.
constexpr int kMaxStillFirstTapMoves = 3;
// A pending tap is forgotten on the 26th release() counted for it. The mouse route calls release()
// once per frame for a lifted point, so this is a wait in camera frames.
constexpr int kTapPendingReleaseFrames = 25;

// The four combinations stand for landing, moving, lifting and being near without contact. Lifting
// and hovering keep the in-range bit and drop in-contact: kFlagsUp is 0x40002, kFlagsHover is
// 0x20002.
constexpr std::uint32_t kFlagsDown = kTouchFlagDown | kTouchFlagInContact | kTouchFlagInRange;
constexpr std::uint32_t kFlagsUpdate = kTouchFlagUpdate | kTouchFlagInContact | kTouchFlagInRange;
constexpr std::uint32_t kFlagsUp = kTouchFlagUp | kTouchFlagInRange;
constexpr std::uint32_t kFlagsHover = kTouchFlagUpdate | kTouchFlagInRange;

// The fraction is cut off, which does not alter a "less than" test against a whole radius: an
// offset of (7, 7) is 9.9, gives 9 and lies inside 10; (8, 7) is 10.6, gives 10 and lies outside.
int distance(QPoint a, QPoint b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

// x in the high word, y in the low word, each cut to 16 bits.
std::uint32_t packPoint(int x, int y)
{
    // The mask keeps a negative y from flooding the x half with sign bits: y = -1 becomes 0xFFFF
    // and x stays intact. For example (300, 200) packs to 0x012C00C8.
    return (static_cast<std::uint32_t>(x) << 16) | (static_cast<std::uint32_t>(y) & 0xFFFFu);
}

// A replaced slot counts as touching, so it keeps its contact number, although debounce() makes it
// start over and its output goes up meanwhile.
bool isTouching(const TouchSlot& slot)
{
    return slot.nAction == kTouchPresent || slot.nAction == kTouchReplaced;
}

}  // namespace

const char* toString(PointState eState)
{
    // Without a default label a compiler can warn when an enumerator has no text; the "?" below
    // covers values outside the enumeration.
    switch (eState) {
    case PointState::Up: return "up";
    case PointState::Pressed: return "pressed";
    case PointState::DoubleClicked: return "double-click";
    case PointState::RightClicked: return "right-click";
    }
    return "?";
}

const char* toString(TouchState eState)
{
    switch (eState) {
    case TouchState::Up: return "up";
    case TouchState::Down: return "down";
    case TouchState::Held: return "held";
    }
    return "?";
}

PointerOutput::PointerOutput(const PointerBackends& backends)
    : m_backends(backends),
      m_pWindowCheck(std::make_unique<MousePointWindowCheck>(backends.pProbe))
{
    // The contact ids are set once here. Later code changes position and flags in place and copies
    // the record out, so id and index must stay equal.
    for (int i = 0; i < kOutputPointCount; ++i)
        m_points[i].touch.nId = i;
}

PointerOutput::~PointerOutput() = default;

void PointerOutput::setScreenSize(int w, int h)
{
    m_nScreenW = w;
    m_nScreenH = h;
}

// Replaces the list of monitors and stretches the devices over their bounding rectangle. An empty
// list leaves the devices as they were, but it disables the touch route and the off-screen test
// until screens are known again.
void PointerOutput::setScreens(std::span<const QRect> screens)
{
    m_screens.assign(screens.begin(), screens.end());
    if (m_screens.empty())
        return;
    // Uniting with a null rectangle yields the other one, so the first screen needs no special
    // case. Gaps between monitors end up inside the desktop, which is why onSomeScreen() tests the
    // screens one by one.
    QRect desktop;
    for (const QRect& r : m_screens)
        desktop |= r;
    // Both devices span the desktop, so they exist only from here on.
    if (m_backends.pPointerDevice)
        m_backends.pPointerDevice->setDesktop(desktop.left(), desktop.top(), desktop.width(),
                                              desktop.height());
    if (m_backends.pTouch)
        m_backends.pTouch->setDesktop(desktop.left(), desktop.top(), desktop.width(),
                                      desktop.height());
    // Tested after setDesktop(), since a device may become available through that call. The flag
    // keeps later layout changes from repeating the notice.
    if (!touchInjectionAvailable() && !m_bTouchNoticeGiven) {
        m_bTouchNoticeGiven = true;
        qInfo().noquote().nospace()
            << "pointer: touch input not available ("
            << QString::fromStdString(m_backends.pTouch ? m_backends.pTouch->unavailableReason()
                                                        : std::string("no touch backend"))
            << "); contacts go out on the mouse route";
    }
}

bool PointerOutput::touchInjectionAvailable() const
{
    return m_backends.pTouch && m_backends.pTouch->isAvailable();
}

// Chosen anew at every call, so the pointer device takes over on Wayland as soon as it is
// available, and the ordinary mouse serves until then. May return null; callers test for it.
MouseInput* PointerOutput::sessionMouse() const
{
    if (m_backends.eSession == SessionType::Wayland && m_backends.pPointerDevice &&
        m_backends.pPointerDevice->isAvailable())
        return m_backends.pPointerDevice;
    return m_backends.pMouse;
}

void PointerOutput::setState(int i, PointState eTo, const char* pEvent)
{
    PointState& eState = m_points[i].eState;
    if (eState != eTo)
        qDebug().nospace() << "pointer " << i << ": " << toString(eState) << " -> " << pEvent
                           << " -> " << toString(eTo);
    eState = eTo;
}

// Must run before the frame's contacts are output: the lifting below still belongs to the old
// route, and m_eRoute changes last. Moves between two mouse routes lift nothing in the first
// branch and carry the gesture on.
void PointerOutput::setRoute(InputRoute eRoute, const char* pWhy)
{
    if (eRoute == m_eRoute)
        return;
    qInfo().nospace() << "pointer: route " << toString(m_eRoute) << " -> " << toString(eRoute)
                      << " (" << pWhy << ")";
    // A gesture never continues on another route: what is down goes up.
    if (isMouseRoute(m_eRoute) && !isMouseRoute(eRoute)) {
        for (int i = 0; i < kOutputPointCount; ++i)
            release(i);
    } else if (!isMouseRoute(m_eRoute) && anyTouchDown()) {
        releaseAllTouches();
    }
    m_eRoute = eRoute;
}

// Gives each slot one place in the table and keeps a contact's number from frame to frame. With as
// many places as slots, the passes fill the table up to nEntries, so later code can follow those
// pointers.
void PointerOutput::numberContacts(std::span<CameraTouchSlots> cameraSlots, int nCameraCount,
                                   NumberedFrame& frame) const
{
    // Contact numbers: kept ones first, then the lowest free number for each
    // new contact; empty slots fill the table from the top.
    const int nEntries = kTouchSlotCount * nCameraCount;
    frame.nEntries = nEntries;
    // One bit per number already given out in this frame.
    std::uint32_t nUsed = 0;
    for (int d = 0; d < nCameraCount; ++d) {
        for (TouchSlot& slot : cameraSlots[d]) {
            // A slot whose contact has just lifted still claims its number in this pass. A contact
            // landing in the same frame therefore gets another number, and the old one is seen as
            // lifted for a frame before it can be reused.
            if (slot.nTouchId < 0)
                continue;
            // A number out of range or taken twice cannot come from us; the
            // slot is numbered afresh.
            if (slot.nTouchId >= nEntries || (nUsed & (1u << slot.nTouchId))) {
                slot.nTouchId = -1;
                slot.nFrames = 0;
                continue;
            }
            frame.table[slot.nTouchId] = &slot;
            nUsed |= 1u << slot.nTouchId;
        }
    }
    for (int d = 0; d < nCameraCount; ++d) {
        for (TouchSlot& slot : cameraSlots[d]) {
            if (slot.nTouchId >= 0)
                continue;
            // New contacts take numbers from the bottom because numbers from kOutputPointCount up
            // are never output; empty slots take places from the top to keep the low ones free.
            if (isTouching(slot)) {
                for (int n = 0; n < nEntries; ++n) {
                    if (!(nUsed & (1u << n))) {
                        slot.nTouchId = n;
                        frame.table[n] = &slot;
                        nUsed |= 1u << n;
                        break;
                    }
                }
            } else {
                for (int n = nEntries - 1; n >= 0; --n) {
                    if (!(nUsed & (1u << n))) {
                        frame.table[n] = &slot;
                        nUsed |= 1u << n;
                        break;
                    }
                }
            }
        }
    }
    // Numbers of empty slots are dropped after the table is built, so this frame still reports the
    // lift under the old number and the next frame may hand it out again.
    for (int d = 0; d < nCameraCount; ++d) {
        for (TouchSlot& slot : cameraSlots[d]) {
            if (!isTouching(slot)) {
                slot.nTouchId = -1;
                slot.nFrames = 0;
            }
        }
    }
}

// Sets a bit in nDown for each contact that is output, and also in nNew in the frame it first
// appears. A contact seen in frames 1, 2, 3 and 4 has nFrames 0, 1, 2 and 3 on entry: nothing,
// nothing, down and new, down.
void PointerOutput::debounce(NumberedFrame& frame)
{
    for (int n = 0; n < frame.nEntries; ++n) {
        TouchSlot* pSlot = frame.table[n];
        if (!pSlot)
            continue;
        // Holding the count at 0 keeps a surplus contact silent. It keeps its number while it
        // touches, so it stays silent until it lifts, even if a lower number becomes free.
        if (n >= kOutputPointCount) {
            pSlot->nFrames = 0;
            continue;
        }
        if (pSlot->nAction == kTouchPresent) {
            if (pSlot->nFrames < kDebounceFrames) {
                // The position of the second frame stays in nLastX and nLastY when the contact
                // becomes new; routeFrame() places the press there.
                pSlot->nLastX = pSlot->nX;
                pSlot->nLastY = pSlot->nY;
                ++pSlot->nFrames;
            } else if (pSlot->nFrames == kDebounceFrames) {
                frame.nDown |= 1u << n;
                frame.nNew |= 1u << n;
                ++pSlot->nFrames;
            } else {
                frame.nDown |= 1u << n;
            }
        } else if (pSlot->nAction == kTouchReplaced) {
            // This frame counts as the first of a new contact. No down bit is set, so the old one
            // is released; the new one is output from the second present frame after this.
            pSlot->nLastX = pSlot->nX;
            pSlot->nLastY = pSlot->nY;
            pSlot->nFrames = 1;
        } else {
            pSlot->nFrames = 0;
        }
    }
}

bool PointerOutput::anyTouchDown() const
{
    // A held touch counts as down too: its finger is still on the board although the lift was
    // already sent.
    return std::any_of(m_points.begin(), m_points.end(),
                       [](const OutputPoint& p) { return p.eTouch != TouchState::Up; });
}

void PointerOutput::dispatchTouchSlots(std::span<CameraTouchSlots> cameraSlots, int nCameraCount,
                                       const DispatchContext& context)
{
    // Limited by the caller's count, the slots really passed and the number of cameras supported,
    // so neither the span nor the frame's table is overrun.
    nCameraCount = std::min({nCameraCount, static_cast<int>(cameraSlots.size()), kMaxCameras});
    if (nCameraCount < 1)
        return;

    const bool bVisible = context.hTargetWnd != kNoWindow && m_backends.pMessenger &&
                          m_backends.pMessenger->isWindowVisible(context.hTargetWnd);
    // A hidden or missing window does not replace the earlier target, so closing messages can
    // still be posted to the window that got the press.
    if (bVisible)
        setTargetWindow(context.hTargetWnd);
    setTargetVisible(bVisible);
    m_dSmoothing = kSmoothing;
    // Nothing is lifted here: points that are down stay down while tracking is off, and
    // releaseAll() is the call that lifts them.
    if (!context.bTrackingEnabled)
        return;

    NumberedFrame frame;
    numberContacts(cameraSlots, nCameraCount, frame);
    debounce(frame);
    routeFrame(frame, context);

    // The sink gets the positions as tracked, unsmoothed, in order of contact number, whichever
    // route is in use, and an empty span when nothing is down.
    if (m_pSink) {
        std::array<FrameContact, kOutputPointCount> contacts{};
        int nCount = 0;
        for (int i = 0; i < kOutputPointCount; ++i)
            if (frame.nDown & (1u << i))
                contacts[nCount++] = FrameContact{i, frame.table[i]->nX, frame.table[i]->nY};
        m_pSink->contactFrame(std::span<const FrameContact>(contacts.data(), nCount));
    }
    // One flush per frame: the records of a frame leave together.
    if (MouseInput* pMouse = sessionMouse())
        pMouse->flush();
}

void PointerOutput::routeFrame(const NumberedFrame& frame, const DispatchContext& context)
{
    RouteQuery query;
    query.eSession = m_backends.eSession;
    query.bFingerMode = context.bFingerMode;
    query.nContacts = std::popcount(frame.nDown);
    // Read before setRoute(), which may lift the touches; the choice of route and the logged
    // reason both rest on the state before this frame.
    query.bTouchesDown = anyTouchDown();
    query.bPointerDevice = m_backends.pPointerDevice && m_backends.pPointerDevice->isAvailable();
    // The touch device spans the desktop, so it exists only once the screens
    // are known; until then the points go the mouse way.
    query.bTouchDevice = touchInjectionAvailable() && !m_screens.empty();
    query.bTouchChosen = context.bTouchRoute;
    query.bWhiteboardVisible = m_bTargetVisible;
    query.bIntel = context.bIntel;
    setRoute(chooseInputRoute(query), query.bTouchesDown       ? "touches down"
                                      : query.bTouchChosen     ? "touch input chosen"
                                      : query.nContacts > 1    ? "contacts"
                                                               : "mouse input");

    if (m_eRoute == InputRoute::TouchDevice) {
        // The last contact has gone: everything is lifted once, and later empty frames send
        // nothing.
        if (frame.nDown == 0) {
            if (anyTouchDown())
                releaseAllTouches();
            return;
        }
        std::array<QPoint, kOutputPointCount> points{};
        // A new contact goes down at its position of the previous frame and moves to the present
        // one in the second update, so a fast stroke does not lose its start. Contacts already
        // down get their present position in both.
        if (frame.nNew != 0) {
            for (int i = 0; i < kOutputPointCount; ++i) {
                const TouchSlot& slot = *frame.table[i];
                points[i] = (frame.nNew & (1u << i)) ? QPoint(slot.nLastX, slot.nLastY)
                                                     : QPoint(slot.nX, slot.nY);
            }
            touchUpdate(points, frame.nDown);
        }
        for (int i = 0; i < kOutputPointCount; ++i)
            points[i] = QPoint(frame.table[i]->nX, frame.table[i]->nY);
        touchUpdate(points, frame.nDown);
        return;
    }

    // A new contact makes two calls to contact() in one frame, press position first. Points that
    // are not down get release() in every frame, which is what ages a pending tap.
    for (int i = 0; i < kOutputPointCount; ++i) {
        const TouchSlot& slot = *frame.table[i];
        if (frame.nNew & (1u << i))
            contact(i, slot.nLastX, slot.nLastY);
        if (frame.nDown & (1u << i))
            contact(i, slot.nX, slot.nY);
        else
            release(i);
    }
}

void PointerOutput::releaseAll()
{
    if (anyTouchDown())
        releaseAllTouches();
    // Also after the touch route: the whiteboard window may have drawn the
    // points to the mouse route, and a button left down would stay down.
    for (int i = 0; i < kOutputPointCount; ++i)
        release(i);
    if (MouseInput* pMouse = sessionMouse())
        pMouse->flush();
}

void PointerOutput::post(int i, std::uint32_t nWParam, int nCode)
{
    // Nothing to post to before a whiteboard window was seen: an X message
    // needs a window.
    if (m_hTarget == kNoWindow || !m_backends.pMessenger)
        return;
    m_backends.pMessenger->postMessage(m_hTarget, kPointMessages[i], nWParam, nCode);
}

bool PointerOutput::onSomeScreen(int x, int y) const
{
    // Before the screens are known every position passes, so the mouse works from the start.
    if (m_screens.empty())
        return true;
    return std::any_of(m_screens.begin(), m_screens.end(),
                       [x, y](const QRect& r) { return r.contains(x, y); });
}

void PointerOutput::mouseRecord(int x, int y, std::uint32_t nFlags)
{
    MouseInput* pMouse = sessionMouse();
    if (!pMouse)
        return;
    // Off every monitor the platform would clamp the pointer onto whichever
    // lies nearest; a record that moves there is dropped whole instead. Pure
    // releases carry no move and always go out, so no button stays down.
    if ((nFlags & kMouseMove) && !onSomeScreen(x, y)) {
        qDebug() << "pointer: dropped a mouse record off every screen at" << x << y;
        return;
    }
    pMouse->send(x, y, nFlags);
}

void PointerOutput::sendMouse(int x, int y, int nCode)
{
    switch (nCode) {
    case kCodeMove:
        mouseRecord(x, y, kMouseMove);
        break;
    case kCodeRightClick:
        mouseRecord(x, y, kMouseMove | kMouseRightDown | kMouseRightUp);
        break;
    case kCodePress:
        // Remembered for the double click, which is sent at exactly this spot even if the second
        // tap landed some pixels away.
        m_lastLeftPress = QPoint(x, y);
        mouseRecord(x, y, kMouseMove | kMouseLeftDown);
        break;
    case kCodeDoubleClick:
        mouseRecord(m_lastLeftPress.x(), m_lastLeftPress.y(),
                    kMouseMove | kMouseLeftDown | kMouseLeftUp);
        break;
    // A release code sends nothing here; contact() and release() lift the left button through
    // mouseRecord(), without a move.
    default:
        break;
    }
}

bool PointerOutput::holdRightClicks(int nHoldFrames) const
{
    // A true result from the window check vetoes the right click, so the finger simply stays
    // pressed.
    return nHoldFrames > kHoldCheckFrames && !m_pWindowCheck->result();
}

// One step of a point that is down: press or double click on the first call, then the hold test,
// then a move. Point 0 goes to the mouse and, apart from the double click, to the window as well;
// other points are posted only. The mouse gets smoothed positions, the messages the raw ones
// packed here.
bool PointerOutput::contact(int i, int x, int y)
{
    if (i < 0 || i >= kOutputPointCount)
        return false;
    OutputPoint& p = m_points[i];
    const std::uint32_t nWParam = packPoint(x, y);

    p.rawPos = QPoint(x, y);
    p.smoother.push(x, y);
    const QPoint pos = p.smoother.evaluate(m_dSmoothing);
    x = pos.x();
    y = pos.y();

    ++p.nContactFrames;

    // After a held right click the call count restarts at 0 under the same finger. The state test
    // keeps that from being taken for a new press.
    if (p.nContactFrames == 1 && p.eState != PointState::RightClicked) {
        ++p.nTapCount;
        // A visible whiteboard gets a second plain press instead of a double click, so quick short
        // strokes remain strokes.
        if (p.nTapCount == 2 && distance(p.tapPos, pos) < kDoubleClickRadiusPx && !p.bMoved &&
            !m_bTargetVisible) {
            if (i == 0)
                sendMouse(x, y, kCodeDoubleClick);
            else
                post(i, nWParam, kCodeDoubleClick);
            setState(i, PointState::DoubleClicked, "second tap");
            p.nTapCount = 0;
            p.nReleaseFrames = 0;
            // The double-click record already lifted the button, yet the flag is set so that
            // release() also ends this contact with a move and a lift.
            p.bDownSent = true;
            p.bTapPending = false;
        } else {
            if (i == 0) {
                sendMouse(x, y, kCodePress);
                post(0, nWParam, kCodePress);
            } else {
                post(i, nWParam, kCodePress);
            }
            setState(i, PointState::Pressed, "first frame");
            p.bDownSent = true;
            p.bTapPending = true;
            // The first tap stays the reference for the double-click distance; pressPos follows
            // each press and is the reference for a hold.
            if (p.nTapCount == 1)
                p.prevPos = p.tapPos = pos;
            p.pressPos = pos;
        }
    }

    // Movement is judged on the first tap only. The result outlasts the lift, while release()
    // clears the count, so the second tap can still ask whether the first one wandered.
    if (p.eState == PointState::Pressed && p.nTapCount == 1) {
        if (pos != p.prevPos)
            ++p.nMoveCount;
        p.prevPos = pos;
        p.bMoved = p.nMoveCount > kMaxStillFirstTapMoves;
    }

    // Leaving the radius sets the hold count to 0, and what remains before the 65th call is then
    // too short to reach 61. A finger that has wandered therefore gets no right click until it is
    // lifted.
    if (distance(p.pressPos, pos) < kHoldRadiusPx && p.nContactFrames > kHoldMinContactFrames &&
        p.nContactFrames < kHoldMaxContactFrames) {
        if (p.nHoldFrames == kHoldCheckFrames)
            m_pWindowCheck->check();
        if (p.eState != PointState::RightClicked && holdRightClicks(p.nHoldFrames)) {
            if (i == 0) {
                // The left button goes up before the right click; otherwise the right click would
                // arrive in the middle of a left drag.
                mouseRecord(x, y, kMouseLeftUp);
                post(0, nWParam, kCodeRelease);
                sendMouse(x, y, kCodeRightClick);
                post(0, nWParam, kCodeRightClick);
            } else {
                post(i, nWParam, kCodeRelease);
                post(i, nWParam, kCodeRightClick);
            }
            p.nHoldFrames = 0;
            p.nContactFrames = 0;
            p.nTapCount = 0;
            p.nReleaseFrames = 0;
            p.bTapPending = false;
            setState(i, PointState::RightClicked, "held");
        }
        ++p.nHoldFrames;
    } else {
        p.nHoldFrames = 0;
    }

    if (i == 0) {
        sendMouse(x, y, kCodeMove);
        post(0, nWParam, kCodeMove);
    } else {
        post(i, nWParam, kCodeMove);
    }
    return true;
}

// Runs for lifting and again in each later frame on the mouse route. The closing events go out
// once, guarded by bDownSent; the other resets may be repeated, and the tap ages by one per call.
bool PointerOutput::release(int i)
{
    if (i < 0 || i >= kOutputPointCount)
        return false;
    OutputPoint& p = m_points[i];
    p.nMoveCount = 0;
    p.nContactFrames = 0;
    p.nHoldFrames = 0;
    p.smoother.reset();

    if (p.bDownSent) {
        const QPoint raw = p.rawPos;
        const std::uint32_t nWParam = packPoint(raw.x(), raw.y());
        if (i == 0) {
            // The smoothed pointer can trail the finger, so the last move goes to the raw
            // position. The lift is a record of its own without a move, and so gets through even
            // where the move is dropped as off screen.
            sendMouse(raw.x(), raw.y(), kCodeMove);
            mouseRecord(raw.x(), raw.y(), kMouseLeftUp);
            post(0, nWParam, kCodeMove);
            post(0, nWParam, kCodeRelease);
        } else {
            post(i, nWParam, kCodeMove);
            post(i, nWParam, kCodeRelease);
        }
        p.bDownSent = false;
    }
    if (p.bTapPending) {
        if (++p.nReleaseFrames > kTapPendingReleaseFrames) {
            p.nTapCount = 0;
            p.bTapPending = false;
            p.nReleaseFrames = 0;
        }
    }
    if (p.eState == PointState::RightClicked)
        p.pressPos = QPoint(0, 0);
    setState(i, PointState::Up, "lifted");
    return true;
}

TouchState PointerOutput::touchState(int i) const
{
    return (i >= 0 && i < kOutputPointCount) ? m_points[i].eTouch : TouchState::Up;
}

void PointerOutput::touchHold(int i, int nDown)
{
    // An X server or compositor makes no right click of a held touch: a lone
    // contact held still lifts and right-clicks through the session mouse.
    OutputPoint& p = m_points[i];
    // A second contact or a move of 10 pixels or more starts the hold afresh. There is no upper
    // limit as on the mouse route, so a finger that comes to rest later can still right-click.
    if (nDown != 1 || distance(p.touchDownPos, p.touchPos) >= kHoldRadiusPx) {
        p.nTouchHoldFrames = 0;
        return;
    }
    if (p.nTouchHoldFrames == kHoldCheckFrames)
        m_pWindowCheck->check();
    // The check runs at count 60 and the lift follows at 61 if it allows. The contact then stays
    // Held until the finger leaves; touchUpdate() sends the right click after this lift has been
    // injected.
    if (holdRightClicks(p.nTouchHoldFrames)) {
        p.touch.nFlags = kFlagsUp;
        p.eTouch = TouchState::Held;
        p.smoother.reset();
        p.nTouchHoldFrames = 0;
        qDebug().nospace() << "touch " << i << ": down -> held -> held";
        return;
    }
    ++p.nTouchHoldFrames;
}

// Advances every output point by one step and injects the result as one touch frame. Points
// outside the mask are lifted or reported as hovering at their last position; their entries in
// points are not read.
void PointerOutput::touchUpdate(const std::array<QPoint, kOutputPointCount>& points,
                                std::uint16_t nDownMask)
{
    if (!touchInjectionAvailable())
        return;
    const int nDown = std::popcount(nDownMask);
    int nHeld = -1;
    for (int i = 0; i < kOutputPointCount; ++i) {
        OutputPoint& p = m_points[i];
        TouchContact& c = p.touch;
        if (nDownMask & (1u << i)) {
            if (p.eTouch == TouchState::Held) {
                // The lift was sent when the hold fired, so the finger still resting there is
                // reported as hovering and its position stays frozen.
                c.nFlags = kFlagsHover;
                continue;
            }
            p.smoother.push(points[i].x(), points[i].y());
            const QPoint pos = p.smoother.evaluate(m_dSmoothing);
            p.touchPos = pos;
            c.nX = pos.x();
            c.nY = pos.y();
            if (p.eTouch == TouchState::Up) {
                c.nFlags = kFlagsDown;
                p.eTouch = TouchState::Down;
                p.touchDownPos = pos;
                p.nTouchHoldFrames = 0;
                qDebug().nospace() << "touch " << i << ": up -> contact -> down";
            } else {
                c.nFlags = kFlagsUpdate;
                touchHold(i, nDown);
                if (p.eTouch == TouchState::Held)
                    nHeld = i;
            }
        } else {
            c.nX = p.touchPos.x();
            c.nY = p.touchPos.y();
            if (p.eTouch != TouchState::Up) {
                // A held contact has had its lift already; a second one would lift something no
                // longer down.
                c.nFlags = p.eTouch == TouchState::Down ? kFlagsUp : kFlagsHover;
                p.eTouch = TouchState::Up;
                p.smoother.reset();
                qDebug().nospace() << "touch " << i << ": down -> lifted -> up";
            } else {
                c.nFlags = kFlagsHover;
            }
        }
    }
    // A lone contact 0 goes out as a single record until a frame with the full set has been sent.
    // After that the full set is used, even for one finger, until releaseAllTouches() clears the
    // flag.
    if (nDownMask == 1 && !m_bMultiContactSent) {
        m_backends.pTouch->inject(&m_points[0].touch, 1);
    } else {
        std::array<TouchContact, kOutputPointCount> contacts{};
        for (int i = 0; i < kOutputPointCount; ++i)
            contacts[i] = m_points[i].touch;
        m_backends.pTouch->inject(contacts.data(), kOutputPointCount);
        m_bMultiContactSent = true;
    }
    // Comes after the injection, so the touch is already lifted when the right click arrives at
    // the same place.
    if (nHeld >= 0) {
        const QPoint at = m_points[nHeld].touchPos;
        mouseRecord(at.x(), at.y(), kMouseMove | kMouseRightDown | kMouseRightUp);
    }
}

// Lifts all contacts at their last positions and ends the gesture, clearing the positions and
// smoothers for the next one.
void PointerOutput::releaseAllTouches()
{
    if (!touchInjectionAvailable())
        return;
    std::uint32_t nLifted = 0;
    std::array<TouchContact, kOutputPointCount> contacts{};
    for (int i = 0; i < kOutputPointCount; ++i) {
        OutputPoint& p = m_points[i];
        p.touch.nX = p.touchPos.x();
        p.touch.nY = p.touchPos.y();
        p.touch.nFlags = kFlagsUp;
        if (p.eTouch != TouchState::Up) {
            p.eTouch = TouchState::Up;
            nLifted |= 1u << i;
        }
        contacts[i] = p.touch;
    }
    // nLifted is a mask, so 1 means contact 0 alone. If the full set was ever sent in this
    // gesture, the lift must cover all its records too.
    if (nLifted == 1 && !m_bMultiContactSent) {
        m_backends.pTouch->inject(contacts.data(), 1);
    } else {
        m_backends.pTouch->inject(contacts.data(), kOutputPointCount);
        // With the flag cleared, the next gesture can start with single records again.
        m_bMultiContactSent = false;
        m_backends.pTouch->inject(contacts.data(), 1);
    }
    for (OutputPoint& p : m_points) {
        p.touch.nX = 0;
        p.touch.nY = 0;
        p.touchPos = QPoint(0, 0);
        p.smoother.reset();
    }
}

}  // namespace slate
