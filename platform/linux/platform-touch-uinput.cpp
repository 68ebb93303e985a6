/*
 * Creates a virtual touch screen through uinput and feeds it contact frames. The injector owns the
 * descriptor and the device's lifetime; the stream only borrows the descriptor and keeps the state
 * of each contact slot between frames. Opening the node does not make a device: the first
 * setDesktop with a positive size does, and inject drops its contacts until then. A change of size
 * destroys the device, clears the slots and creates another on the same descriptor.
 */
#include "platform-touch-uinput.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDebug>

namespace slate {

namespace {

constexpr char kUinputPath[] = "/dev/uinput";
// Tracking ids run 0..kMaxTrackingId and then start again.
constexpr int kMaxTrackingId = 0xFFFF;
// At most four contact records of four events each, plus the frame's tail.
constexpr int kMaxFrameEvents = kTouchContactCount * 4 + 4;
constexpr std::uint16_t kVirtualVendor = 0x1d6b;  // Linux Foundation
constexpr std::uint16_t kVirtualProduct = 0x5377;

// Collects a frame so that it goes out in a single write. The event times stay zero.
struct FrameBuffer {
    std::array<input_event, kMaxFrameEvents> events{};
    int nCount = 0;
    void add(std::uint16_t nType, std::uint16_t nCode, int nValue)
    {
        if (nCount < kMaxFrameEvents)
            events[nCount++] = input_event{{0, 0}, nType, nCode, nValue};
    }
};

}  // namespace

void UinputTouchStream::setOrigin(int nLeft, int nTop)
{
    m_nLeft = nLeft;
    m_nTop = nTop;
}

// The tracking id and down counters run on, so contacts after a reset still get fresh values.
void UinputTouchStream::reset()
{
    m_slots = {};
    m_bTouching = false;
}

bool UinputTouchStream::writeFrame(const TouchContact* pContacts, int nCount)
{
    FrameBuffer frame;
    for (int k = 0; k < nCount; ++k) {
        const TouchContact& c = pContacts[k];
        // The id indexes m_slots and is also the slot number sent to the kernel, so anything
        // outside the array is skipped.
        if (c.nId < 0 || c.nId >= kTouchContactCount)
            continue;
        Slot& slot = m_slots[c.nId];
        // With the desktop's left edge at -1920, a contact at -1900 becomes 20 on the device,
        // whose axes start at 0.
        const int nX = c.nX - m_nLeft;
        const int nY = c.nY - m_nTop;
        if (c.nFlags & kTouchFlagInContact) {
            frame.add(EV_ABS, ABS_MT_SLOT, c.nId);
            // A contact we never saw go down starts here as well.
            if (slot.nTrackingId < 0) {
                slot.nTrackingId = m_nNextTrackingId;
                // After 65535 comes 0. The value never goes negative, since -1 marks a free slot
                // and tells the kernel of a lift.
                m_nNextTrackingId = m_nNextTrackingId == kMaxTrackingId ? 0 : m_nNextTrackingId + 1;
                // Tracking ids wrap, so they can't tell which contact is older; this 64-bit count
                // can.
                slot.nDownOrder = ++m_nDownCounter;
                frame.add(EV_ABS, ABS_MT_TRACKING_ID, slot.nTrackingId);
            }
            frame.add(EV_ABS, ABS_MT_POSITION_X, nX);
            frame.add(EV_ABS, ABS_MT_POSITION_Y, nY);
            slot.nX = nX;
            slot.nY = nY;
        } else if ((c.nFlags & kTouchFlagUp) && slot.nTrackingId >= 0) {
            frame.add(EV_ABS, ABS_MT_SLOT, c.nId);
            frame.add(EV_ABS, ABS_MT_TRACKING_ID, -1);
            // A second up for the same contact now fails the test above and sends nothing.
            slot.nTrackingId = -1;
        }
        // Hovering contacts are not reported: a touch screen has no range.
    }
    // Programs that know only single touch follow the oldest contact. If contacts with orders 1
    // and 2 are down and 1 lifts, the position moves to 2 and BTN_TOUCH stays pressed.
    const Slot* pOldest = nullptr;
    for (const Slot& slot : m_slots)
        if (slot.nTrackingId >= 0 && (!pOldest || slot.nDownOrder < pOldest->nDownOrder))
            pOldest = &slot;
    const bool bTouching = pOldest != nullptr;
    if (bTouching != m_bTouching) {
        frame.add(EV_KEY, BTN_TOUCH, bTouching ? 1 : 0);
        m_bTouching = bTouching;
    }
    if (pOldest) {
        frame.add(EV_ABS, ABS_X, pOldest->nX);
        frame.add(EV_ABS, ABS_Y, pOldest->nY);
    }
    // The kernel treats the events up to this one as a single frame, so it has to come last.
    frame.add(EV_SYN, SYN_REPORT, 0);
    const auto nBytes = static_cast<ssize_t>(sizeof(input_event) * frame.nCount);
    ssize_t nWritten = 0;
    do {
        nWritten = ::write(m_nFd, frame.events.data(), nBytes);
    } while (nWritten < 0 && errno == EINTR);
    // A short write counts as a failure too; only an interrupted call is repeated.
    return nWritten == nBytes;
}

namespace {

class UinputTouchInjector final : public TouchInjector {
public:
    explicit UinputTouchInjector(const std::string& strPath)
    {
        m_nFd = ::open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_nFd < 0)
            m_strReason = strPath + ": " + std::strerror(errno);
        // The member starts with descriptor -1 and gets the real one only now, after the open.
        m_stream = UinputTouchStream(m_nFd);
    }

