// A stand-in for logind on the test's private system bus: takes logind's
// name, sends PrepareForSleep(true) for "suspend" or (false) for "resume",
// and leaves.

#include <cstring>
#include <iostream>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 || (std::strcmp(argv[1], "suspend") != 0 && std::strcmp(argv[1], "resume") != 0)) {
        std::cerr << "usage: slate-e2e-logind suspend|resume\n";
        return 2;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    // The name of the previous run is free once the bus has seen it go.
    bool bOwned = false;
    for (int i = 0; bus.isConnected() && !bOwned && i < 100; ++i) {
        bOwned = bus.registerService(QStringLiteral("org.freedesktop.login1"));
        if (!bOwned)
            QThread::msleep(20);
    }
    if (!bOwned) {
        std::cerr << "slate-e2e-logind: no system bus, or logind's name is taken\n";
        return 1;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << (std::strcmp(argv[1], "suspend") == 0);
    if (!bus.send(signal))
        return 1;
    // A round trip to the bus: the signal has left once it answers.
    bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return 0;
}
