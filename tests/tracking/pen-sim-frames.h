#pragma once
// The virtual projector as the pen tracker sees it: spot frames recorded
// with pens on the screen, and a calibration fitted from the ground truth of
// the sixteen targets (no capture needed).

#include <cstdint>
#include <functional>
#include <vector>

#include "calibration-context.h"
#include "sim-optics.h"
#include "sim-scenario.h"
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

// The virtual projector as it comes, with every effect at its default,
// only without capture.
sim::Scenario realisticScenario();

// The pen mode's spot stream with every block at kPenBlockThreshold.
void startPenStream(sim::test::SimRig& rig, FT_HANDLE hDevice);
// Reads the stream and hands each byte on until onByte has said nFrames
// times that its byte ended a frame.
void streamFrames(sim::test::SimRig& rig, FT_HANDLE hDevice, int nFrames,
                  const std::function<bool(std::uint8_t)>& onByte);

// One entry per frame: its run records and its end-of-frame record.
std::vector<SpotFrameBytes> recordSpotFrames(const PenRecording& recording);

// Splits a spot stream after each end-of-frame record; bytes after the last
// one are left out.
std::vector<SpotFrameBytes> splitSpotFrames(const std::vector<std::uint8_t>& stream);

// The sixteen-point model of camera nDevNum fitted from the targets' true
// camera points; the screen rectangle becomes the module's monitor and the
// settings those of a floor-mounted projector. With dSeenAtHeightMm 0 the
// points are where the targets lie on the surface (what an automatic
// calibration finds, projected dots); with the pen's emitter height they are
// where the pen touching each target appears (what a manual calibration with
// that pen records, parallax included).
void calibrateFromGroundTruth(CalibrationContext& ctx, const sim::Optics& optics, int nDevNum,
                              double dSeenAtHeightMm = 0.0);

}  // namespace slate::test
