// Touch route: which frames inject one record and which four, the flags of
// each contact, the lift of everything, and when the route is taken at all.

#include <gtest/gtest.h>

#include "pointer-rig.h"

using namespace slate;
using namespace slate::test;

namespace {

// Feeds contacts frame by frame through a PointerRig and compares the injected records, as text,
// with the exact list expected. A record lists contact:x,y:flags; in these tests 10006 opens a
// contact, 20006 keeps it down, 40002 lifts it and 20002 marks one that is not down. Each take()
// returns what was logged since the take before it, so the checks depend on their order. The
// fixture's tests share a rig with the touch route switched on, while the route choice and desktop
// tests build their own.
class TouchRoute : public ::testing::Test {
protected:
    TouchRoute() : rig(/*bTouchAvailable=*/true) { rig.context.bTouchRoute = true; }

    void fingers(std::initializer_list<QPoint> points, int nFrames = 1) { rig.contacts(points, nFrames); }

    PointerRig rig;
};

TEST_F(TouchRoute, OneFingerInjectsOneContactPerFrame)
{
    fingers({{100, 100}});
    fingers({{110, 100}});
    EXPECT_EQ(rig.take(), EventLog{});
    // The third frame passes the debounce and yields two records. The start position is the second
    // frame's 110, which fills the smoothing history, so the current one gives 110 + 20 * 0.134 =
    // 112.68, truncated to 112.
    fingers({{130, 100}});
    // First with the start position, then with the current one, smoothed.
    EXPECT_EQ(rig.take(), (EventLog{"touch 0:110,100:10006", "touch 0:112,100:20006"}));
    EXPECT_EQ(rig.output.touchState(0), TouchState::Down);
    fingers({{150, 100}});  // 110 + 20 * 0.302 + 40 * 0.134
    EXPECT_EQ(rig.take(), EventLog{"touch 0:121,100:20006"});
    // The lift goes out at the last smoothed position, 121, not at the finger's own 150, and the
    // empty frames after it add nothing.
    fingers({});
    EXPECT_EQ(rig.take(), EventLog{"touch 0:121,100:40002"});
    EXPECT_EQ(rig.output.touchState(0), TouchState::Up);
    fingers({}, 5);
    EXPECT_EQ(rig.take(), EventLog{});
    // Nothing went the mouse or message way.
    EXPECT_TRUE(rig.messenger.m_targets.empty());
}

TEST_F(TouchRoute, AfterTwoFingersEveryFrameInjectsAllFour)
{
    fingers({{100, 100}}, 3);
    // Down and update come from the first finger's third frame; the other two updates are one for
    // each debounce frame, still with a single contact.
    fingers({{100, 100}, {500, 300}}, 2);  // the second finger's debounce
    EXPECT_EQ(rig.take(), (EventLog{"touch 0:100,100:10006", "touch 0:100,100:20006",
                                    "touch 0:100,100:20006", "touch 0:100,100:20006"}));
    // The second finger's third frame passes its debounce. Contacts 2 and 3 have not been touched,
    // so they ride along at 0,0 with 20002.
    fingers({{100, 100}, {500, 300}});
    EXPECT_EQ(rig.take(), (EventLog{
                              "touch 0:100,100:20006 1:500,300:10006 2:0,0:20002 3:0,0:20002",
                              "touch 0:100,100:20006 1:500,300:20006 2:0,0:20002 3:0,0:20002",
                          }));
    fingers({{100, 100}});
    EXPECT_EQ(rig.take(),
              EventLog{"touch 0:100,100:20006 1:500,300:40002 2:0,0:20002 3:0,0:20002"});
    // One finger is left, yet four contacts are still sent: contact 1 goes from 40002 to 20002 and
    // keeps its last position.
    fingers({{100, 100}});
    EXPECT_EQ(rig.take(),
              EventLog{"touch 0:100,100:20006 1:500,300:20002 2:0,0:20002 3:0,0:20002"});

    // Lifting the last finger lifts all four, then contact 0 once more.
    fingers({});
    EXPECT_EQ(rig.take(), (EventLog{
                              "touch 0:100,100:40002 1:500,300:40002 2:0,0:40002 3:0,0:40002",
                              "touch 0:100,100:40002",
                          }));
    // The mark is cleared: a single finger is one record again.
    fingers({{200, 200}}, 3);
    EXPECT_EQ(rig.take(), (EventLog{"touch 0:200,200:10006", "touch 0:200,200:20006"}));
}

TEST_F(TouchRoute, EachTouchStartsItsSmoothingAfresh)
{
    // Ten frames from x = 100 to 370 fill the history. If any of it survived the lift, the second
    // record below would land left of 900.
    for (int x = 100; x < 400; x += 30)
        fingers({{x, 100}});
    fingers({});
    rig.take();
    fingers({{900, 500}}, 3);
    EXPECT_EQ(rig.take(), (EventLog{"touch 0:900,500:10006", "touch 0:900,500:20006"}));
}

TEST_F(TouchRoute, ALiftedContactStartsAfreshWhileAnotherStaysDown)
{
    fingers({{100, 100}}, 3);
    fingers({{100, 100}, {500, 300}}, 4);
    fingers({{100, 100}});  // the second finger goes up
    rig.take();
    // The first two frames are debounce, so contact 1 still shows its old 500,300; the third opens
    // it at 900,500 with no pull from the old place.
    fingers({{100, 100}, {900, 500}}, 3);
    EXPECT_EQ(rig.take(), (EventLog{
                              "touch 0:100,100:20006 1:500,300:20002 2:0,0:20002 3:0,0:20002",
                              "touch 0:100,100:20006 1:500,300:20002 2:0,0:20002 3:0,0:20002",
                              "touch 0:100,100:20006 1:900,500:10006 2:0,0:20002 3:0,0:20002",
                              "touch 0:100,100:20006 1:900,500:20006 2:0,0:20002 3:0,0:20002",
                          }));
}

TEST_F(TouchRoute, ReleaseAllTouchesForgetsThePositions)
{
    fingers({{100, 100}}, 4);
    rig.take();
    // With one finger down, the release is a single record at that finger's position.
    rig.output.releaseAllTouches();
    EXPECT_EQ(rig.take(), EventLog{"touch 0:100,100:40002"});
    // A second release has no position left to use: all four contacts lift at 0,0, then contact 0
    // once more.
    rig.output.releaseAllTouches();
    EXPECT_EQ(rig.take(), (EventLog{"touch 0:0,0:40002 1:0,0:40002 2:0,0:40002 3:0,0:40002",
                                    "touch 0:0,0:40002"}));
}

TEST(TouchRouteChoice, TakenOnlyForAHiddenWhiteboardWithoutIntelAndWithTouch)
{
    struct Row {
        const char* pName;
        bool bAvailable, bTouchRoute, bVisible, bIntel, bTouch;
    };
    // Columns after the name: touch device available, route chosen, whiteboard visible, Intel,
    // touch expected. Each row that expects the mouse or message way differs from the first in one
    // condition.
    const Row rows[] = {
        {"touch", true, true, false, false, true},
        {"not chosen", true, false, false, false, false},
        {"whiteboard visible", true, true, true, false, false},
        {"intel", true, true, false, true, false},
        {"no touch device", false, true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pName);
        PointerRig rig(r.bAvailable);
        EXPECT_EQ(rig.output.touchInjectionAvailable(), r.bAvailable);
        rig.context.bTouchRoute = r.bTouchRoute;
        rig.context.bIntel = r.bIntel;
        if (r.bVisible)
            rig.messenger.m_visible[PointerRig::kBoard] = true;
        rig.hold(300, 200, 3);
        const EventLog log = rig.take();
        // front() on an empty log is undefined, so a row without output ends the test here.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front().starts_with("touch"), r.bTouch) << log.front();
    }
}

TEST(TouchDesktop, SpansEveryScreenAndWaitsForThem)
{
    PointerRig rig(true);
    EXPECT_EQ(std::vector<int>(rig.touch.m_nDesktop, rig.touch.m_nDesktop + 4),
              (std::vector<int>{0, 0, 3200, 1080}));

    // Before the screens are known there is no device to touch: mouse route.
    EventLog log;
    RecordingMouse mouse(log);
    RecordingTouch touch(log, true);
    PointerOutput output(PointerBackends{&mouse, nullptr, &touch, nullptr});
    std::array<CameraTouchSlots, 2> cameras{};
    cameras[0][0] = TouchSlot{-1, 0, 0, 0, 100, 100, kTouchPresent};
    DispatchContext context;
    context.bTouchRoute = true;
    // Three equal frames pass the debounce; the device reports itself available and the route is
    // chosen, so only the unknown screens keep touch out.
    for (int i = 0; i < 3; ++i)
        output.dispatchTouchSlots(cameras, 1, context);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "mouse 100,100 move+ldown");
}

}  // namespace
