#pragma once
// What the camera sees of the automatic calibration's three screens (black,
// white, the dot pattern drawn by the calibration window's layout), rendered
// by the virtual projector's optics and sensor for a chosen pose.

#include <cstdint>

#include <opencv2/core.hpp>

#include "sim-scenario.h"

namespace slate::test {

struct AutoCalScene {
    cv::Mat black;
    cv::Mat white;
    cv::Mat pattern;
    cv::Mat screenDiff;  // white - black
    cv::Mat dotDiff;     // white - pattern
};

// A pose wide enough for the screen blob search (about 450 x 180 px), with
// every effect of the projector but read noise off, for the rules.
sim::ModuleScenario widePose(double dNoise = 1.5, std::uint64_t nSeed = 1);
// The same pose with the projector's realistic effects.
sim::ModuleScenario realisticWidePose(std::uint64_t nSeed = 1);

// Frames of the three screens at one sensor response (gain, visible part).
AutoCalScene renderAutoCalScene(const sim::ModuleScenario& scenario, double dGain, double dVisible,
                                bool bCeilingPattern = false);

// The 4 x 4 pattern of a monitor as an 8-bit grey picture.
cv::Mat patternPicture(int nWidth, int nHeight, bool bCeiling);

}  // namespace slate::test
