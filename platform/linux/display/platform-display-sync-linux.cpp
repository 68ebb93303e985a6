#include "platform-display-sync.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace slate {

void syncDisplay()
{
    // Qt's own connection: the requests of its backing-store flush went out
    // on it, so one round trip covers them.
    const auto* pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (Display* pDisplay = pX11 ? pX11->display() : nullptr)
        XSync(pDisplay, False);
}

}  // namespace slate
