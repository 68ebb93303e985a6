#pragma once
// The camera picture: 640 x 480 pixels, 8 bits, origin top left.

namespace slate {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;
inline constexpr int kFrameBytes = kFrameWidth * kFrameHeight;

}  // namespace slate
