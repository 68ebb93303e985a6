#pragma once
// The application's own X connection (Qt's), so requests and events share
// the GUI thread's stream. Null pointers without an X11 display (offscreen).

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace slate::qtx11 {

Display* display();
xcb_connection_t* connection();
xcb_window_t rootWindow();
// Interned once per process; XCB_ATOM_NONE without a connection.
xcb_atom_t messageAtom();

}  // namespace slate::qtx11
