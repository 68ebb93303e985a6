// Mouse and message route: numbering, debounce, press/move/release, double
// click, right click by holding, and what points 1..3 produce.

#include <gtest/gtest.h>

#include <algorithm>

#include "pointer-rig.h"
#include "pointer-window-check.h"

using namespace slate;
using namespace slate::test;

namespace {

// The log without the per-frame moves, to read a long gesture's clicks.
EventLog withoutMoves(const EventLog& log)
{
    EventLog out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out), [](const std::string& s) {
        return !(s.ends_with(" move") || (s.starts_with("post ") && s.ends_with(" 10")));
    });
    return out;
}

TEST(PointerOutput, TouchSeenForTwoFramesGivesNothing)
{
    PointerRig rig;
    rig.hold(100, 100, 2);
    rig.idle(30);
    EXPECT_EQ(rig.take(), EventLog{});
}

TEST(PointerOutput, FirstOutputPressesAtTheStartAndMovesToTheSmoothedPoint)
{
    PointerRig rig;
    rig.hold(100, 100, 1);
    rig.hold(110, 100, 1);  // the start position
    EXPECT_EQ(rig.take(), EventLog{});
    rig.hold(130, 100, 1);
    // Messages carry the tracked point, the mouse the smoothed one
    // (110 + 20 * 0.134).
    EXPECT_EQ(rig.take(), (EventLog{
                              "mouse 110,100 move+ldown",
                              "post 047E 110,100 50",
                              "mouse 110,100 move",
                              "post 047E 110,100 10",
                              "mouse 112,100 move",
                              "post 047E 130,100 10",
                          }));
    rig.idle(1);
    // The release goes out where the pen was last seen.
    EXPECT_EQ(rig.take(), (EventLog{
                              "mouse 130,100 move",
                              "mouse 130,100 lup",
                              "post 047E 130,100 10",
                              "post 047E 130,100 60",
                          }));
    rig.idle(5);
    EXPECT_EQ(rig.take(), EventLog{});
    EXPECT_EQ(rig.output.pointState(0), PointState::Up);
}

TEST(PointerOutput, ReplacedTouchIsDebouncedAfresh)
{
    PointerRig rig;
    rig.hold(100, 100, 4);
    rig.take();
    // The tracker's slot now holds another pen far away.
    rig.at(0, 0, 600, 400, kTouchReplaced);
    rig.frame();
    EXPECT_EQ(rig.take(), (EventLog{
                              "mouse 100,100 move",
                              "mouse 100,100 lup",
                              "post 047E 100,100 10",
                              "post 047E 100,100 60",
                          }));
    rig.hold(610, 400, 1);
    EXPECT_EQ(rig.take(), EventLog{});
    rig.hold(620, 400, 1);
    EXPECT_EQ(rig.take().front(), "mouse 610,400 move+ldown");
}

TEST(PointerOutput, SecondTapNearTheFirstIsADoubleClick)
{
    struct Row {
        const char* pName;
        int dx, dy;
        int nGapFrames;  // empty frames between the taps, the lift included
        int nFirstTapMoves;
        bool bBoardVisible;
        bool bDoubleClick;
    };
    const Row rows[] = {
        {"19 px", 19, 0, 3, 0, false, true},
        {"20 px", 20, 0, 3, 0, false, false},
        {"19.2 px diagonal", 12, 15, 3, 0, false, true},
        {"20 px diagonal", 12, 16, 3, 0, false, false},
        // The second tap's two debounce frames count toward the 26 release
        // calls that drop a pending tap.
        {"25th release call", 19, 0, 23, 0, false, true},
        {"26th release call", 19, 0, 24, 0, false, false},
        {"first tap moved in 3 frames", 5, 0, 3, 3, false, true},
        {"first tap moved in 4 frames", 5, 0, 3, 4, false, false},
        {"whiteboard window visible", 5, 0, 3, 0, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pName);
        PointerRig rig;
        if (r.bBoardVisible)
            rig.messenger.m_visible[PointerRig::kBoard] = true;
        rig.hold(500, 300, 3);
        for (int i = 1; i <= r.nFirstTapMoves; ++i)
            rig.hold(500 + 10 * i, 300, 1);
        rig.idle(r.nGapFrames);
        rig.hold(500 + r.dx, 300 + r.dy, 2);
        rig.take();
        rig.hold(500 + r.dx, 300 + r.dy, 1);
        const std::string strAt = std::to_string(500 + r.dx) + "," + std::to_string(300 + r.dy);
        if (r.bDoubleClick)
            EXPECT_EQ(rig.take(), (EventLog{
                                      "mouse 500,300 move+ldown+lup",  // at the first press
                                      "mouse " + strAt + " move",
                                      "post 047E " + strAt + " 10",
                                      "mouse " + strAt + " move",
                                      "post 047E " + strAt + " 10",
                                  }));
        else
            EXPECT_EQ(rig.take(), (EventLog{
                                      "mouse " + strAt + " move+ldown",
                                      "post 047E " + strAt + " 50",
                                      "mouse " + strAt + " move",
                                      "post 047E " + strAt + " 10",
                                      "mouse " + strAt + " move",
                                      "post 047E " + strAt + " 10",
                                  }));
        EXPECT_EQ(rig.output.pointState(0), r.bDoubleClick ? PointState::DoubleClicked : PointState::Pressed);
    }
}

