// The demo pen: once the first module has streamed spot runs for a while it
// draws its figure once on that module's monitor.

#include <gtest/gtest.h>

#include <cmath>

#include "test-sim-helpers.h"

namespace slate::sim {
namespace {

using test::SimRig;

TEST(SimDemo, DrawsItsFigureOnceTrackingRuns)
{
    Scenario scenario = test::quietScenario();
    scenario.bDemo = true;
    SimRig rig(scenario);
    EXPECT_EQ(rig.projector().scene().demoState(), DemoPen::State::Armed);
    FT_HANDLE handle = rig.open();
    rig.uploadMap(handle, std::vector<std::uint8_t>(160 * 121, 100));

    // Image output does not count as tracking.
    rig.startImage(handle);
    rig.readFor(handle, 4000);
    EXPECT_EQ(rig.projector().scene().demoState(), DemoPen::State::Armed);
    rig.stop(handle);

    rig.startSpots(handle);
    auto lit = [](const std::vector<test::SpotFrame>& frames) {
        int n = 0;
        for (const auto& frame : frames)
            n += !frame.runs.empty();
        return n;
    };
    EXPECT_EQ(lit(test::parseSpotFrames(rig.readFor(handle, 2900))), 0);
    const auto drawing = test::parseSpotFrames(rig.readFor(handle, 12000));
    EXPECT_EQ(rig.projector().scene().demoState(), DemoPen::State::Done);

    // The pen was down for most of the figure, and it travelled: the lit
    // frames cover a wide stretch of the screen's camera image.
    EXPECT_GT(lit(drawing), 300);
    int nMinX = 640;
    int nMaxX = 0;
    int nMinY = 480;
    int nMaxY = 0;
    for (const auto& frame : drawing)
        for (const auto& run : frame.runs) {
            nMinX = std::min(nMinX, run.nX0);
            nMaxX = std::max(nMaxX, run.nX0 + run.nLength);
            nMinY = std::min(nMinY, run.nY);
            nMaxY = std::max(nMaxY, run.nY);
        }
    EXPECT_GT(nMaxX - nMinX, 100);
    EXPECT_GT(nMaxY - nMinY, 40);
    // And it is drawn once.
    EXPECT_EQ(lit(test::parseSpotFrames(rig.readFor(handle, 1000))), 0);
}

TEST(SimDemo, StartsOnRequest)
{
    SimRig rig;
    EXPECT_EQ(rig.projector().scene().demoState(), DemoPen::State::Off);
    EXPECT_EQ(rig.projector().command("demo start"), "ok");
    EXPECT_EQ(rig.projector().scene().demoState(), DemoPen::State::Armed);
    EXPECT_EQ(rig.projector().command("demo stop"), "ok");
    EXPECT_EQ(rig.projector().scene().demoState(), DemoPen::State::Off);
}

}  // namespace
}  // namespace slate::sim
