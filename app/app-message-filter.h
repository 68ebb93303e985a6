#pragma once
// Numbered messages from other programs: the whiteboard application's
// handshake answers and the keyboard hook's key actions. Any client of the
// desktop can send them, so each is checked before it acts.
//
// Key-action gate: Idle -> press -> Pending (the press is kept);
// Pending -> release 3049 -> Idle, emitting the kept press. Presses while
// Pending and releases while Idle are dropped.

#include <QObject>

#include "platform-window.h"

namespace slate {

inline constexpr quint32 kMsgWhiteboardTarget = 2024;  // wParam its window, lParam a flag
inline constexpr quint32 kMsgWhiteboardFlag = 2025;    // lParam a flag
inline constexpr quint32 kMsgKeyFirst = 3038;
inline constexpr quint32 kMsgKeyRelease = 3049;
inline constexpr quint32 kMsgKeyLast = 3051;
// Ours: a second start asks a copy without a tray to open its wizard.
inline constexpr quint32 kMsgOpenWizard = 2026;

class AppMessageFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One received message; false when it was not one of ours or malformed.
    bool handleMessage(quint32 nMessage, quint32 wParam, quint32 lParam);

    quint32 pendingKeyAction() const { return nPendingKeyAction; }
    bool keyIdle() const { return bKeyIdle; }

signals:
    void eventData(slate::WindowHandle target, bool bIntel);
    void keyActionSend(uint nKeyActionNo);
    void openWizardRequested();

private:
    quint32 nPendingKeyAction = 0;
    bool bKeyIdle = true;
};

// Feeds the filter with the messages that reach this process's windows;
// false without a native display.
bool attachMessageFilter(AppMessageFilter& filter, QObject* pOwner);

}  // namespace slate
