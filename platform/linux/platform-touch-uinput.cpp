/*
 * Turns touch contacts into multi-touch frames for a virtual touch screen. setDesktop sets the
 * origin and has the device made for the desktop's size; inject then writes one frame per call,
 * and does nothing while no device exists. The stream remembers each slot between frames, because
 * a tracking id is sent only when a contact starts or ends. That memory must match the device, so
 * it is cleared when span reports a new one.
 */
#include "platform-touch-uinput.h"

#include <linux/input.h>

#include "platform-uinput-device.h"

namespace slate {

namespace {

constexpr char kUinputPath[] = "/dev/uinput";
// Tracking ids run 0..kMaxTrackingId and then start again.
constexpr int kMaxTrackingId = 0xFFFF;
constexpr std::uint16_t kTouchProduct = 0x5377;

}  // namespace

void UinputTouchStream::setOrigin(int nLeft, int nTop)
{
    m_nLeft = nLeft;
    m_nTop = nTop;
}

void UinputTouchStream::reset()
{
    // The next tracking id and the down counter are kept, so new contacts go on from the earlier
    // numbers.
    m_slots = {};
    m_bTouching = false;
}

bool UinputTouchStream::writeFrame(const TouchContact* pContacts, int nCount)
{
    InputEventWriter frame(m_nFd);
    for (int k = 0; k < nCount; ++k) {
        const TouchContact& c = pContacts[k];
        if (c.nId < 0 || c.nId >= kTouchContactCount)
            continue;
        // A contact's id serves directly as its slot number, which the range check above makes a
        // valid index.
        Slot& slot = m_slots[c.nId];
        const int nX = c.nX - m_nLeft;
        const int nY = c.nY - m_nTop;
        if (c.nFlags & kTouchFlagInContact) {
            frame.add(EV_ABS, ABS_MT_SLOT, c.nId);
            // A contact we never saw go down starts here as well.
            if (slot.nTrackingId < 0) {
                slot.nTrackingId = m_nNextTrackingId;
                // After 65535 comes 0; -1 is left free, since it marks an empty slot and ends a
                // contact.
                m_nNextTrackingId = m_nNextTrackingId == kMaxTrackingId ? 0 : m_nNextTrackingId + 1;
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
            slot.nTrackingId = -1;
        }
        // Hovering contacts are not reported: a touch screen has no range.
    }
    // The single-touch position follows the contact that has been down longest. If contact 0 went
    // down first and contact 1 second, lifting 0 moves ABS_X and ABS_Y to contact 1.
    const Slot* pOldest = nullptr;
    for (const Slot& slot : m_slots)
        if (slot.nTrackingId >= 0 && (!pOldest || slot.nDownOrder < pOldest->nDownOrder))
            pOldest = &slot;
    const bool bTouching = pOldest != nullptr;
    // Sent only on a change: a second finger landing sends no BTN_TOUCH, nor does lifting one of
    // two.
    if (bTouching != m_bTouching) {
        frame.add(EV_KEY, BTN_TOUCH, bTouching ? 1 : 0);
        m_bTouching = bTouching;
    }
    if (pOldest) {
        frame.add(EV_ABS, ABS_X, pOldest->nX);
        frame.add(EV_ABS, ABS_Y, pOldest->nY);
    }
    frame.report();
    return frame.write();
}

namespace {

class UinputTouchInjector final : public TouchInjector {
public:
    explicit UinputTouchInjector(const std::string& strPath) : m_device(strPath) {}

    // Only a created device takes contacts: an open node whose set-up was
    // refused is no touch screen.
    bool isAvailable() const override { return m_device.isCreated(); }
    std::string unavailableReason() const override { return m_device.unavailableReason(); }

    void setDesktop(int nLeft, int nTop, int nWidth, int nHeight) override
    {
        m_stream.setOrigin(nLeft, nTop);
        if (m_device.span(nWidth, nHeight, touchLayout))
            m_stream.reset();
    }

    void inject(const TouchContact* pContacts, int nCount) override
    {
        if (m_device.isCreated())
            m_stream.writeFrame(pContacts, nCount);
    }

private:
    static UinputDevice::Layout touchLayout(int nWidth, int nHeight)
    {
        return {kTouchDeviceName,
                kTouchProduct,
                {BTN_TOUCH},
                {{ABS_X, 0, nWidth - 1},
                 {ABS_Y, 0, nHeight - 1},
                 {ABS_MT_SLOT, 0, kTouchContactCount - 1},
                 {ABS_MT_TRACKING_ID, 0, kMaxTrackingId},
                 {ABS_MT_POSITION_X, 0, nWidth - 1},
                 {ABS_MT_POSITION_Y, 0, nHeight - 1}},
                /*bDirect=*/true};
    }

    UinputDevice m_device;
    // Keeps a copy of the descriptor, so m_device has to be declared first.
    UinputTouchStream m_stream{m_device.fd()};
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
