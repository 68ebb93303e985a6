// The TUIO output of the installed program as a real client hears it:
// oscdump receives a pen stroke and two pens touching at once; the printout
// is parsed back (session ids, alive lists, positions, frame numbers).

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "e2e-steps.h"
#include "test-oscdump.h"

using namespace slate::e2e;
using slate::test::TuioFrameHeard;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// Positions against the pen's true ones, as a share of the screen's height
// (the calibration's own error included).
constexpr double kPositionShare = 0.005;
// A cursor names its pointer's pixel (index / size); the pens' points are
// continuous, pixel i spanning [i, i + 1), so the pixel's centre is compared.
constexpr double kPixelCentre = 0.5;

void waitFrames(int nFrames)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(17 * nFrames));
}

// The gestures heard: runs of frames with someone alive, each ended by a
// frame with an empty alive list.
std::vector<std::vector<const TuioFrameHeard*>> gestures(const std::vector<TuioFrameHeard>& frames)
{
    std::vector<std::vector<const TuioFrameHeard*>> out;
    bool bOpen = false;
    for (const TuioFrameHeard& f : frames) {
        if (f.alive.empty()) {
            bOpen = false;
            continue;
        }
        if (!bOpen)
            out.emplace_back();
        bOpen = true;
        out.back().push_back(&f);
    }
    return out;
}

TEST(Tuio, OscdumpHearsAPenStrokeAndTwoPensAtOnce)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    const int nPort = slate::test::freeUdpPort();
    ASSERT_GT(nPort, 0);
    const std::string strConfig = rig.home.configFolder() + "/config.ini";
    writeFile(strConfig, readFile(strConfig) + "\n[TUIO]\nEnabled=1\nHost=127.0.0.1\nPort=" +
                             std::to_string(nPort) + "\n");
    const std::string strDump = rig.home.path("oscdump.txt");
    Process::Options options;
    options.env = baseEnv({});
    options.strOutput = strDump;
    Process dump({"/usr/bin/oscdump", "-L", std::to_string(nPort)}, options);
    ASSERT_GT(dump.pid(), 0);
    SLATE_E2E_START_CALIBRATED(rig);
    ASSERT_TRUE(rig.program.waitLog("tuio: cursors to", 5000)) << rig.program.log().tail(20);

    // A stroke from (300, 300) to (900, 500), then lifted.
    constexpr int kSteps = 30;
    rig.vp().penDown(1, 300, 300);
    waitFrames(6);
    for (int i = 1; i <= kSteps; ++i) {
        rig.vp().penMove(1, 300 + 600.0 * i / kSteps, 300 + 200.0 * i / kSteps);
        waitFrames(1);
    }
    waitFrames(6);
    rig.vp().penUp(1);
    waitFrames(20);
    // Two pens held still at once, then both lifted.
    rig.vp().penDown(1, 400, 600);
    rig.vp().penDown(2, 900, 200);
    waitFrames(20);
    rig.vp().penUp(1);
    rig.vp().penUp(2);
    waitFrames(20);

    const std::vector<TuioFrameHeard> frames = slate::test::parseOscdump(readFile(strDump));
    ASSERT_FALSE(frames.empty());
    int nLastFseq = 0;
    for (const TuioFrameHeard& f : frames) {
        EXPECT_EQ(f.strSource.rfind("\"slatework@", 0), 0U) << f.strSource;
        EXPECT_GT(f.nFseq, nLastFseq);
        nLastFseq = f.nFseq;
        // Every cursor set belongs to the alive list of its frame.
        for (const auto& c : f.cursors)
            EXPECT_NE(std::find(f.alive.begin(), f.alive.end(), c.nId), f.alive.end());
    }

    const auto heard = gestures(frames);
    ASSERT_EQ(heard.size(), 2U);

    // The stroke: one session, its path along the pen's.
    ASSERT_GE(heard[0].size(), 20U);
    std::set<int> strokeIds;
    double dWorst = 0;
    for (const TuioFrameHeard* f : heard[0]) {
        ASSERT_EQ(f->cursors.size(), 1U);
        strokeIds.insert(f->cursors[0].nId);
        // Distance to the segment, in shares of the screen's height.
        const double dX = f->cursors[0].dX * kWidth + kPixelCentre, dY = f->cursors[0].dY * kHeight + kPixelCentre;
        const double t = std::clamp(((dX - 300) * 600 + (dY - 300) * 200) / (600.0 * 600 + 200 * 200), 0.0, 1.0);
        dWorst = std::max(dWorst, std::hypot(dX - (300 + 600 * t), dY - (300 + 200 * t)) / kHeight);
    }
    EXPECT_EQ(strokeIds.size(), 1U);
    printFigure("tuio: stroke, farthest from the pen's path", dWorst * 100, "% of the height");
    EXPECT_LT(dWorst, kPositionShare);

    // Two pens: two new sessions, each where its pen is (the pens go down
    // and up a frame or so apart, so some frames hold one).
    std::set<int> touchIds;
    double dWorstHeld = 0;
    int nFramesWithBoth = 0;
    for (const TuioFrameHeard* f : heard[1]) {
        nFramesWithBoth += f->cursors.size() == 2 ? 1 : 0;
        for (const auto& c : f->cursors) {
            touchIds.insert(c.nId);
            const bool bFirst = c.dX * kWidth < 640;
            const double dOff = std::hypot(c.dX * kWidth + kPixelCentre - (bFirst ? 400 : 900),
                                           c.dY * kHeight + kPixelCentre - (bFirst ? 600 : 200)) / kHeight;
            dWorstHeld = std::max(dWorstHeld, dOff);
        }
    }
    EXPECT_GE(nFramesWithBoth, 10);
    printFigure("tuio: two pens, farthest from their pens", dWorstHeld * 100, "% of the height");
    EXPECT_LT(dWorstHeld, kPositionShare);
    EXPECT_EQ(touchIds.size(), 2U);
    for (const int nId : touchIds)
        EXPECT_EQ(strokeIds.count(nId), 0U);
    // After the lift: an empty alive list.
    EXPECT_TRUE(frames.back().alive.empty());
}

}  // namespace
