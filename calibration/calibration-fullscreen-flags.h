#pragma once
// The alignment view and the light-pen check cover a monitor above
// everything else, without a frame.

#include <Qt>

namespace slate {

inline constexpr Qt::WindowFlags kFullScreenDialogFlags =
    Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;

}  // namespace slate
