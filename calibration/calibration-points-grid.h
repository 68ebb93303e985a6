#pragma once
// The 4 x 4 dot grid's order from its structure rather than from plain
// coordinate sorting: with roll and yaw the rows of a flat trapezoid lie
// closer together than one row's own tilt, and sorting by y mixes them.

#include <array>
#include <optional>

#include <opencv2/core/types.hpp>

namespace slate {

inline constexpr int kGridSide = 4;
inline constexpr int kGridDots = kGridSide * kGridSide;

// For each row-major grid slot the index of the dot that belongs there, or
// nothing when the dots do not form a recognisable 4 x 4 grid (then the
// caller keeps its plain sort).
std::optional<std::array<int, kGridDots>> gridOrder(const std::array<cv::Point2d, kGridDots>& dots);

}  // namespace slate