    ~UinputTouchInjector() override
    {
        if (m_nFd < 0)
            return;
        if (m_bCreated)
            ::ioctl(m_nFd, UI_DEV_DESTROY);
        ::close(m_nFd);
    }

    bool isAvailable() const override { return m_nFd >= 0; }
    std::string unavailableReason() const override { return m_strReason; }

    void setDesktop(int nLeft, int nTop, int nWidth, int nHeight) override
    {
        if (m_nFd < 0 || nWidth <= 0 || nHeight <= 0)
            return;
        // Set before the size check: a desktop that moves but keeps its size needs only the new
        // origin, and its contacts stay down.
        m_stream.setOrigin(nLeft, nTop);
        if (m_bCreated && nWidth == m_nWidth && nHeight == m_nHeight)
            return;
        // A device's axis ranges are fixed at creation: a new desktop size
        // needs a new device.
        if (m_bCreated) {
            ::ioctl(m_nFd, UI_DEV_DESTROY);
            m_bCreated = false;
        }
        m_stream.reset();
        m_nWidth = nWidth;
        m_nHeight = nHeight;
        // After a failure m_bCreated stays false, so a later call with the same size tries again.
        m_bCreated = createDevice();
        if (!m_bCreated)
            qWarning().noquote() << "touch: cannot create the uinput device:" << std::strerror(errno);
    }

    void inject(const TouchContact* pContacts, int nCount) override
    {
        if (m_bCreated)
            m_stream.writeFrame(pContacts, nCount);
    }

private:
    bool setAxis(std::uint16_t nCode, int nMin, int nMax)
    {
        uinput_abs_setup axis{};
        axis.code = nCode;
        axis.absinfo.minimum = nMin;
        // The maximum is inclusive, hence width - 1 from the callers: 1920 pixels give 0 to 1919.
        axis.absinfo.maximum = nMax;
        return ::ioctl(m_nFd, UI_SET_ABSBIT, nCode) == 0 && ::ioctl(m_nFd, UI_ABS_SETUP, &axis) == 0;
    }

    bool createDevice()
    {
        // Event types, keys and axes must all be declared before UI_DEV_CREATE. INPUT_PROP_DIRECT
        // marks a screen rather than a touchpad. The chain stops at the first call that fails.
        const bool bBits = ::ioctl(m_nFd, UI_SET_EVBIT, EV_SYN) == 0 &&
                           ::ioctl(m_nFd, UI_SET_EVBIT, EV_KEY) == 0 &&
                           ::ioctl(m_nFd, UI_SET_EVBIT, EV_ABS) == 0 &&
                           ::ioctl(m_nFd, UI_SET_KEYBIT, BTN_TOUCH) == 0 &&
                           ::ioctl(m_nFd, UI_SET_PROPBIT, INPUT_PROP_DIRECT) == 0;
        const bool bAxes = bBits && setAxis(ABS_X, 0, m_nWidth - 1) &&
                           setAxis(ABS_Y, 0, m_nHeight - 1) &&
                           setAxis(ABS_MT_SLOT, 0, kTouchContactCount - 1) &&
                           setAxis(ABS_MT_TRACKING_ID, 0, kMaxTrackingId) &&
                           setAxis(ABS_MT_POSITION_X, 0, m_nWidth - 1) &&
                           setAxis(ABS_MT_POSITION_Y, 0, m_nHeight - 1);
        if (!bAxes)
            return false;
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        setup.id.vendor = kVirtualVendor;
        setup.id.product = kVirtualProduct;
        // setup is zeroed and the copy stops one byte short, so the name stays terminated.
        std::strncpy(setup.name, kTouchDeviceName, UINPUT_MAX_NAME_SIZE - 1);
        return ::ioctl(m_nFd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(m_nFd, UI_DEV_CREATE) == 0;
    }

    int m_nFd = -1;
    std::string m_strReason;
    bool m_bCreated = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    UinputTouchStream m_stream{-1};
};

}  // namespace

std::unique_ptr<TouchInjector> makeUinputTouchInjector(const std::string& strPath)
{
    return std::make_unique<UinputTouchInjector>(strPath);
}

std::unique_ptr<TouchInjector> makeTouchInjector()
{
    return makeUinputTouchInjector(kUinputPath);
}

}  // namespace slate
