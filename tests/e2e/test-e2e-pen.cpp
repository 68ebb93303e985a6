// The pen as a teacher uses it, seen by a real X client window: a stroke
// arrives as a press, motion and a release along the pen's path, a tap as a
// click, two taps as a double click, a held pen as a right click.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "e2e-steps.h"

using namespace slate::e2e;

namespace {

using Event = InputRecorder::Event;

std::string describe(const std::vector<Event>& events)
{
    std::string strOut;
    for (const Event& e : events)
        if (e.eKind != Event::Motion)
            strOut += std::string(e.eKind == Event::Press ? " press" : " release") + std::to_string(e.nButton) + "@" +
                      std::to_string(e.nX) + "," + std::to_string(e.nY) + " t" + std::to_string(e.nTime);
    return strOut;
}

bool isButton(const Event& e, Event::Kind eKind, int nButton)
{
    return e.eKind == eKind && e.nButton == nButton;
}

// Distance of (x, y) to the segment a-b.
double toSegment(double x, double y, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

class Pen : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pRig = calibratedRig();
        SLATE_E2E_START_CALIBRATED(*m_pRig);
        m_pRecorder = std::make_unique<InputRecorder>(m_pRig->desk().display(), 0, 0, 1280, 800);
        ASSERT_TRUE(m_pRecorder->ready());
    }

    // Where the program puts a still pen at (x, y): the calibration's own
    // error, so that the path is judged by the tracking alone.
    void mapped(int nX, int nY, int& nPx, int& nPy)
    {
        ASSERT_TRUE(penPoint(rig(), nX, nY, nPx, nPy));
        waitReleased();
    }

    void waitReleased()
    {
        ASSERT_TRUE(recorder().waitFor([](const Event& e) { return isButton(e, Event::Release, 1); }, 2000));
        waitUntil([&] { return rig().desk().buttons() == 0; }, 1000, 4);
        recorder().drain(30);
        recorder().clear();
    }

    Rig& rig() { return *m_pRig; }
    InputRecorder& recorder() { return *m_pRecorder; }

private:
    std::unique_ptr<Rig> m_pRig;
    std::unique_ptr<InputRecorder> m_pRecorder;
};

}  // namespace

TEST_F(Pen, StrokeArrivesAsPressMotionAndReleaseAlongThePath)
{
    constexpr int kAx = 300, kAy = 250, kBx = 950, kBy = 560;
    int nMax = 0, nMay = 0, nMbx = 0, nMby = 0;
    mapped(kAx, kAy, nMax, nMay);
    mapped(kBx, kBy, nMbx, nMby);

    // About 8 pixels a frame, a brisk stroke.
    constexpr int kSteps = 80;
    rig().vp().penDown(1, kAx, kAy);
    for (int i = 1; i <= kSteps; ++i) {
        ::usleep(16000);
        rig().vp().penMove(1, kAx + (kBx - kAx) * i / double(kSteps), kAy + (kBy - kAy) * i / double(kSteps));
    }
    ::usleep(100000);
    rig().vp().penUp(1);
    ASSERT_TRUE(recorder().waitFor([](const Event& e) { return isButton(e, Event::Release, 1); }, 2000));

    const auto& events = recorder().events();
    ASSERT_FALSE(events.empty());
    const auto first = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.eKind != Event::Motion; });
    ASSERT_TRUE(first != events.end() && isButton(*first, Event::Press, 1)) << "the stroke did not begin with a press";
    // The press goes out at the contact's third frame, on the path.
    EXPECT_LT(toSegment(first->nX, first->nY, nMax, nMay, nMbx, nMby), 3.0);
    EXPECT_LT(std::hypot(first->nX - nMax, first->nY - nMay), 30.0);
    // Once ten frames of smoothing history lie on the path, the pointer stays
    // on it; against the pen's own position the calibration adds its error.
    double dWorst = 0, dWorstRaw = 0, dSum = 0;
    int nMotion = 0, nPresses = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        nPresses += isButton(e, Event::Press, 1);
        if (e.eKind != Event::Motion)
            continue;
        if (++nMotion <= 10)
            continue;
        const double d = toSegment(e.nX, e.nY, nMax, nMay, nMbx, nMby);
        dWorst = std::max(dWorst, d);
        dSum += d;
        dWorstRaw = std::max(dWorstRaw, toSegment(e.nX, e.nY, kAx, kAy, kBx, kBy));
    }
    ASSERT_GT(nMotion, 40) << "too little motion reached the window";
    EXPECT_EQ(nPresses, 1) << "the stroke broke into several presses";
    printFigure("stroke: distance to the mapped path once settled, mean", dSum / (nMotion - 10), "px");
    printFigure("stroke: distance to the mapped path once settled, max", dWorst, "px");
    printFigure("stroke: distance to the pen's own path, max", dWorstRaw, "px");
    EXPECT_LT(dWorst, 3.0);
    const Event& last = events.back();
    EXPECT_TRUE(isButton(last, Event::Release, 1));
    // Where the pointer rested while the pen stood still at the end.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->eKind == Event::Motion && (it->nX != last.nX || it->nY != last.nY)) {
            printFigure("stroke: pointer at rest short of the still pen", std::hypot(it->nX - nMbx, it->nY - nMby),
                        "px");
            break;
        }
    }
    // A pen that stops leaves the smoothed pointer behind it (the smoother
    // takes no repeated positions); the release goes out where the pen was.
    EXPECT_NEAR(last.nX, nMbx, 3);
    EXPECT_NEAR(last.nY, nMby, 3);
}

