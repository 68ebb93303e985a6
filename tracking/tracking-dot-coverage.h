#pragma once
// Each dot's centre from how much of each pixel round it the dot covers:
// (white - pattern) / (white - black). The lens's fall-off and the screen's
// uneven brightness shade a dot's two sides differently, so the outline at
// one threshold leans towards its brighter side (about a tenth of a camera
// pixel towards the picture's middle at the corners, which the fit turns
// into a pointer most of a screen pixel off at the top); the covered part
// over the white picture is the same on both sides.

#include <array>

#include <opencv2/core.hpp>

#include "settings-config-store.h"
#include "tracking-dot-sweep.h"

namespace slate {

// Moves each point (a dot's outline centroid) to the centroid of its dot's
// coverage; a dot whose coverage cannot be measured (too little contrast
// between white and black, a window with too little of a dot, a centroid
// that would move far) keeps its point. The three median pictures are 8-bit
// 640 x 480 images taken at one exposure.
void centreDotsOnCoverage(const cv::Mat& white, const cv::Mat& black, const cv::Mat& pattern,
                          std::array<CalPoint, kAutoDotCount>& points);

}  // namespace slate