TEST(PointerOutput, AClickEndsTheTapItCompletes)
{
    // A right click forgets the tap it began as: the next tap on the same
    // spot is a press, not the second half of a double click.
    {
        PointerRig rig;
        rig.hold(700, 400, 65);
        rig.idle(3);
        rig.take();
        rig.hold(700, 400, 3);
        EXPECT_EQ(rig.take().front(), "mouse 700,400 move+ldown");
    }
    // A double click restarts the release count: a third and a fourth tap
    // 20 release calls apart are a double click again.
    {
        PointerRig rig;
        rig.hold(500, 300, 3);
        rig.idle(10);
        rig.hold(500, 300, 3);
        rig.idle(3);
        rig.hold(500, 300, 3);
        rig.idle(20);
        rig.take();
        rig.hold(500, 300, 3);
        EXPECT_EQ(rig.take().front(), "mouse 500,300 move+ldown+lup");
    }
}

TEST(PointerOutput, FirstTapMovementIsCountedPerTap)
{
    // Two taps that each move in two frames: neither moved in more than
    // three, so the tap after the second completes a double click.
    PointerRig rig;
    for (int nTap = 0; nTap < 2; ++nTap) {
        rig.hold(500, 300, 3);
        rig.hold(510, 300, 1);
        rig.hold(520, 300, 1);
        rig.idle(nTap == 0 ? 30 : 3);  // the first tap's wait runs out
    }
    rig.take();
    rig.hold(505, 300, 3);
    EXPECT_EQ(rig.take().front(), "mouse 500,300 move+ldown+lup");
}

TEST(PointerOutput, HoldingStillRightClicksExactlyOnce)
{
    PointerRig rig;
    // Two debounce frames, then the first output makes contact calls 1 and
    // 2; the 61st still call after those (contact call 64) right-clicks.
    rig.hold(700, 400, 64);
    EXPECT_EQ(withoutMoves(rig.take()), (EventLog{
                                            "mouse 700,400 move+ldown",
                                            "post 047E 700,400 50",
                                        }));
    rig.hold(700, 400, 1);
    EXPECT_EQ(rig.take(), (EventLog{
                              "mouse 700,400 lup",
                              "post 047E 700,400 60",
                              "mouse 700,400 move+rdown+rup",
                              "post 047E 700,400 30",
                              "mouse 700,400 move",
                              "post 047E 700,400 10",
                          }));
    EXPECT_EQ(rig.output.pointState(0), PointState::RightClicked);
    rig.hold(700, 400, 300);
    EXPECT_EQ(withoutMoves(rig.take()), EventLog{});
    rig.idle(1);
    EXPECT_EQ(rig.take(), (EventLog{
                              "mouse 700,400 move",
                              "mouse 700,400 lup",
                              "post 047E 700,400 10",
                              "post 047E 700,400 60",
                          }));
}

TEST(PointerOutput, HoldingWhereTheWindowOptsOutGivesNoRightClick)
{
    PointerRig rig;
    rig.probe.m_hUnder = 0x600001;
    rig.probe.m_properties[0x600001] = kTabletDisablePressAndHold;
    rig.hold(700, 400, 200);
    EXPECT_EQ(withoutMoves(rig.take()), (EventLog{
                                            "mouse 700,400 move+ldown",
                                            "post 047E 700,400 50",
                                        }));
    EXPECT_EQ(rig.probe.m_nReads, 1);
    EXPECT_EQ(rig.output.pointState(0), PointState::Pressed);
}

TEST(PointerOutput, RightClickNeedsTheHoldWithinTenPixelsOfThePress)
{
    struct Row {
        int x1, x2;  // a held pen's jitter between two pixels
        bool bRightClick;
    };
    for (const Row& r : {Row{709, 710, true}, Row{710, 711, false}}) {
        SCOPED_TRACE(r.x1);
        PointerRig rig;
        rig.hold(700, 400, 3);
        for (int i = 0; i < 100; ++i)
            rig.hold(i % 2 ? r.x2 : r.x1, 400, 1);
        const EventLog log = withoutMoves(rig.take());
        EXPECT_EQ(std::count(log.begin(), log.end(), "post 047E " + std::to_string(r.x1) + ",400 30") +
                      std::count(log.begin(), log.end(), "post 047E " + std::to_string(r.x2) + ",400 30"),
                  r.bRightClick ? 1 : 0);
    }
}

