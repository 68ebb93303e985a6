#pragma once
// Suspend and resume of the machine.

#include <memory>

#include <QObject>

class QDBusConnection;

namespace slate {

class PowerWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void suspending();
    void resumed();
};

// The login manager on the system bus. Without a bus or without the service
// the watch stays silent and says so once in the log.
std::unique_ptr<PowerWatch> makePowerWatch(QObject* pParent = nullptr);
// Same, on a given bus (tests run a private one).
std::unique_ptr<PowerWatch> makePowerWatchOn(const QDBusConnection& bus, QObject* pParent = nullptr);

}  // namespace slate
