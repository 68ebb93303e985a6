/*
 * Opens a uinput node, makes a virtual input device on it and writes event frames. The constructor
 * only opens; span makes the device once a size is known and again when it changes, through
 * create, on the same descriptor. A failed open or set-up is kept in m_strFailure, which
 * unavailableReason reports. InputEventWriter is handed a descriptor that it neither opens nor
 * closes.
 */
#include "platform-uinput-device.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDebug>

namespace slate {

namespace {

constexpr std::uint16_t kVirtualVendor = 0x1d6b;  // Linux Foundation

}  // namespace

void InputEventWriter::add(std::uint16_t nType, std::uint16_t nCode, int nValue)
{
    m_events.push_back(input_event{{0, 0}, nType, nCode, nValue});
}

void InputEventWriter::report()
{
    add(EV_SYN, SYN_REPORT, 0);
}

bool InputEventWriter::write()
{
    if (m_events.empty())
        return true;
    const auto nBytes = static_cast<ssize_t>(sizeof(input_event) * m_events.size());
    ssize_t nWritten = 0;
    do {
        // One call takes the whole queue. EINTR means nothing was written, so repeating sends no
        // event twice.
        nWritten = ::write(m_nFd, m_events.data(), nBytes);
    } while (nWritten < 0 && errno == EINTR);
    m_events.clear();
    // A short write counts as failure too; the rest of the frame is not sent again.
    return nWritten == nBytes;
}

UinputDevice::UinputDevice(const std::string& strPath) : m_strPath(strPath)
{
    m_nFd = ::open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_nFd < 0)
        m_strFailure = strPath + ": " + std::strerror(errno);
}

UinputDevice::~UinputDevice()
{
    destroy();
    if (m_nFd >= 0)
        ::close(m_nFd);
}

void UinputDevice::destroy()
{
    if (m_bCreated)
        ::ioctl(m_nFd, UI_DEV_DESTROY);
    m_bCreated = false;
}

bool UinputDevice::create(const Layout& layout)
{
    if (m_nFd < 0)
        return false;
    // The node carries one device at a time, so the old one goes first.
    destroy();
    const char* pStep = nullptr;
    auto call = [&](const char* pName, unsigned long nRequest, auto arg) {
        // After the first failure the remaining steps are skipped, so errno and pStep both still
        // describe that step at the end.
        if (pStep)
            return;
        if (::ioctl(m_nFd, nRequest, arg) != 0)
            pStep = pName;
    };
    call("UI_SET_EVBIT", UI_SET_EVBIT, EV_SYN);
    call("UI_SET_EVBIT", UI_SET_EVBIT, EV_KEY);
    call("UI_SET_EVBIT", UI_SET_EVBIT, EV_ABS);
    for (const std::uint16_t nKey : layout.keys)
        call("UI_SET_KEYBIT", UI_SET_KEYBIT, nKey);
    if (layout.bDirect)
        call("UI_SET_PROPBIT", UI_SET_PROPBIT, INPUT_PROP_DIRECT);
    for (const Axis& a : layout.axes) {
        uinput_abs_setup axis{};
        axis.code = a.nCode;
        axis.absinfo.minimum = a.nMin;
        axis.absinfo.maximum = a.nMax;
        call("UI_SET_ABSBIT", UI_SET_ABSBIT, a.nCode);
        call("UI_ABS_SETUP", UI_ABS_SETUP, &axis);
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = kVirtualVendor;
    setup.id.product = layout.nProduct;
    // setup starts zeroed and the name's last byte is not written, so a long name is cut but stays
    // terminated.
    std::strncpy(setup.name, layout.pName, UINPUT_MAX_NAME_SIZE - 1);
    call("UI_DEV_SETUP", UI_DEV_SETUP, &setup);
    call("UI_DEV_CREATE", UI_DEV_CREATE, 0);
    if (pStep) {
        m_strFailure = m_strPath + ": " + pStep + ": " + std::strerror(errno);
        return false;
    }
    m_strFailure.clear();
    m_bCreated = true;
    return true;
}

bool UinputDevice::span(int nWidth, int nHeight, const std::function<Layout(int, int)>& makeLayout)
{
    if (m_nFd < 0 || nWidth <= 0 || nHeight <= 0)
        return false;
    // A failed create leaves m_bCreated false, so the next call with the same size tries again.
    // Going from 1920x1080 to 1920x1200 makes a new device.
    if (m_bCreated && nWidth == m_nWidth && nHeight == m_nHeight)
        return false;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    const Layout layout = makeLayout(nWidth, nHeight);
    if (!create(layout))
        qWarning().noquote() << "uinput: cannot create" << layout.pName << "-"
                             << QString::fromStdString(m_strFailure);
    return true;
}

std::string UinputDevice::unavailableReason() const
{
    if (!m_strFailure.empty())
        return m_strFailure;
    return m_nFd >= 0 ? "no desktop to span yet" : "not opened";
}

}  // namespace slate
