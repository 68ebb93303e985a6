#pragma once
// Which way the contacts of a frame leave the program. Decided here only,
// from what the desktop offers and what the person chose.

#include <cstdint>

namespace slate {

// The kind of desktop session the program runs in.
enum class SessionType : std::uint8_t { X11, Wayland };
const char* toString(SessionType eType);

// From XDG_SESSION_TYPE and WAYLAND_DISPLAY (either may be null).
SessionType sessionTypeFrom(const char* pXdgSessionType, const char* pWaylandDisplay);
SessionType sessionTypeFromEnvironment();

enum class InputRoute : std::uint8_t {
    XTestMouse,     // X11 mouse input, point messages, press/double-click/hold rules
    PointerDevice,  // the same rules on a uinput absolute pointer
    TouchDevice,    // the uinput multi-touch device, four contacts
};
const char* toString(InputRoute eRoute);
bool isMouseRoute(InputRoute eRoute);

struct RouteQuery {
    SessionType eSession = SessionType::X11;
    bool bFingerMode = false;
    int nContacts = 0;           // contacts touching in this frame
    bool bTouchesDown = false;   // touch contacts still down from earlier frames
    bool bPointerDevice = false; // the uinput absolute pointer exists
    bool bTouchDevice = false;   // the uinput multi-touch device exists
    bool bTouchChosen = false;   // the person asked for touch input
    bool bWhiteboardVisible = false;
    bool bIntel = false;
};

InputRoute chooseInputRoute(const RouteQuery& query);

}  // namespace slate
