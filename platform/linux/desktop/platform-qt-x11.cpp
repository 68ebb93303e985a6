/*
 * Fetches Qt's X display and xcb connection anew on each call; the root window and the message
 * atom are derived from them.
 */
#include <QGuiApplication>

#include "platform-window-messages.h"

// Xlib last: its macros clash with Qt's headers.
#include "platform-qt-x11.h"

namespace slate::qtx11 {

namespace {

QNativeInterface::QX11Application* x11App()
{
    // Null before the QGuiApplication exists and on platforms other than X11.
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

}  // namespace

Display* display()
{
    auto* pApp = x11App();
    return pApp ? pApp->display() : nullptr;
}

xcb_connection_t* connection()
{
    auto* pApp = x11App();
    return pApp ? pApp->connection() : nullptr;
}

xcb_window_t rootWindow()
{
    Display* pDisplay = display();
    return pDisplay ? static_cast<xcb_window_t>(DefaultRootWindow(pDisplay)) : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_atom_t messageAtom()
{
    // Only a successful result is kept, so a call made too early or a failed request is tried
    // again next time.
    static xcb_atom_t s_atom = XCB_ATOM_NONE;
    if (s_atom != XCB_ATOM_NONE)
        return s_atom;
    xcb_connection_t* pConnection = connection();
    if (!pConnection)
        return XCB_ATOM_NONE;
    // The 0 creates the atom if it does not exist yet; the length leaves out the terminating null.
    const auto cookie = xcb_intern_atom(pConnection, 0, sizeof(kMessageAtomName) - 1, kMessageAtomName);
    if (auto* pReply = xcb_intern_atom_reply(pConnection, cookie, nullptr)) {
        s_atom = pReply->atom;
        free(pReply);
    }
    return s_atom;
}

}  // namespace slate::qtx11
