/*
 * Turns mouse records into kernel input events on a virtual absolute pointer. The device exists
 * only once setDesktop has succeeded in creating it; until then send and flush drop their work.
 * send only queues events, shifted to the desktop's origin, and flush writes the queue to the
 * descriptor in one call.
 */
#include "platform-pointer-uinput.h"

#include <linux/input.h>

namespace slate {

namespace {

constexpr char kUinputPath[] = "/dev/uinput";
constexpr std::uint16_t kPointerProduct = 0x5378;

}  // namespace

void UinputPointerStream::setOrigin(int nLeft, int nTop)
{
    m_nLeft = nLeft;
    m_nTop = nTop;
}

void UinputPointerStream::send(int nX, int nY, std::uint32_t nFlags)
{
    struct Change {
        MouseFlag eFlag;
        std::uint16_t nButton;
        int nValue;
    };
    static constexpr Change kChanges[] = {
        {kMouseLeftDown, BTN_LEFT, 1},
        {kMouseLeftUp, BTN_LEFT, 0},
        {kMouseRightDown, BTN_RIGHT, 1},
        {kMouseRightUp, BTN_RIGHT, 0},
    };
    // True while position events wait for a closing report. A record with move, left down and left
    // up queues X, Y, button 1, report, then button 0, report; a bare move gets its report after
    // the loop.
    bool bOpen = false;
    if (nFlags & kMouseMove) {
        m_writer.add(EV_ABS, ABS_X, nX - m_nLeft);
        m_writer.add(EV_ABS, ABS_Y, nY - m_nTop);
        bOpen = true;
    }
    for (const Change& c : kChanges) {
        if (!(nFlags & c.eFlag))
            continue;
        m_writer.add(EV_KEY, c.nButton, c.nValue);
        m_writer.report();
        bOpen = false;
    }
    if (bOpen)
        m_writer.report();
}

namespace {

class UinputPointer final : public MouseInput {
public:
    explicit UinputPointer(const std::string& strPath) : m_device(strPath) {}

    bool isAvailable() const override { return m_device.isCreated(); }
    std::string unavailableReason() const override { return m_device.unavailableReason(); }

    void setDesktop(int nLeft, int nTop, int nWidth, int nHeight) override
    {
        // Set apart from the size, because span does nothing when the desktop moved without
        // changing size.
        m_stream.setOrigin(nLeft, nTop);
        m_device.span(nWidth, nHeight, pointerLayout);
    }

    void send(int nX, int nY, std::uint32_t nFlags) override
    {
        if (m_device.isCreated())
            m_stream.send(nX, nY, nFlags);
    }

    void flush() override
    {
        if (m_device.isCreated())
            m_stream.flush();
    }

private:
    // No INPUT_PROP_DIRECT: an absolute pointer, not a touch screen, so the
    // desktop moves its cursor to the position.
    static UinputDevice::Layout pointerLayout(int nWidth, int nHeight)
    {
        return {kPointerDeviceName,
                kPointerProduct,
                {BTN_LEFT, BTN_RIGHT},
                {{ABS_X, 0, nWidth - 1}, {ABS_Y, 0, nHeight - 1}},
                /*bDirect=*/false};
    }

    UinputDevice m_device;
    // Declared after m_device, whose descriptor it copies at construction; re-creating the device
    // keeps that descriptor.
    UinputPointerStream m_stream{m_device.fd()};
};

}  // namespace

std::unique_ptr<MouseInput> makeUinputPointer(const std::string& strPath)
{
    return std::make_unique<UinputPointer>(strPath);
}

std::unique_ptr<MouseInput> makePointerDevice()
{
    return makeUinputPointer(kUinputPath);
}

}  // namespace slate
