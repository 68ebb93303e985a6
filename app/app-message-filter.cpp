/*
 * Turns numbered messages from other programs into Qt signals. attachMessageFilter connects the
 * desktop's receiver to handleMessage, which emits handshake and wizard messages at once but holds
 * a key press in two members until its release arrives. The result says that a message was
 * recognised and well formed, not that a signal went out.
 */
#include "app-message-filter.h"

#include <QDebug>

#include "platform-message-receiver.h"

namespace slate {

namespace {

// X resource ids use the low 29 bits; anything above is no window.
constexpr quint32 kWindowIdMask = 0xE0000000u;

}  // namespace

bool AppMessageFilter::handleMessage(quint32 nMessage, quint32 wParam, quint32 lParam)
{
    if (nMessage == kMsgWhiteboardTarget) {
        // Any of the top three bits rejects the id: 0x20000000 is dropped, 0x1FFFFFFF passes.
        if (wParam & kWindowIdMask) {
            qDebug() << "message 2024 with an impossible window" << Qt::hex << wParam << "dropped";
            return false;
        }
        emit eventData(WindowHandle(wParam), lParam != 0);
        return true;
    }
    if (nMessage == kMsgWhiteboardFlag) {
        emit eventData(kNoWindow, lParam != 0);
        return true;
    }
    if (nMessage == kMsgOpenWizard) {
        emit openWizardRequested();
        return true;
    }
    if (nMessage < kMsgKeyFirst || nMessage > kMsgKeyLast)
        return false;
    if (nMessage != kMsgKeyRelease) {
        if (nPendingKeyAction == 0 && bKeyIdle) {
            nPendingKeyAction = nMessage;
            bKeyIdle = false;
            qDebug() << "key gate: idle -> press" << nMessage << "-> pending";
        }
        return true;
    }
    // For 3040, 3041, 3049 the first press is kept, the second dropped, and the release emits
    // 3040.
    if (nPendingKeyAction != 0 && !bKeyIdle) {
        // The gate is reset before the signal, so a slot that leads back into handleMessage finds
        // it idle.
        const quint32 nAction = nPendingKeyAction;
        nPendingKeyAction = 0;
        bKeyIdle = true;
        qDebug() << "key gate: pending -> release -> idle, action" << nAction;
        emit keyActionSend(nAction);
    }
    return true;
}

bool attachMessageFilter(AppMessageFilter& filter, QObject* pOwner)
{
    MessageReceiver* pReceiver = installMessageReceiver(pOwner);
    if (!pReceiver)
        return false;
    QObject::connect(pReceiver, &MessageReceiver::messageReceived, &filter, &AppMessageFilter::handleMessage);
    return true;
}

}  // namespace slate
