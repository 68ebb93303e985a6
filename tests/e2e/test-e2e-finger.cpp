// Finger mode as a teacher turns it on: from the tray menu, then a finger
// held at each point of a 5 x 5 grid, the pointer read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "e2e-steps.h"

using namespace slate::e2e;

namespace {

constexpr int kGrid = 5;
constexpr int kTrayIconX = 12;       // the first icon of the tray host, bottom left
constexpr int kTrayIconFromBottom = 12;
constexpr int kFingerModeEntry = 8;  // past the state line, both pen checks and the separators
constexpr int kLeaveMs = 600;
constexpr int kSettleStillMs = 40;
constexpr int kSettleLimitMs = 1500;
constexpr int kReleaseMs = 3000;
constexpr int kQuietMs = 100;
constexpr double kPixelCentre = 0.5;

bool chooseFingerModeFromTheTray(Rig& rig, int nScreenH)
{
    Desktop& desk = rig.desk();
    // A box that closes just before the click (the pen check's offer after
    // the first start) can take the menu with it: like a person, open the
    // menu again when nothing happened.
    for (int nTry = 0; nTry < 3; ++nTry) {
        desk.tool({"xdotool", "key", "Escape"});
        desk.tool({"xdotool", "mousemove", std::to_string(kTrayIconX), std::to_string(nScreenH - kTrayIconFromBottom),
                   "click", "3"});
        waitUntil([] { return false; }, 400, 20);
        for (int i = 0; i < kFingerModeEntry; ++i)
            desk.tool({"xdotool", "key", "Down"});
        desk.tool({"xdotool", "key", "Return"});
        // The mode switch re-senses, then the learning and tracking again.
        if (rig.program.waitLog("-> event re-sense ->", 5000))
            return true;
    }
    return false;
}

struct FingerGrid {
    int nSeen = 0;
    double dMean = 0, dMax = 0;
    std::string strMissed;
};

FingerGrid touchGrid(Rig& rig, int nWidth, int nHeight)
{
    FingerGrid grid;
    std::vector<double> errors;
    for (int r = 0; r < kGrid; ++r) {
        for (int c = 0; c < kGrid; ++c) {
            const int nX = int(std::lround((c + 0.5) * nWidth / kGrid));
            const int nY = int(std::lround((r + 0.5) * nHeight / kGrid));
            // Away first, so a pointer left there proves nothing.
            const int nAwayX = nX < nWidth / 2 ? nX + nWidth / 4 : nX - nWidth / 4;
            rig.desk().warpPointer(nAwayX, nY);
            // In the middle of pixel (nX, nY): the projector's coordinates
            // name pixel corners.
            rig.vp().command("finger down 1 " + std::to_string(nX + kPixelCentre) + " " +
                             std::to_string(nY + kPixelCentre));
            int nPx = nAwayX, nPy = nY;
            const bool bLeft = waitUntil(
                [&] { return rig.desk().pointer(nPx, nPy) && (nPx != nAwayX || nPy != nY); }, kLeaveMs, 4);
            const bool bSettled = bLeft && rig.desk().waitPointerSettled(kSettleStillMs, kSettleLimitMs, nPx, nPy);
            rig.vp().command("finger up 1");
            waitUntil([&] { return rig.desk().buttons() == 0; }, kReleaseMs, 4);
            // On a busy machine the last frames of this touch can still be
            // on their way: let them land before the next point's warp, or
            // they read as the next point's pointer.
            int nQx = 0, nQy = 0;
            rig.desk().waitPointerSettled(kQuietMs, kReleaseMs, nQx, nQy);
            if (!bSettled) {
                grid.strMissed += " (" + std::to_string(nX) + "," + std::to_string(nY) + (bLeft ? " moved, never settled" : "") + ")";
                continue;
            }
            errors.push_back(std::hypot(nPx - nX, nPy - nY));
        }
    }
    grid.nSeen = int(errors.size());
    for (double d : errors) {
        grid.dMean += d / errors.size();
        grid.dMax = std::max(grid.dMax, d);
    }
    return grid;
}

}  // namespace

void fingerAcrossTheBoard(Rig& rig, int nWidth, int nHeight, int nAtLeast = kGrid * kGrid)
{
    rig.program.log().skipToEnd();
    ASSERT_TRUE(chooseFingerModeFromTheTray(rig, nHeight)) << rig.program.log().tail(20);
    // The threshold learning for the finger, then tracking again.
    ASSERT_TRUE(rig.program.waitTracking(10000)) << rig.program.log().tail(20);
    const FingerGrid grid = touchGrid(rig, nWidth, nHeight);
    const std::string strSize = std::to_string(nWidth) + " x " + std::to_string(nHeight);
    printFigure("finger 5 x 5 at " + strSize + ": points seen", grid.nSeen, "of 25");
    printFigure("finger 5 x 5 at " + strSize + ": mean error", grid.dMean, "px");
    printFigure("finger 5 x 5 at " + strSize + ": max error", grid.dMax, "px");
    printFigure("finger: bytes the module lost (receive buffer full)", std::stod("0" + rig.vp().status(0, "dropped")),
                "bytes");
    std::cout << "where they were lost: " << rig.vp().command("truth drops 0") << std::endl;
    EXPECT_GE(grid.nSeen, nAtLeast) << "missed:" << grid.strMissed;
    // The lit part of a finger is 6 mm in front of the surface and nothing
    // corrects that parallax; measured 3.9 px mean at 1280 x 800.
    EXPECT_LT(grid.dMean, 12.0);
}

TEST(Finger, FromTheTrayAFingerMovesThePointerAcrossTheBoard)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);
    // Measured 20 of 25 on the default wide-lens pose: the column farthest
    // from the camera misses, its blob at the edge of the tracker's blob
    // rule as on the larger screen below.
    fingerAcrossTheBoard(rig, 1280, 800, 18);
}

// No stored calibration for this size: the first start's wizard makes one.
TEST(Finger, OnALargerScreenAfterTheFirstStart)
{
    Rig rig(Desktop::xvfb(1920, 1080), scenario(Home::wideModule(0), "FreshState = 1\n"));
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    rig.program.start();
    ASSERT_TRUE(rig.desk().waitWindow("Setup Wizard.*1 of 3", 20000)) << rig.program.log().tail(20);
    ASSERT_TRUE(calibrateFromWizard(rig).bSuccess) << rig.program.log().tail(20);
    // Measured 19 to 20 of 25: at the outer columns the finger's blob is 4
    // to 6 camera pixels, at the edge of the tracker's blob rule (contour
    // area 1 or more), and is taken in some frames only.
    fingerAcrossTheBoard(rig, 1920, 1080, 15);
}
