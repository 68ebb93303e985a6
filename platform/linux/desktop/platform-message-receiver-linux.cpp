/*
 * Passes X client messages that carry the application's atom on to a MessageReceiver. The receiver
 * owns a native event filter that checks the events Qt reads from its connection and hands over
 * the first three 32-bit values of a match.
 */
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>

#include "platform-message-receiver.h"
#include "platform-window-messages.h"
#include "platform-qt-x11.h"

namespace slate {

namespace {

class ClientMessageFilter final : public QAbstractNativeEventFilter {
public:
    explicit ClientMessageFilter(MessageReceiver* pReceiver) : m_pReceiver(pReceiver) {}

    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* pEvent = static_cast<xcb_generic_event_t*>(pMessage);
        // The top bit marks events sent by another client through SendEvent, so it is masked off
        // before the comparison.
        if ((pEvent->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto* pClient = reinterpret_cast<xcb_client_message_event_t*>(pEvent);
        // Any client may send these: a wrong type or format is not ours.
        if (pClient->type != m_atom || pClient->format != 32)
            return false;
        m_pReceiver->messageReceived(pClient->data.data32[0], pClient->data.data32[1],
                                     pClient->data.data32[2]);
        // Not consumed, so Qt and other filters still see the message.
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
        // The atom is set before the filter goes in, so no event is compared with XCB_ATOM_NONE.
        m_filter.m_atom = qtx11::messageAtom();
        QCoreApplication::instance()->installNativeEventFilter(&m_filter);
    }
    ~X11MessageReceiver() override
    {
        // The filter is a member and has to be unregistered before it is destroyed.
        if (auto* pApp = QCoreApplication::instance())
            pApp->removeNativeEventFilter(&m_filter);
    }

private:
    ClientMessageFilter m_filter;
};

}  // namespace

MessageReceiver* installMessageReceiver(QObject* pParent)
{
    // Without an atom no message could be recognised, so the caller gets null instead of a deaf
    // receiver.
    if (!qtx11::connection() || qtx11::messageAtom() == XCB_ATOM_NONE)
        return nullptr;
    return new X11MessageReceiver(pParent);
}

}  // namespace slate