TEST(PointerOutput, AHoldRightClicksOnlyUpToContactCall64)
{
    // The hold counts from contact call 3 and needs 61 calls: begun at 3 it
    // right-clicks at call 64; a wobble that begins it at call 4 would need
    // call 65, which is past the hold's window.
    struct Row {
        const char* pName;
        std::array<int, 4> startX;  // the first four frames after the debounce
        bool bRightClick;
    };
    const Row rows[] = {
        {"still from the start", {700, 700, 700, 700}, true},
        {"wobble at the start", {675, 688, 725, 700}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pName);
        PointerRig rig;
        rig.hold(700, 400, 2);
        for (const int x : r.startX)
            rig.hold(x, 400, 1);
        for (int i = 0; i < 80; ++i)
            rig.hold(i % 2 ? 700 : 701, 400, 1);
        const EventLog log = withoutMoves(rig.take());
        EXPECT_EQ(std::any_of(log.begin(), log.end(),
                              [](const std::string& s) { return s.ends_with("+rdown+rup"); }),
                  r.bRightClick);
    }
}

TEST(PointerOutput, PointsOneToThreeOnlyPostMessages)
{
    PointerRig rig;
    for (int i = 0; i < 3; ++i) {
        rig.at(0, 0, 100, 100);
        rig.at(0, 1, 400, 200);
        rig.at(0, 2, 800, 300);
        rig.frame();
    }
    EXPECT_EQ(rig.take(), (EventLog{
                              "mouse 100,100 move+ldown",
                              "post 047E 100,100 50",
                              "mouse 100,100 move",
                              "post 047E 100,100 10",
                              "mouse 100,100 move",
                              "post 047E 100,100 10",
                              "post 0473 400,200 50",
                              "post 0473 400,200 10",
                              "post 0473 400,200 10",
                              "post 0474 800,300 50",
                              "post 0474 800,300 10",
                              "post 0474 800,300 10",
                          }));
    // Point 1 held: its right click is two messages, no mouse input.
    for (int i = 0; i < 70; ++i) {
        rig.lift(0, 0);
        rig.lift(0, 2);
        rig.at(0, 1, 400, 200);
        rig.frame();
    }
    const EventLog log = rig.take();
    EXPECT_EQ(withoutMoves(log), (EventLog{
                                     "mouse 100,100 lup",
                                     "post 047E 100,100 60",
                                     "post 0474 800,300 60",
                                     "post 0473 400,200 60",
                                     "post 0473 400,200 30",
                                 }));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& s) { return s.starts_with("mouse"); }),
              2);  // point 0's release: move and left up
}

TEST(PointerOutput, DoubleClickOfAnotherPointIsAMessageAndItsLiftAReleaseMessage)
{
    PointerRig rig;
    // Point 0 stays down throughout; point 1 taps twice.
    const auto frames = [&rig](bool bSecondPen, int n) {
        for (int i = 0; i < n; ++i) {
            rig.at(0, 0, 100, 100);
            if (bSecondPen)
                rig.at(0, 1, 600, 300);
            else
                rig.lift(0, 1);
            rig.frame();
        }
    };
    frames(true, 3);
    frames(false, 3);
    rig.take();
    frames(true, 3);
    EXPECT_EQ(withoutMoves(rig.take()), EventLog{"post 0473 600,300 70"});
    frames(false, 1);
    EXPECT_EQ(withoutMoves(rig.take()), EventLog{"post 0473 600,300 60"});
}

TEST(PointerOutput, OutputPointsAreTheFourLowestNumbersOverBothCameras)
{
    PointerRig rig;
    auto allFive = [&rig] {
        rig.at(0, 0, 100, 50);
        rig.at(0, 1, 200, 50);
        rig.at(0, 2, 300, 50);
        rig.at(1, 0, 1500, 50);
        rig.at(1, 1, 1600, 50);
    };
    for (int i = 0; i < 3; ++i) {
        allFive();
        rig.frame(2);
    }
    EventLog log = withoutMoves(rig.take());
    EXPECT_EQ(log, (EventLog{
                       "mouse 100,50 move+ldown",
                       "post 047E 100,50 50",
                       "post 0473 200,50 50",
                       "post 0474 300,50 50",
                       "post 0475 1500,50 50",
                   }));
    EXPECT_EQ(rig.cameras[1][1].nTouchId, 4);

    // Number 1 goes free (a frame later: the lifted slot still holds it in
    // its last frame); the fifth contact keeps its number 4, a new one takes 1.
    allFive();
    rig.lift(0, 1);
    rig.frame(2);
    for (int i = 0; i < 3; ++i) {
        allFive();
        rig.lift(0, 1);
        rig.at(1, 2, 1700, 60);
        rig.frame(2);
    }
    log = withoutMoves(rig.take());
    EXPECT_EQ(log, (EventLog{
                       "post 0473 200,50 60",
                       "post 0473 1700,60 50",
                   }));
    EXPECT_EQ(rig.cameras[1][2].nTouchId, 1);
    EXPECT_EQ(rig.cameras[1][1].nTouchId, 4);
    EXPECT_EQ(rig.cameras[0][1].nTouchId, -1);
}

