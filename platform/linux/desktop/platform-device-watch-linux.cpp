#include <algorithm>

#include <libudev.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include "platform-device-watch.h"

namespace slate {

namespace {

// The camera module's USB bridge (FTDI FT232H). PRODUCT reads
// "vendor/product/release" in hex without leading zeros, on add and remove.
constexpr char kBridgeProductPrefix[] = "403/6014/";

class UdevDeviceWatch final : public DeviceWatch {
public:
    UdevDeviceWatch(std::function<int()> fnCount, int nPollIntervalMs, QObject* pParent)
        : DeviceWatch(pParent), m_fnCount(std::move(fnCount)), m_nIntervalMs(nPollIntervalMs)
    {
        openMonitor();
        m_nLastCount = m_fnCount();
        m_nMostSeen = m_nLastCount;
        m_poll.setInterval(nPollIntervalMs);
        connect(&m_poll, &QTimer::timeout, this, &UdevDeviceWatch::pollCount);
        m_poll.start();
        m_sincePoll.start();
    }

    ~UdevDeviceWatch() override
    {
        delete m_pNotifier;
        if (m_pMonitor)
            udev_monitor_unref(m_pMonitor);
        if (m_pUdev)
            udev_unref(m_pUdev);
    }

private:
    void openMonitor()
    {
        m_pUdev = udev_new();
        if (m_pUdev)
            m_pMonitor = udev_monitor_new_from_netlink(m_pUdev, "udev");
        if (m_pMonitor && udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, "usb", "usb_device") >= 0 &&
            udev_monitor_enable_receiving(m_pMonitor) >= 0) {
            m_pNotifier = new QSocketNotifier(udev_monitor_get_fd(m_pMonitor), QSocketNotifier::Read);
            connect(m_pNotifier, &QSocketNotifier::activated, this, &UdevDeviceWatch::readMonitor);
            return;
        }
        // Containers have no udev; the count poll is then the only source.
        qInfo() << "device watch: no udev events, polling the module count only";
    }

    void readMonitor()
    {
        udev_device* pDevice = udev_monitor_receive_device(m_pMonitor);
        if (!pDevice)
            return;
        const char* pAction = udev_device_get_action(pDevice);
        const char* pProduct = udev_device_get_property_value(pDevice, "PRODUCT");
        const bool bOurs = pProduct && QByteArray(pProduct).startsWith(kBridgeProductPrefix);
        const bool bPlug = pAction && (qstrcmp(pAction, "add") == 0 || qstrcmp(pAction, "remove") == 0);
        udev_device_unref(pDevice);
        if (bOurs && bPlug)
            emit devicesChanged();
    }

    void pollCount()
    {
        // Held up well past its interval (the event loop was busy), the poll
        // may have missed an unplug and plug that left the count as it was.
        const bool bLate = m_sincePoll.restart() > m_poll.interval() + kLateSlackMs;
        const int nCount = m_fnCount();
        if (nCount < 0 || (nCount == m_nLastCount && !bLate))
            return;
        m_nLastCount = nCount;
        // While a module is missing, its return is what the user waits for.
        m_nMostSeen = std::max(m_nMostSeen, nCount);
        m_poll.setInterval(nCount < m_nMostSeen ? m_nIntervalMs / kMissingSpeedUp : m_nIntervalMs);
        emit devicesChanged();
    }

    static constexpr int kLateSlackMs = 500;
    static constexpr int kMissingSpeedUp = 4;

    std::function<int()> m_fnCount;
    const int m_nIntervalMs;
    int m_nLastCount = -1;
    int m_nMostSeen = -1;
    QTimer m_poll;
    QElapsedTimer m_sincePoll;
    udev* m_pUdev = nullptr;
    udev_monitor* m_pMonitor = nullptr;
    QSocketNotifier* m_pNotifier = nullptr;
};

}  // namespace

std::unique_ptr<DeviceWatch> makeDeviceWatch(std::function<int()> fnCountModules, int nPollIntervalMs,
                                             QObject* pParent)
{
    return std::make_unique<UdevDeviceWatch>(std::move(fnCountModules), nPollIntervalMs, pParent);
}

}  // namespace slate
