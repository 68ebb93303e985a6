/*
 * Exchanges small messages between programs on the same X server. X11Messenger finds a top-level
 * window by its class and posts a client message with three 32-bit values to it. On the other side
 * X11MessageReceiver owns a native event filter that picks such messages out of Qt's event stream
 * and passes the values on. Both sides recognise a message by the atom from x11::messageAtom().
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>

#include "platform-window-messages.h"
#include "platform-x11-connection.h"

namespace slate {

namespace {

// Replies and errors from xcb are malloc'd and belong to the caller; this frees them with free()
// on every return path.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

bool classMatches(xcb_connection_t* pConnection, xcb_window_t window, const char* pClass)
{
    // The length counts 32-bit units, so 256 reads up to 1024 bytes.
    const auto cookie = xcb_get_property(pConnection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(pConnection, cookie, nullptr), &std::free);
    // The format is 0 when the window has no such property.
    if (!reply || reply->format != 8)
        return false;
    // WM_CLASS holds "instance\0class\0".
    const char* pValue = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int nLength = xcb_get_property_value_length(reply.get());
    // Steps from one null-terminated part to the next: in "abc\0Abc\0" the parts start at 0 and 4.
    // Whole parts are compared, so "Abc" does not match "Abcd". strnlen keeps to the value's
    // length, because a client may leave out the last null.
    for (int nStart = 0; nStart < nLength;) {
        const int nEnd = static_cast<int>(strnlen(pValue + nStart, nLength - nStart)) + nStart;
        if (std::strlen(pClass) == std::size_t(nEnd - nStart) && std::memcmp(pValue + nStart, pClass, nEnd - nStart) == 0)
            return true;
        nStart = nEnd + 1;
    }
    return false;
}

std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* pConnection, xcb_window_t root)
{
    std::vector<xcb_window_t> windows;
    const char kClientList[] = "_NET_CLIENT_LIST";
    // The 1 asks only for an existing atom; if nobody has created it, no window manager has set
    // the list.
    const auto atomCookie = xcb_intern_atom(pConnection, 1, sizeof(kClientList) - 1, kClientList);
    XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(pConnection, atomCookie, nullptr), &std::free);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        const auto cookie = xcb_get_property(pConnection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 4096);
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(pConnection, cookie, nullptr), &std::free);
        if (reply && reply->format == 32) {
            auto* pIds = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            // The value length is in bytes and an id takes four: 12 bytes are 3 windows.
            windows.assign(pIds, pIds + xcb_get_property_value_length(reply.get()) / 4);
        }
    }
    // An empty or unreadable list also falls through to the window tree.
    if (!windows.empty())
        return windows;
    // No window manager: the root's children are the top-level windows.
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(pConnection, xcb_query_tree(pConnection, root), nullptr), &std::free);
    if (tree) {
        auto* pChildren = xcb_query_tree_children(tree.get());
        windows.assign(pChildren, pChildren + xcb_query_tree_children_length(tree.get()));
    }
    return windows;
}

class X11Messenger final : public WindowMessenger {
public:
    // Returns the first match in list order, or 0 if there is none.
    WindowId findWindowByClass(const char* pClass) override
    {
        xcb_connection_t* pConnection = x11::connection();
        if (!pConnection)
            return 0;
        for (xcb_window_t window : topLevelWindows(pConnection, x11::rootWindow())) {
            if (classMatches(pConnection, window, pClass))
                return window;
        }
        return 0;
    }

    bool post(WindowId target, std::uint32_t nMessage, long wParam, long lParam) override
    {
        xcb_connection_t* pConnection = x11::connection();
        if (!pConnection || target == 0)
            return false;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(target);
        event.type = x11::messageAtom();
        event.data.data32[0] = nMessage;
        // Only the low 32 bits travel: -1 is sent as 0xFFFFFFFF, and the receiver below reports it
        // as 4294967295.
        event.data.data32[1] = static_cast<std::uint32_t>(wParam);
        event.data.data32[2] = static_cast<std::uint32_t>(lParam);
        // With an empty event mask the server delivers to the client that created the window,
        // whatever events that client has selected.
        const auto cookie = xcb_send_event_checked(pConnection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                                   reinterpret_cast<const char*>(&event));
        XcbReply<xcb_generic_error_t> error(xcb_request_check(pConnection, cookie), &std::free);
        // The check waits for the server, so a window that has vanished since the search gives
        // false. True means the server accepted the event, not that the target acted on it.
        return !error;
    }
};

class ClientMessageFilter final : public QAbstractNativeEventFilter {
public:
    explicit ClientMessageFilter(MessageReceiver* pReceiver) : m_pReceiver(pReceiver) {}

    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* pEvent = static_cast<xcb_generic_event_t*>(pMessage);
        // Events from SendEvent have the top bit set; without the mask no posted message would
        // match.
        if ((pEvent->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto* pClient = reinterpret_cast<xcb_client_message_event_t*>(pEvent);
        // Any client may send these: a wrong type or format is not ours.
        if (pClient->type != m_atom || pClient->format != 32)
            return false;
        // Parameters are 32-bit on the wire; lParam flags and window ids
        // are unsigned there.
        m_pReceiver->messageReceived(pClient->data.data32[0], qint64(pClient->data.data32[1]),
                                     qint64(pClient->data.data32[2]));
        // Left unconsumed, so later filters and Qt still get the event.
        return false;
    }

    xcb_atom_t m_atom = XCB_ATOM_NONE;

private:
    MessageReceiver* m_pReceiver;
};

class X11MessageReceiver final : public MessageReceiver {
public:
    explicit X11MessageReceiver(QObject* pParent) : MessageReceiver(pParent), m_filter(this)
    {
        // Has to come before the installation, as the filter compares each client message with
        // this atom.
        m_filter.m_atom = x11::messageAtom();
        QCoreApplication::instance()->installNativeEventFilter(&m_filter);
    }
    ~X11MessageReceiver() override
    {
        // The application may be gone first; otherwise it must forget the filter before the member
        // is destroyed.
        if (auto* pApp = QCoreApplication::instance())
            pApp->removeNativeEventFilter(&m_filter);
    }

private:
    ClientMessageFilter m_filter;
};

}  // namespace

WindowMessenger& systemWindowMessenger()
{
    // Created on first use and kept until the program exits, so callers may hold on to the
    // reference.
    static X11Messenger messenger;
    return messenger;
}

MessageReceiver* installMessageReceiver(QObject* pParent)
{
    // Null tells the caller that no messages can arrive here.
    if (!x11::connection() || x11::messageAtom() == XCB_ATOM_NONE)
        return nullptr;
    return new X11MessageReceiver(pParent);
}

}  // namespace slate
