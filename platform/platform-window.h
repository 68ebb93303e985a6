#pragma once
// A window of the desktop, in the platform's own terms: an X11 window id on
// Linux (a native Qt window's winId()), an HWND on Windows.

#include <cstdint>

namespace slate {

using WindowHandle = std::uintptr_t;
inline constexpr WindowHandle kNoWindow = 0;

}  // namespace slate