TEST(PointerOutput, MouseNeverLandsOffEveryScreen)
{
    // Below the rig's right-hand monitor is no screen at all.
    PointerRig rig;

    rig.hold(2500, 500, 3);  // on the second monitor, global pixels
    EXPECT_EQ(withoutMoves(rig.take()), (EventLog{
                                            "mouse 2500,500 move+ldown",
                                            "post 047E 2500,500 50",
                                        }));
    rig.idle(30);
    rig.take();

    rig.hold(2500, 1000, 3);
    rig.idle(1);
    // No record moves the pointer there; the button still comes up.
    EXPECT_EQ(rig.take(), (EventLog{
                              "post 047E 2500,1000 50",
                              "post 047E 2500,1000 10",
                              "post 047E 2500,1000 10",
                              "mouse 2500,1000 lup",
                              "post 047E 2500,1000 10",
                              "post 047E 2500,1000 60",
                          }));
}

TEST(PointerOutput, PointMessagesGoToTheWhiteboardWindowOnceSeen)
{
    PointerRig rig;
    rig.output.setTargetWindow(kNoWindow);
    rig.hold(100, 100, 3);
    // No window yet: X needs one to send to, so nothing is posted.
    EXPECT_EQ(withoutMoves(rig.take()), EventLog{"mouse 100,100 move+ldown"});
    rig.messenger.m_visible[PointerRig::kBoard] = true;
    rig.hold(100, 100, 1);
    EXPECT_TRUE(rig.output.isTargetVisible());
    EXPECT_EQ(rig.take(), (EventLog{"mouse 100,100 move", "post 047E 100,100 10"}));
    EXPECT_EQ(rig.messenger.m_targets, std::vector<WindowHandle>{PointerRig::kBoard});
    // wParam: x in the high word, y in the low word.
    EXPECT_EQ(rig.messenger.m_wParams, std::vector<std::uint32_t>{(100u << 16) | 100u});

    // Hidden again: still the target, no longer visible.
    rig.messenger.m_visible.clear();
    rig.hold(100, 100, 1);
    EXPECT_FALSE(rig.output.isTargetVisible());
    EXPECT_EQ(rig.messenger.m_targets.size(), 2u);

    // On a monitor above the primary y is negative: its low word is kept whole.
    rig.output.contact(1, 100, -5);
    EXPECT_EQ(rig.messenger.m_wParams.back(), (100u << 16) | 0xFFFBu);
}

TEST(PointerOutput, NothingGoesOutWhileTrackingIsDisabled)
{
    PointerRig rig;
    rig.context.bTrackingEnabled = false;
    rig.hold(100, 100, 10);
    rig.frame(0);
    EXPECT_EQ(rig.take(), EventLog{});
}

TEST(PointerOutput, NoCameraNoDispatch)
{
    PointerRig rig;
    rig.messenger.m_visible[PointerRig::kBoard] = true;
    rig.at(0, 0, 100, 100);
    for (int i = 0; i < 5; ++i)
        rig.frame(0);
    EXPECT_EQ(rig.take(), EventLog{});
    EXPECT_FALSE(rig.output.isTargetVisible()) << "not even the whiteboard window is looked at";
}

TEST(PointerOutput, OnlyFourPointsExist)
{
    PointerRig rig;
    EXPECT_FALSE(rig.output.contact(4, 10, 10));
    EXPECT_FALSE(rig.output.release(4));
    EXPECT_FALSE(rig.output.contact(-1, 10, 10));
    EXPECT_EQ(rig.take(), EventLog{});
}

TEST(PointerOutput, ReleaseAllLiftsWhateverIsDownOnEitherRoute)
{
    struct Row {
        const char* pName;
        bool bTouchChosen;
        EventLog expected;
    };
    const Row rows[] = {
        {"mouse",
         false,
         {"mouse 300,300 move", "mouse 300,300 lup", "post 047E 300,300 10",
          "post 047E 300,300 60"}},
        {"touch", true, {"touch 0:300,300:40002"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pName);
        PointerRig rig(/*bTouchAvailable=*/true);
        rig.context.bTouchRoute = r.bTouchChosen;
        rig.hold(300, 300, 5);
        rig.take();
        rig.output.releaseAll();
        EXPECT_EQ(rig.take(), r.expected);
        rig.output.releaseAll();
        EXPECT_EQ(rig.take(), EventLog{});
    }
}

}  // namespace
