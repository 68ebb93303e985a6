#pragma once
// A client message as another program sends one to a window of ours: the
// message type atom, its format and three longs (number, w, l).

#include <X11/Xlib.h>

namespace slate::test {

inline void sendClientMessage(Display* pDisplay, Window target, Atom messageType, int nFormat, long nNumber, long w,
                              long l)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = messageType;
    event.xclient.format = nFormat;
    event.xclient.data.l[0] = nNumber;
    event.xclient.data.l[1] = w;
    event.xclient.data.l[2] = l;
    XSendEvent(pDisplay, target, False, NoEventMask, &event);
}

}  // namespace slate::test
