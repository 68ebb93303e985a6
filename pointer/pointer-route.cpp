#include "pointer-route.h"

#include <cstdlib>
#include <cstring>

namespace slate {

namespace {

constexpr int kFingerTouchContacts = 2;

}  // namespace

const char* toString(SessionType eType)
{
    switch (eType) {
    case SessionType::X11: return "x11";
    case SessionType::Wayland: return "wayland";
    }
    return "?";
}

SessionType sessionTypeFrom(const char* pXdgSessionType, const char* pWaylandDisplay)
{
    if (pXdgSessionType && std::strcmp(pXdgSessionType, "wayland") == 0)
        return SessionType::Wayland;
    if (pXdgSessionType && std::strcmp(pXdgSessionType, "x11") == 0)
        return SessionType::X11;
    // No session type said (a terminal, a service): a Wayland socket decides.
    return pWaylandDisplay && *pWaylandDisplay ? SessionType::Wayland : SessionType::X11;
}

SessionType sessionTypeFromEnvironment()
{
    return sessionTypeFrom(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
}

const char* toString(InputRoute eRoute)
{
    switch (eRoute) {
    case InputRoute::XTestMouse: return "xtest mouse";
    case InputRoute::PointerDevice: return "pointer device";
    case InputRoute::TouchDevice: return "touch device";
    }
    return "?";
}

bool isMouseRoute(InputRoute eRoute)
{
    return eRoute != InputRoute::TouchDevice;
}

InputRoute chooseInputRoute(const RouteQuery& q)
{
    // XTest reaches only XWayland clients in a Wayland session: there the
    // pointer device is the mouse wherever it exists.
    const InputRoute eMouse = q.eSession == SessionType::Wayland && q.bPointerDevice
                                  ? InputRoute::PointerDevice
                                  : InputRoute::XTestMouse;
    if (!q.bTouchDevice)
        return eMouse;
    // A frame never splits its contacts between two routes: touches already
    // down stay on the touch device until the last is lifted.
    if (q.bTouchesDown)
        return InputRoute::TouchDevice;
    // The whiteboard reads point messages, which only the mouse route posts.
    if (q.bWhiteboardVisible || q.bIntel)
        return eMouse;
    if (q.bTouchChosen)
        return InputRoute::TouchDevice;
    if (q.bFingerMode && q.nContacts >= kFingerTouchContacts)
        return InputRoute::TouchDevice;
    return eMouse;
}

}  // namespace slate
