#pragma once
// The virtual projector as the pen tracker sees it: spot frames recorded
// with pens on the screen, and a calibration fitted from the ground truth of
// the sixteen targets (no capture needed).

#include <cstdint>
#include <vector>

#include "calibration-context.h"
#include "sim-optics.h"
#include "test-sim-helpers.h"

namespace slate::test {

using SpotFrameBytes = std::vector<std::uint8_t>;

// Threshold of every block in the recordings: a pen saturates, the dark
// screen stays far below.
inline constexpr std::uint8_t kPenBlockThreshold = 100;

struct PenRecording {
    int nPens = 0;       // pens moving over the module's monitor
    bool bSpecks = false;  // some blocks so low that sensor noise leaks through
    int nFrames = 30;
};

// One entry per frame: its run records and its end-of-frame record.
std::vector<SpotFrameBytes> recordSpotFrames(const PenRecording& recording);

// Splits a spot stream after each end-of-frame record; bytes after the last
// one are left out.
std::vector<SpotFrameBytes> splitSpotFrames(const std::vector<std::uint8_t>& stream);

// The sixteen-point model of camera nDevNum fitted from the targets' true
// camera points; the screen rectangle becomes the module's monitor and the
// settings those of a floor-mounted projector after an automatic calibration.
void calibrateFromGroundTruth(CalibrationContext& ctx, const sim::Optics& optics, int nDevNum);

}  // namespace slate::test
