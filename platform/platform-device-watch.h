#pragma once
// Arrival and removal of camera modules. The system's device events come
// where it has them; a poll of the module count covers the rest (containers,
// the virtual projector). While fewer modules are listed than were seen,
// the poll runs four times as often, so a module plugged back is soon back.

#include <functional>
#include <memory>

#include <QObject>

namespace slate {

inline constexpr int kModulePollIntervalMs = 1000;

class DeviceWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Something was plugged or unplugged; may come twice for one change.
    void devicesChanged();
};

// fnCountModules returns the number of modules the driver lists, or a
// negative number when it cannot tell (the poll then stays quiet).
std::unique_ptr<DeviceWatch> makeDeviceWatch(std::function<int()> fnCountModules,
                                             int nPollIntervalMs = kModulePollIntervalMs,
                                             QObject* pParent = nullptr);

}  // namespace slate
