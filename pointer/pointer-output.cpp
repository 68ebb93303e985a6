#include "pointer-output.h"

#include <algorithm>
#include <cmath>

#include <QDebug>

#include "platform-mouse.h"
#include "platform-window-messages.h"
#include "pointer-window-check.h"

namespace slate {

namespace {

constexpr double kSmoothing = 0.8;
constexpr int kMaxCameras = 2;
constexpr int kMaxTableEntries = kMaxCameras * kTouchSlotCount;

// A touch is output from its third frame: two frames of debounce.
constexpr int kDebounceFrames = 2;
constexpr int kDoubleClickRadiusPx = 20;
constexpr int kHoldRadiusPx = 10;
constexpr int kHoldCheckFrames = 60;
constexpr int kHoldMinContactFrames = 2;   // exclusive
constexpr int kHoldMaxContactFrames = 65;  // exclusive
constexpr int kMaxStillFirstTapMoves = 3;
constexpr int kTapPendingReleaseFrames = 25;

constexpr int kStateRightClick = kCodeRightClick;
constexpr int kStatePressed = kCodePress;
constexpr int kStateUp = kCodeRelease;
constexpr int kStateDoubleClick = kCodeDoubleClick;

constexpr std::uint32_t kFlagsDown = kTouchFlagDown | kTouchFlagInContact | kTouchFlagInRange;
constexpr std::uint32_t kFlagsUpdate = kTouchFlagUpdate | kTouchFlagInContact | kTouchFlagInRange;
constexpr std::uint32_t kFlagsUp = kTouchFlagUp | kTouchFlagInRange;
constexpr std::uint32_t kFlagsHover = kTouchFlagUpdate | kTouchFlagInRange;

const char* stateName(int nState)
{
    switch (nState) {
    case kStateUp: return "up";
    case kStatePressed: return "pressed";
    case kStateDoubleClick: return "double-click";
    case kStateRightClick: return "right-click";
    default: return "?";
    }
}

int distance(QPoint a, QPoint b)
{
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

// x in the high word, y in the low word, each cut to 16 bits.
std::uint32_t packPoint(int x, int y)
{
    return (static_cast<std::uint32_t>(x) << 16) | (static_cast<std::uint32_t>(y) & 0xFFFFu);
}

bool isTouching(const TouchSlot& slot)
{
    return slot.nAction == kTouchPresent || slot.nAction == kTouchReplaced;
}

}  // namespace

PointerOutput::PointerOutput(const PointerBackends& backends)
    : m_backends(backends),
      m_pWindowCheck(std::make_unique<MousePointWindowCheck>(backends.pProbe))
{
    m_nState.fill(kStateUp);
    m_nTouchState.fill(kTouchStateUp);
    for (int i = 0; i < kOutputPointCount; ++i)
        m_contacts[i].nId = i;
    if (!touchInjectionAvailable()) {
        qInfo().noquote().nospace()
            << "pointer: touch injection not available ("
            << QString::fromStdString(m_backends.pTouch ? m_backends.pTouch->unavailableReason()
                                                        : std::string("no touch backend"))
            << "); points go out as mouse input and point messages";
    }
}

PointerOutput::~PointerOutput() = default;

void PointerOutput::setScreenSize(int w, int h)
{
    m_nScreenW = w;
    m_nScreenH = h;
}

void PointerOutput::setScreens(std::span<const QRect> screens)
{
    m_screens.assign(screens.begin(), screens.end());
    if (m_backends.pTouch && !m_screens.empty()) {
        QRect desktop;
        for (const QRect& r : m_screens)
            desktop |= r;
        m_backends.pTouch->setDesktop(desktop.left(), desktop.top(), desktop.width(),
                                      desktop.height());
    }
}

bool PointerOutput::touchInjectionAvailable() const
{
    return m_backends.pTouch && m_backends.pTouch->isAvailable();
}

void PointerOutput::setState(int i, int nTo, const char* pEvent)
{
    if (m_nState[i] != nTo)
        qDebug().nospace() << "pointer " << i << ": " << stateName(m_nState[i]) << " -> " << pEvent
                           << " -> " << stateName(nTo);
    m_nState[i] = nTo;
}

void PointerOutput::dispatchTouchSlots(std::span<CameraTouchSlots> cameraSlots, int nCameraCount,
                                       const DispatchContext& context)
{
    nCameraCount = std::min({nCameraCount, static_cast<int>(cameraSlots.size()), kMaxCameras});
    if (nCameraCount < 1)
        return;

    const bool bVisible = context.hTargetWnd != kNoWindow && m_backends.pMessenger &&
                          m_backends.pMessenger->isWindowVisible(context.hTargetWnd);
    if (bVisible)
        setTargetWindow(context.hTargetWnd);
    setTargetVisible(bVisible);
    m_dSmoothing = kSmoothing;
    if (!context.bTrackingEnabled)
        return;

    // Contact numbers: kept ones first, then the lowest free number for each
    // new contact; empty slots fill the table from the top.
    const int nEntries = kTouchSlotCount * nCameraCount;
    std::array<TouchSlot*, kMaxTableEntries> table{};
    std::uint32_t nUsed = 0;
    for (int d = 0; d < nCameraCount; ++d) {
        for (TouchSlot& slot : cameraSlots[d]) {
            if (slot.nTouchId < 0)
                continue;
            // A number out of range or taken twice cannot come from us; the
            // slot is numbered afresh.
            if (slot.nTouchId >= nEntries || (nUsed & (1u << slot.nTouchId))) {
                slot.nTouchId = -1;
                slot.nFrames = 0;
                continue;
            }
            table[slot.nTouchId] = &slot;
            nUsed |= 1u << slot.nTouchId;
        }
    }
    for (int d = 0; d < nCameraCount; ++d) {
        for (TouchSlot& slot : cameraSlots[d]) {
            if (slot.nTouchId >= 0)
                continue;
            if (isTouching(slot)) {
                for (int n = 0; n < nEntries; ++n) {
                    if (!(nUsed & (1u << n))) {
                        slot.nTouchId = n;
                        table[n] = &slot;
                        nUsed |= 1u << n;
                        break;
                    }
                }
            } else {
                for (int n = nEntries - 1; n >= 0; --n) {
                    if (!(nUsed & (1u << n))) {
                        table[n] = &slot;
                        nUsed |= 1u << n;
                        break;
                    }
                }
            }
        }
    }
    for (int d = 0; d < nCameraCount; ++d) {
        for (TouchSlot& slot : cameraSlots[d]) {
            if (!isTouching(slot)) {
                slot.nTouchId = -1;
                slot.nFrames = 0;
            }
        }
    }

    std::uint16_t nDown = 0;
    std::uint16_t nNew = 0;
    for (int n = 0; n < nEntries; ++n) {
        TouchSlot* pSlot = table[n];
        if (!pSlot)
            continue;
        if (n >= kOutputPointCount) {
            pSlot->nFrames = 0;
            continue;
        }
        if (pSlot->nAction == kTouchPresent) {
            if (pSlot->nFrames < kDebounceFrames) {
                pSlot->nLastX = pSlot->nX;
                pSlot->nLastY = pSlot->nY;
                ++pSlot->nFrames;
            } else if (pSlot->nFrames == kDebounceFrames) {
                nDown |= 1u << n;
                nNew |= 1u << n;
                ++pSlot->nFrames;
            } else {
                nDown |= 1u << n;
            }
        } else if (pSlot->nAction == kTouchReplaced) {
            pSlot->nLastX = pSlot->nX;
            pSlot->nLastY = pSlot->nY;
            pSlot->nFrames = 1;
        } else {
            pSlot->nFrames = 0;
        }
    }

    // The touch device spans the desktop, so it exists only once the screens
    // are known; until then the points go the mouse way.
    const bool bTouchReady = touchInjectionAvailable() && !m_screens.empty();
    if (context.bTouchRoute && bTouchReady && !m_bTargetVisible && !context.bIntel) {
        if (nDown == 0 && nNew == 0) {
            const bool bAllUp = std::all_of(m_nTouchState.begin(), m_nTouchState.end(),
                                            [](int s) { return s == kTouchStateUp; });
            if (!bAllUp)
                releaseAllTouches(true);
            return;
        }
        std::array<QPoint, kOutputPointCount> points{};
        if (nNew != 0) {
            for (int i = 0; i < kOutputPointCount; ++i) {
                const TouchSlot& slot = *table[i];
                points[i] = (nNew & (1u << i)) ? QPoint(slot.nLastX, slot.nLastY)
                                               : QPoint(slot.nX, slot.nY);
            }
            touchUpdate(points, nDown);
        }
        if (nDown != 0) {
            for (int i = 0; i < kOutputPointCount; ++i)
                points[i] = QPoint(table[i]->nX, table[i]->nY);
            touchUpdate(points, nDown);
        }
        return;
    }

    for (int i = 0; i < kOutputPointCount; ++i) {
        const TouchSlot& slot = *table[i];
        if (nNew & (1u << i))
            contact(i, slot.nLastX, slot.nLastY);
        if (nDown & (1u << i))
            contact(i, slot.nX, slot.nY);
        else
            release(i);
    }
}

void PointerOutput::releaseAll(bool bTouchRoute)
{
    if (bTouchRoute)
        releaseAllTouches(true);
    // Also on the touch route: the whiteboard window may have drawn the
    // points to the mouse route, and a button left down would stay down.
    for (int i = 0; i < kOutputPointCount; ++i)
        release(i);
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
    if (m_screens.empty())
        return true;
    return std::any_of(m_screens.begin(), m_screens.end(),
                       [x, y](const QRect& r) { return r.contains(x, y); });
}

void PointerOutput::mouseRecord(int x, int y, std::uint32_t nFlags)
{
    if (!m_backends.pMouse)
        return;
    // Off every monitor the platform would clamp the pointer onto whichever
    // lies nearest; a record that moves there is dropped whole instead. Pure
    // releases carry no move and always go out, so no button stays down.
    if ((nFlags & kMouseMove) && !onSomeScreen(x, y)) {
        qDebug() << "pointer: dropped a mouse record off every screen at" << x << y;
        return;
    }
    m_backends.pMouse->send(x, y, nFlags);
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
        m_lastLeftPress = QPoint(x, y);
        mouseRecord(x, y, kMouseMove | kMouseLeftDown);
        break;
    case kCodeDoubleClick:
        mouseRecord(m_lastLeftPress.x(), m_lastLeftPress.y(),
                    kMouseMove | kMouseLeftDown | kMouseLeftUp);
        break;
    default:
        break;
    }
}

bool PointerOutput::contact(int i, int x, int y)
{
    if (i < 0 || i >= kOutputPointCount)
        return false;
    const std::uint32_t nWParam = packPoint(x, y);

    m_rawPos[i] = QPoint(x, y);
    m_smoothers[i].push(x, y);
    const QPoint pos = m_smoothers[i].evaluate(m_dSmoothing);
    m_curPos[i] = pos;
    x = pos.x();
    y = pos.y();

    ++m_nContactFrames[i];

    if (m_nContactFrames[i] == 1 && m_nState[i] != kStateRightClick) {
        ++m_nTapCount[i];
        if (m_nTapCount[i] == 2 && distance(m_tapPos[i], pos) < kDoubleClickRadiusPx &&
            !m_bMoved[i] && !m_bTargetVisible) {
            if (i == 0)
                sendMouse(x, y, kCodeDoubleClick);
            else
                post(i, nWParam, kCodeDoubleClick);
            setState(i, kStateDoubleClick, "second tap");
            m_nTapCount[i] = 0;
            m_nReleaseFrames[i] = 0;
            m_bDownSent[i] = true;
            m_bTapPending[i] = false;
        } else {
            if (i == 0) {
                sendMouse(x, y, kCodePress);
                post(0, nWParam, kCodePress);
            } else {
                post(i, nWParam, kCodePress);
            }
            setState(i, kStatePressed, "first frame");
            m_bDownSent[i] = true;
            m_bTapPending[i] = true;
            if (m_nTapCount[i] == 1)
                m_prevPos[i] = m_tapPos[i] = pos;
            m_pressPos[i] = pos;
        }
    }

    if (m_nState[i] == kStatePressed && m_nTapCount[i] == 1) {
        if (pos != m_prevPos[i])
            ++m_nMoveCount[i];
        m_prevPos[i] = pos;
        m_bMoved[i] = m_nMoveCount[i] > kMaxStillFirstTapMoves;
    }

    if (distance(m_pressPos[i], pos) < kHoldRadiusPx && m_nContactFrames[i] > kHoldMinContactFrames &&
        m_nContactFrames[i] < kHoldMaxContactFrames) {
        if (m_nHoldFrames[i] == kHoldCheckFrames)
            m_pWindowCheck->check();
        if (m_nHoldFrames[i] > kHoldCheckFrames && m_nState[i] != kStateRightClick &&
            !m_pWindowCheck->result()) {
            if (i == 0) {
                mouseRecord(x, y, kMouseLeftUp);
                post(0, nWParam, kCodeRelease);
                sendMouse(x, y, kCodeRightClick);
                post(0, nWParam, kCodeRightClick);
            } else {
                post(i, nWParam, kCodeRelease);
                post(i, nWParam, kCodeRightClick);
            }
            m_nHoldFrames[i] = 0;
            m_nContactFrames[i] = 0;
            m_nTapCount[i] = 0;
            m_nReleaseFrames[i] = 0;
            m_bTapPending[i] = false;
            setState(i, kStateRightClick, "held");
        }
        ++m_nHoldFrames[i];
    } else {
        m_nHoldFrames[i] = 0;
    }

    if (i == 0) {
        sendMouse(x, y, kCodeMove);
        post(0, nWParam, kCodeMove);
    } else {
        post(i, nWParam, kCodeMove);
    }
    return true;
}

bool PointerOutput::release(int i)
{
    if (i < 0 || i >= kOutputPointCount)
        return false;
    m_nMoveCount[i] = 0;
    m_nContactFrames[i] = 0;
    m_nHoldFrames[i] = 0;
    m_smoothers[i].reset();

    if (m_bDownSent[i]) {
        const QPoint raw = m_rawPos[i];
        const std::uint32_t nWParam = packPoint(raw.x(), raw.y());
        if (i == 0) {
            sendMouse(raw.x(), raw.y(), kCodeMove);
            mouseRecord(raw.x(), raw.y(), kMouseLeftUp);
            post(0, nWParam, kCodeMove);
            post(0, nWParam, kCodeRelease);
        } else {
            post(i, nWParam, kCodeMove);
            post(i, nWParam, kCodeRelease);
        }
        m_bDownSent[i] = false;
    }
    if (m_bTapPending[i]) {
        if (++m_nReleaseFrames[i] > kTapPendingReleaseFrames) {
            m_nTapCount[i] = 0;
            m_bTapPending[i] = false;
            m_nReleaseFrames[i] = 0;
        }
    }
    if (m_nState[i] == kStateRightClick)
        m_pressPos[i] = QPoint(0, 0);
    setState(i, kStateUp, "lifted");
    return true;
}

int PointerOutput::touchState(int i) const
{
    return (i >= 0 && i < kOutputPointCount) ? m_nTouchState[i] : kTouchStateUp;
}

void PointerOutput::touchUpdate(const std::array<QPoint, kOutputPointCount>& points,
                                std::uint16_t nDownMask)
{
    if (!touchInjectionAvailable())
        return;
    for (int i = 0; i < kOutputPointCount; ++i) {
        TouchContact& c = m_contacts[i];
        if (nDownMask & (1u << i)) {
            m_smoothers[i].push(points[i].x(), points[i].y());
            const QPoint pos = m_smoothers[i].evaluate(m_dSmoothing);
            m_touchPos[i] = pos;
            c.nX = pos.x();
            c.nY = pos.y();
            if (m_nTouchState[i] == kTouchStateUp) {
                c.nFlags = kFlagsDown;
                m_nTouchState[i] = kTouchStateDown;
                qDebug().nospace() << "touch " << i << ": up -> contact -> down";
            } else {
                c.nFlags = kFlagsUpdate;
            }
        } else {
            c.nX = m_touchPos[i].x();
            c.nY = m_touchPos[i].y();
            if (m_nTouchState[i] == kTouchStateDown) {
                c.nFlags = kFlagsUp;
                m_nTouchState[i] = kTouchStateUp;
                m_smoothers[i].reset();
                qDebug().nospace() << "touch " << i << ": down -> lifted -> up";
            } else {
                c.nFlags = kFlagsHover;
            }
        }
    }
    if (nDownMask == 1 && !m_bMultiContactSent) {
        m_backends.pTouch->inject(m_contacts.data(), 1);
    } else {
        m_backends.pTouch->inject(m_contacts.data(), kOutputPointCount);
        m_bMultiContactSent = true;
    }
}

void PointerOutput::releaseAllTouches(bool /*bReset*/)
{
    if (!touchInjectionAvailable())
        return;
    std::uint32_t nLifted = 0;
    for (int i = 0; i < kOutputPointCount; ++i) {
        TouchContact& c = m_contacts[i];
        c.nX = m_touchPos[i].x();
        c.nY = m_touchPos[i].y();
        c.nFlags = kFlagsUp;
        if (m_nTouchState[i] != kTouchStateUp) {
            m_nTouchState[i] = kTouchStateUp;
            nLifted |= 1u << i;
        }
    }
    if (nLifted == 1 && !m_bMultiContactSent) {
        m_backends.pTouch->inject(m_contacts.data(), 1);
    } else {
        m_backends.pTouch->inject(m_contacts.data(), kOutputPointCount);
        m_bMultiContactSent = false;
        m_backends.pTouch->inject(m_contacts.data(), 1);
    }
    for (int i = 0; i < kOutputPointCount; ++i) {
        m_contacts[i].nX = 0;
        m_contacts[i].nY = 0;
        m_touchPos[i] = QPoint(0, 0);
        m_smoothers[i].reset();
    }
}

}  // namespace slate
