// The pen tracker on the virtual projector's spot stream, mapped through a
// calibration fitted from its ground truth.
#include <cmath>

#include <gtest/gtest.h>

#include "pen-sim-frames.h"
#include "test-tempdir.h"
#include "tracking-pen.h"

using namespace slate;

namespace {

struct PenOnSim : ::testing::Test {
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    CalibrationContext calibration{config};
    PenTracker tracker{calibration};
    sim::test::SimRig rig{test::realisticScenario()};
    FT_HANDLE hDevice = rig.open();

    PenOnSim()
    {
        config.setCount(1);
        // As a manual calibration with this pen records it (parallax in).
        test::calibrateFromGroundTruth(calibration, rig.module().optics(), 0,
                                       rig.module().scenario().effects.dPenHeightMm);
        test::startPenStream(rig, hDevice);
    }

    void trackFrames(int nFrames)
    {
        test::streamFrames(rig, hDevice, nFrames, [this](std::uint8_t b) {
            bool bReady = false;
            tracker.trackByte(b, 0, &bReady);
            return bReady;
        });
    }
};

}  // namespace

TEST_F(PenOnSim, TrackedPointIsWhereThePenTouches)
{
    struct Case {
        double dX, dY;
    };
    // Across the screen, out to the outermost targets.
    const Case cases[] = {{960, 540}, {150, 150}, {1770, 150}, {150, 930},
                          {1770, 930}, {500, 300}, {1400, 800}};
    for (const Case& c : cases) {
        rig.projector().scene().spotDown(sim::SpotKind::Pen, 1, c.dX, c.dY);
        trackFrames(3);
        const TouchSlot& slot = tracker.touchSlots(0)[0];
        ASSERT_EQ(slot.nAction, kTouchPresent) << c.dX << "," << c.dY;
        const double dError = std::hypot(slot.nX - c.dX, slot.nY - c.dY);
        // 2.2 px at worst: the calibration model's fit of the lens and the
        // spot's pixel grid.
        EXPECT_LT(dError, 3.0) << c.dX << "," << c.dY << " tracked at " << slot.nX << "," << slot.nY;
        for (int i = 1; i < kTouchSlotCount; ++i)
            EXPECT_EQ(tracker.touchSlots(0)[i].nAction, kTouchNone);
    }
}
