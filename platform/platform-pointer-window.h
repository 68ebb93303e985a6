#pragma once
// The window under the mouse pointer and the tablet property that lets a
// window opt out of press-and-hold ("MicrosoftTabletPenServiceProperty").

#include <cstdint>
#include <memory>
#include <string>

#include "platform-window.h"

namespace slate {

inline constexpr char kPenServicePropertyName[] = "MicrosoftTabletPenServiceProperty";

class PointerWindowProbe {
public:
    virtual ~PointerWindowProbe() = default;
    // The innermost window under the pointer; kNoWindow when none.
    virtual WindowHandle windowUnderPointer() = 0;
    // The property on hWnd or its top-level client; false when absent.
    virtual bool penServiceProperty(WindowHandle hWnd, std::uint32_t* pnValue) = 0;
};

// On a display connection of its own; strDisplay empty takes $DISPLAY.
std::unique_ptr<PointerWindowProbe> makePointerWindowProbe(const std::string& strDisplay = {});

}  // namespace slate