TEST_F(Pen, TapClicksTwoTapsDoubleClickAHeldPenRightClicks)
{
    int nPx = 0, nPy = 0;
    mapped(400, 300, nPx, nPy);

    // Tap: one press and one release where the pen touched.
    rig().vp().penDown(1, 400, 300);
    ASSERT_TRUE(recorder().waitFor([](const Event& e) { return isButton(e, Event::Press, 1); }, 2000));
    rig().vp().penUp(1);
    ASSERT_TRUE(recorder().waitFor([](const Event& e) { return isButton(e, Event::Release, 1); }, 2000));
    recorder().drain(100);
    int nPresses = 0;
    for (const Event& e : recorder().events()) {
        nPresses += e.eKind == Event::Press;
        if (e.eKind != Event::Motion) {
            EXPECT_NEAR(e.nX, nPx, 3);
            EXPECT_NEAR(e.nY, nPy, 3);
        }
    }
    EXPECT_EQ(nPresses, 1);
    recorder().clear();
    ::usleep(600000);  // the next tap is a new first tap

    // Two quick taps at one place: two clicks close in time and place.
    mapped(800, 500, nPx, nPy);
    ::usleep(600000);
    for (int nTap = 0; nTap < 2; ++nTap) {
        rig().vp().penDown(1, 800, 500);
        ASSERT_TRUE(recorder().waitFor([](const Event& e) { return isButton(e, Event::Press, 1); }, 2000));
        rig().vp().penUp(1);
        ASSERT_TRUE(recorder().waitFor([](const Event& e) { return isButton(e, Event::Release, 1); }, 2000));
        if (nTap == 0)
            recorder().waitFor([](const Event&) { return false; }, 40);
    }
    recorder().drain(150);
    std::vector<Event> presses;
    for (const Event& e : recorder().events())
        if (e.eKind == Event::Press)
            presses.push_back(e);
    ASSERT_EQ(presses.size(), 2u) << describe(recorder().events());
    EXPECT_EQ(presses[1].nButton, 1);
    EXPECT_LT(presses[1].nTime - presses[0].nTime, 400u) << "too slow for a double click";
    EXPECT_NEAR(presses[1].nX, presses[0].nX, 3);
    EXPECT_NEAR(presses[1].nY, presses[0].nY, 3);
    EXPECT_NEAR(presses[0].nX, nPx, 3);
    EXPECT_NEAR(presses[0].nY, nPy, 3);
    waitUntil([&] { return rig().desk().buttons() == 0; }, 1000, 4);
    recorder().clear();
    ::usleep(600000);

    // Held still for a second: the left press is taken back, a right click follows.
    mapped(600, 650, nPx, nPy);
    rig().vp().penDown(1, 600, 650);
    ASSERT_TRUE(recorder().waitFor([](const Event& e) { return isButton(e, Event::Release, 3); }, 4000))
        << "no right click";
    rig().vp().penUp(1);
    recorder().drain(150);
    std::vector<int> buttons;
    for (const Event& e : recorder().events()) {
        if (e.eKind == Event::Motion)
            continue;
        buttons.push_back(e.eKind == Event::Press ? e.nButton : -e.nButton);
        if (e.nButton == 3) {
            EXPECT_NEAR(e.nX, nPx, 3);
            EXPECT_NEAR(e.nY, nPy, 3);
        }
    }
    EXPECT_EQ(buttons, (std::vector<int>{1, -1, 3, -3})) << describe(recorder().events());
    EXPECT_EQ(rig().desk().buttons(), 0u) << "a button stayed down";
}
