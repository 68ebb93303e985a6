/*
 * Starts a tray host for the tests and waits until it can take icons. A running process does not
 * prove that, so the code polls for an owner of the tray selection, opening a short X connection
 * each time. With no display it returns an empty process at once.
 */
#include "x11-test-env.h"

#include <QElapsedTimer>
#include <QThread>

#include <X11/Xlib.h>

namespace slate::test {

namespace {

bool trayOwned(const char* pDisplayName)
{
    Display* pDisplay = XOpenDisplay(pDisplayName);
    if (!pDisplay)
        return false;
    const Atom selection = XInternAtom(pDisplay, "_NET_SYSTEM_TRAY_S0", False);
    const bool bOwned = XGetSelectionOwner(pDisplay, selection) != 0;
    XCloseDisplay(pDisplay);
    return bOwned;
}

}  // namespace

ChildProcess startTrayHost()
{
    const std::string& strDisplay = x11Display();
    if (strDisplay.empty())
        return {};
    ChildProcess tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                       "--height", "24", "--SetDockType", "true"},
                      {"DISPLAY=" + strDisplay});
    QElapsedTimer timer;
    timer.start();
    while (tray.running() && !trayOwned(strDisplay.c_str()) && timer.elapsed() < 5000)
        QThread::msleep(20);
    // The loop also ends when trayer exits or 5 seconds pass, so ownership decides here.
    if (!trayOwned(strDisplay.c_str()))
        tray.stop();
    return tray;
}

}  // namespace slate::test
