#pragma once
// Numbered messages between top-level windows of the desktop (the whiteboard
// handshake, the keyboard hook's key actions). On X11 a message is a
// ClientMessage of format 32 with type _SLATEWORK_MESSAGE: l[0] the number,
// l[1] and l[2] the two parameters.

#include <cstdint>

#include <QObject>

namespace slate {

// A native top-level window: the X11 window id on Linux. 0 is no window.
using WindowId = unsigned long;

inline constexpr char kMessageAtomName[] = "_SLATEWORK_MESSAGE";

class WindowMessenger {
public:
    virtual ~WindowMessenger() = default;
    // First top-level window whose class or instance name is pClass; 0 if none.
    virtual WindowId findWindowByClass(const char* pClass) = 0;
    // False when the message could not be sent (no display, bad window).
    virtual bool post(WindowId target, std::uint32_t nMessage, long wParam, long lParam) = 0;
};

// Through the application's own display connection.
WindowMessenger& systemWindowMessenger();

// Hands every well-formed message that reaches one of this process's windows
// to messageReceived; anything else of the same type is dropped here.
class MessageReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void messageReceived(quint32 nMessage, qint64 wParam, qint64 lParam);
};

// Installed on the running application; nullptr without a native display.
MessageReceiver* installMessageReceiver(QObject* pParent);

}  // namespace slate
