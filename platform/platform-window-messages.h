#pragma once
// Window messages between our process and the whiteboard application: a
// message number with two parameters, posted without waiting. On X11 a
// ClientMessage of type _SLATEWORK_MESSAGE, format 32, l[0] the number, l[1]
// wParam, l[2] lParam.

#include <cstdint>
#include <memory>
#include <string>

#include "platform-window.h"

namespace slate {

inline constexpr char kMessageAtomName[] = "_SLATEWORK_MESSAGE";

class WindowMessenger {
public:
    virtual ~WindowMessenger() = default;
    virtual bool isAvailable() const = 0;
    // Posts and returns at once; false when it could not be sent.
    virtual bool postMessage(WindowHandle hWnd, std::uint32_t nMessage, std::uint32_t nWParam,
                             std::int32_t nLParam) = 0;
    virtual bool isWindowVisible(WindowHandle hWnd) = 0;
    // A top-level window whose class (or instance) name is pClassName;
    // kNoWindow when there is none.
    virtual WindowHandle findTopLevelWindow(const char* pClassName) = 0;
};

// On a display connection of its own; strDisplay empty takes $DISPLAY.
std::unique_ptr<WindowMessenger> makeWindowMessenger(const std::string& strDisplay = {});

}  // namespace slate
