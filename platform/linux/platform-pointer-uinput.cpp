#include "platform-pointer-uinput.h"

#include <linux/input.h>

#include <QDebug>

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
    std::string unavailableReason() const override
    {
        if (!m_device.failure().empty())
            return m_device.failure();
        return m_device.isOpen() ? "no desktop to span yet" : "not opened";
    }

    void setDesktop(int nLeft, int nTop, int nWidth, int nHeight) override
    {
        if (!m_device.isOpen() || nWidth <= 0 || nHeight <= 0)
            return;
        m_stream.setOrigin(nLeft, nTop);
        if (m_device.isCreated() && nWidth == m_nWidth && nHeight == m_nHeight)
            return;
        m_nWidth = nWidth;
        m_nHeight = nHeight;
        // No INPUT_PROP_DIRECT: an absolute pointer, not a touch screen,
        // so the desktop moves the cursor to the position.
        const UinputDevice::Layout layout{kPointerDeviceName,
                                          kPointerProduct,
                                          {BTN_LEFT, BTN_RIGHT},
                                          {{ABS_X, 0, nWidth - 1}, {ABS_Y, 0, nHeight - 1}},
                                          /*bDirect=*/false};
        if (!m_device.create(layout))
            qWarning().noquote() << "pointer: cannot create the uinput device:"
                                 << QString::fromStdString(m_device.failure());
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
    UinputDevice m_device;
    int m_nWidth = 0;
    int m_nHeight = 0;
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
