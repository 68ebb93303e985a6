#pragma once
// The 4 x 4 dot grid's order from its structure rather than from plain
// coordinate sorting: with roll and yaw the rows of a flat trapezoid lie
// closer together than one row's own tilt, and sorting by y mixes them.

#include <array>
#include <optional>

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

namespace slate {

inline constexpr int kGridSide = 4;
inline constexpr int kGridDots = kGridSide * kGridSide;

// For each row-major grid slot the index of the dot that belongs there, or
// nothing when the dots do not form a recognisable 4 x 4 grid (then the
// caller keeps its plain sort).
std::optional<std::array<int, kGridDots>> gridOrder(const std::array<cv::Point2d, kGridDots>& dots);

// The least-squares homography from camera points to grid coordinates
// (column, row, one unit between neighbouring dots), with order[slot] the
// dot of each row-major slot; nothing when the system is singular.
std::optional<cv::Matx33d> cameraToGridMap(const std::array<cv::Point2d, kGridDots>& dots,
                                           const std::array<int, kGridDots>& order);
// The same from the 3 x 3 block of slots around nSlot (kept inside the
// grid): the view near one dot, lens distortion included.
std::optional<cv::Matx33d> localCameraToGridMap(const std::array<cv::Point2d, kGridDots>& dots,
                                                const std::array<int, kGridDots>& order, int nSlot);

}  // namespace slate
