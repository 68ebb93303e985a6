/*
 * Posts small messages to X windows as client messages, tells whether a window is viewable, and
 * finds a top-level window by its class. The search asks the window manager's client list first
 * and walks the window tree only when that yields nothing. All requests share one connection, so a
 * window that vanishes midway gives a miss or a recorded error instead of ending the process.
 */
#include "platform-window-messages.h"

#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform-x11-connection.h"

namespace slate {

namespace {

// Either half of WM_CLASS may match, the class or the instance name; the comparison is exact,
// including case.
bool hasClass(::Display* d, Window w, const char* pClassName)
{
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    const bool bMatch = (hint.res_class && std::strcmp(hint.res_class, pClassName) == 0) ||
                        (hint.res_name && std::strcmp(hint.res_name, pClassName) == 0);
    // Xlib allocates the two strings separately, so each needs its own XFree.
    if (hint.res_class)
        XFree(hint.res_class);
    if (hint.res_name)
        XFree(hint.res_name);
    return bMatch;
}

// The list's order settles duplicates: childWindows lists bottom first, so the lowest of several
// matching siblings wins.
WindowHandle firstOfClass(::Display* d, const std::vector<unsigned long>& windows,
                          const char* pClassName)
{
    for (const unsigned long w : windows)
        if (hasClass(d, w, pClassName))
            return w;
    return kNoWindow;
}

class X11Messenger final : public WindowMessenger {
public:
    explicit X11Messenger(const std::string& strDisplay) : m_x(strDisplay)
    {
        // False creates the atom if need be, so this side and a receiver that interns the same
        // name get the same number, whichever starts first.
        if (m_x)
            m_message = XInternAtom(m_x.display(), kMessageAtomName, False);
    }

    bool isAvailable() const override { return bool(m_x); }

    bool postMessage(WindowHandle hWnd, std::uint32_t nMessage, std::uint32_t nWParam,
                     std::int32_t nLParam) override
    {
        if (!m_x || hWnd == kNoWindow)
            return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = hWnd;
        event.xclient.message_type = m_message;
        event.xclient.format = 32;
        // Format-32 items travel as 32 bits whatever the width of long.
        event.xclient.data.l[0] = static_cast<long>(nMessage);
        event.xclient.data.l[1] = static_cast<long>(nWParam);
        event.xclient.data.l[2] = static_cast<long>(nLParam);
        // With no event mask the event goes to the client that created the window.
        const Status nStatus = XSendEvent(m_x.display(), hWnd, False, NoEventMask, &event);
        XFlush(m_x.display());
        // A nonzero status means only that the request was formed. The flush doesn't wait for the
        // server, so a window already gone still gives true here.
        return nStatus != 0;
    }

    bool isWindowVisible(WindowHandle hWnd) override
    {
        if (!m_x || hWnd == kNoWindow)
            return false;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_x.display(), hWnd, &attributes))
            return false;
        // Viewable: mapped, and so is every ancestor.
        return attributes.map_state == IsViewable;
    }

    WindowHandle findTopLevelWindow(const char* pClassName) override
    {
        if (!m_x || !pClassName)
            return kNoWindow;
        ::Display* d = m_x.display();
        const Window root = DefaultRootWindow(d);
        // A miss in the list isn't final; the tree walk below still runs.
        if (const WindowHandle hFound = findInClientList(root, pClassName))
            return hFound;
        // No EWMH window manager: the top-level windows are the root's
        // children, or, under a reparenting manager, their children.
        const std::vector<unsigned long> topLevel = childWindows(d, root);
        WindowHandle hFound = firstOfClass(d, topLevel, pClassName);
        // One level deeper, sibling by sibling, up to the first match.
        for (std::size_t i = 0; i < topLevel.size() && !hFound; ++i)
            hFound = firstOfClass(d, childWindows(d, topLevel[i]), pClassName);
        m_x.sync();
        return hFound;
    }

private:
    WindowHandle findInClientList(Window root, const char* pClassName)
    {
        ::Display* d = m_x.display();
        // True means look up only: if nobody has created the atom, no window manager can have set
        // the list.
        const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", True);
        if (clientList == None)
            return kNoWindow;
        Atom type = None;
        int nFormat = 0;
        unsigned long nItems = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        // The limit counts 32-bit units, so it is 4096 window ids.
        constexpr long kMaxClients = 4096;
        if (XGetWindowProperty(d, root, clientList, 0, kMaxClients, False, XA_WINDOW, &type,
                               &nFormat, &nItems, &nAfter, &pData) != Success)
            return kNoWindow;
        WindowHandle hFound = kNoWindow;
        // A missing property leaves the type None, so pData isn't read.
        if (type == XA_WINDOW && nFormat == 32) {
            // Xlib hands format-32 items over as longs.
            const auto* pWindows = reinterpret_cast<const unsigned long*>(pData);
            hFound = firstOfClass(d, std::vector<unsigned long>(pWindows, pWindows + nItems),
                                  pClassName);
        }
        if (pData)
            XFree(pData);
        m_x.sync();
        return hFound;
    }

    X11Connection m_x;
    Atom m_message = None;
};

}  // namespace

std::unique_ptr<WindowMessenger> makeWindowMessenger(const std::string& strDisplay)
{
    return std::make_unique<X11Messenger>(strDisplay);
}

}  // namespace slate
