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
    sim::test::SimRig rig{sim::test::quietScenario(1.5)};
    FT_HANDLE hDevice = rig.open();

    PenOnSim()
    {
        config.setCount(1);
        test::calibrateFromGroundTruth(calibration, rig.module().optics(), 0);
        rig.uploadMap(hDevice, std::vector<std::uint8_t>(160 * 121, test::kPenBlockThreshold));
        rig.startSpots(hDevice);
    }

    // Frames until one whole frame has been tracked after the pen was placed.
    void trackFrames(int nFrames)
    {
        bool bReady = false;
        int nSeen = 0;
        while (nSeen < nFrames) {
            for (std::uint8_t b : rig.readFor(hDevice, 5)) {
                tracker.trackByte(b, 0, &bReady);
                nSeen += bReady;
            }
        }
    }
};

}  // namespace

TEST_F(PenOnSim, TrackedPointIsWhereThePenTouches)
{
    struct Case {
        double dX, dY;
    };
    // Across the screen, near its corners too.
    const Case cases[] = {{960, 540}, {100, 80}, {1820, 80}, {100, 1000}, {1820, 1000}, {500, 300}};
    for (const Case& c : cases) {
        rig.projector().scene().spotDown(sim::SpotKind::Pen, 1, c.dX, c.dY);
        trackFrames(3);
        const TouchSlot& slot = tracker.touchSlots(0)[0];
        ASSERT_EQ(slot.nAction, kTouchPresent) << c.dX << "," << c.dY;
        const double dError = std::hypot(slot.nX - c.dX, slot.nY - c.dY);
        // 1.4 px at worst without parallax.
        EXPECT_LT(dError, 3.0) << c.dX << "," << c.dY << " tracked at " << slot.nX << "," << slot.nY;
        for (int i = 1; i < kTouchSlotCount; ++i)
            EXPECT_EQ(tracker.touchSlots(0)[i].nAction, kTouchNone);
    }
}
