// TUIO cursors from dispatched frames: session ids per contact, alive lists,
// normalised positions on the module's monitor, frame numbers, quiet frames.

#include <gtest/gtest.h>

#include "pointer-rig.h"
#include "pointer-tuio.h"

using namespace slate;
using namespace slate::test;

namespace {

class RecordingTransport final : public TuioTransport {
public:
    bool send(const TuioFrame& frame) override
    {
        frames.push_back(frame);
        return true;
    }
    std::vector<TuioFrame> frames;
};

class Tuio : public ::testing::Test {
protected:
    Tuio()
    {
        // The module looks at the right-hand monitor.
        tuio.setMonitor(QRect(1920, 0, 1280, 800));
        rig.output.setContactSink(&tuio);
    }
    void pens(std::initializer_list<QPoint> points, int nFrames = 1) { rig.contacts(points, nFrames); }

    PointerRig rig;
    RecordingTransport transport;
    TuioOutput tuio{&transport};
};

TEST_F(Tuio, AStrokeIsOneSessionFromItsFirstOutputFrameToItsLift)
{
    pens({{2240, 200}}, 2);  // debounced: nothing yet, not even a quiet frame
    EXPECT_TRUE(transport.frames.empty());
    pens({{2240, 200}});
    pens({{2560, 600}});
    pens({});
    ASSERT_EQ(transport.frames.size(), 3U);
    const TuioFrame& first = transport.frames[0];
    EXPECT_EQ(first.alive, std::vector<std::int32_t>{0});
    ASSERT_EQ(first.set.size(), 1U);
    EXPECT_FLOAT_EQ(first.set[0].fX, 0.25F);
    EXPECT_FLOAT_EQ(first.set[0].fY, 0.25F);
    const TuioCursor& moved = transport.frames[1].set.at(0);
    EXPECT_EQ(moved.nSessionId, 0);
    EXPECT_FLOAT_EQ(moved.fX, 0.5F);
    EXPECT_FLOAT_EQ(moved.fY, 0.75F);
    EXPECT_FLOAT_EQ(moved.fVelocityX, 0.25F * 60);  // a quarter width in one frame
    // The lift: an empty alive list, once.
    EXPECT_TRUE(transport.frames[2].alive.empty());
    EXPECT_TRUE(transport.frames[2].set.empty());
    for (std::size_t i = 0; i < transport.frames.size(); ++i)
        EXPECT_EQ(transport.frames[i].nFrameSequence, static_cast<int>(i) + 1);
    // Quiet: one frame a second.
    pens({}, 120);
    EXPECT_EQ(transport.frames.size(), 5U);
    // The next stroke is a new session.
    pens({{2240, 200}}, 3);
    EXPECT_EQ(transport.frames.back().alive, std::vector<std::int32_t>{1});
}

TEST_F(Tuio, TwoFingersAreTwoSessionsAndOneLiftLeavesTheOther)
{
    pens({{2000, 100}, {3000, 700}}, 3);
    ASSERT_FALSE(transport.frames.empty());
    EXPECT_EQ(transport.frames.back().alive, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(transport.frames.back().set.size(), 2U);
    pens({{2000, 100}});  // the second lifts; slot 0 keeps its number
    EXPECT_EQ(transport.frames.back().alive, std::vector<std::int32_t>{0});
    // Off the monitor the position stays on its edge.
    pens({{100, 900}});
    EXPECT_FLOAT_EQ(transport.frames.back().set.at(0).fX, 0.0F);
    EXPECT_FLOAT_EQ(transport.frames.back().set.at(0).fY, 1.0F);
}

}  // namespace
