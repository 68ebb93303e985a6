#pragma once
// The receiving side of window messages (platform-window-messages.h): every
// well-formed message that reaches one of this process's windows goes to
// messageReceived; anything else of the same type is dropped here.

#include <QObject>

namespace slate {

class MessageReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Parameters are 32-bit on the wire and arrive unsigned.
    void messageReceived(quint32 nMessage, quint32 nWParam, quint32 nLParam);
};

// Installed on the running application; nullptr without a native display.
MessageReceiver* installMessageReceiver(QObject* pParent);

}  // namespace slate
