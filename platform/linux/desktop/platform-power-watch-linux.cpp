/*
 * Turns logind's PrepareForSleep signal on D-Bus into suspending() and resumed(). The bus is a
 * parameter of makePowerWatchOn(), and makePowerWatch() passes the system bus. Without a connected
 * bus the caller still gets a valid object, which then emits nothing.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

#include "platform-power-watch.h"

namespace slate {

namespace {

constexpr char kLogindService[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

// Q_OBJECT in a .cpp file needs the moc include at the end.
class LogindPowerWatch final : public PowerWatch {
    Q_OBJECT
public:
    LogindPowerWatch(const QDBusConnection& bus, QObject* pParent) : PowerWatch(pParent), m_bus(bus)
    {
        if (!m_bus.isConnected()) {
            qInfo() << "power watch: no system bus, suspend and resume go unnoticed";
            return;
        }
        if (m_bus.interface() && !m_bus.interface()->isServiceRegistered(kLogindService))
            qInfo() << "power watch: logind is not running, suspend and resume go unnoticed";
        // Connected either way: the service may still come up.
        m_bus.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", this,
                      SLOT(prepareForSleep(bool)));
    }

private slots:
    // Connected by its signature as text: a changed name or parameter still compiles but no longer
    // connects. The signal carries true before the sleep and false after waking.
    void prepareForSleep(bool bSuspending)
    {
        if (bSuspending)
            emit suspending();
        else
            emit resumed();
    }

private:
    QDBusConnection m_bus;
};

}  // namespace

std::unique_ptr<PowerWatch> makePowerWatchOn(const QDBusConnection& bus, QObject* pParent)
{
    return std::make_unique<LogindPowerWatch>(bus, pParent);
}

std::unique_ptr<PowerWatch> makePowerWatch(QObject* pParent)
{
    return makePowerWatchOn(QDBusConnection::systemBus(), pParent);
}

}  // namespace slate

#include "platform-power-watch-linux.moc"
