/*
 * Tests the automatic calibration from its parts up to whole attempts: the dot sweep on difference
 * pictures, the choice of exposure, then AutoCalibrator frame by frame. In the sweep tests the
 * plain form is the reference that the other forms must match on drawn and simulated pictures. In
 * the attempts AutoCalRig closes the loop: the handler changes paint state and gain on the
 * recorders, and these decide which picture it is fed next. beginAttempt has to come before the
 * frames, since it sets the gain and clears the frame counter.
 */
#include <functional>
#include <map>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "autocal-scene.h"
#include "calib-recorders.h"
#include "calibration-layout.h"
#include "settings-config-store.h"
#include "sim-optics.h"
#include "sim-sensor.h"
#include "test-tempdir.h"
#include "tracking-autocal.h"

using namespace slate;
using test::RecordingGain;
using test::RecordingPaintTarget;

namespace {

// 166 frames, the exact length of an attempt whose white settles at once. Waits for an unsettled
// white make it longer, so attempt() allows twice as many by default.
constexpr int kFramesOfAttempt = 10 + 54 + 84 + 18;

cv::Mat blank(int v = 0)
{
    return cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(v));
}

// ---- the sweep: both forms agree

// Screen difference and dot difference with clutter: a bright quad with a
// gradient, distractor blobs, dots of mixed size and contrast in and out of
// the screen, noise.
void clutteredScene(std::uint32_t nSeed, cv::Mat& F, cv::Mat& G)
{
    std::mt19937 rng(nSeed);
    std::uniform_int_distribution<int> u(0, 1 << 20);
    F = blank();
    G = blank();
    const int x0 = 20 + u(rng) % 60;
    const int y0 = 10 + u(rng) % 60;
    // The corners go round the quad in order, as fillConvexPoly needs. Even the largest draws keep
    // it in the frame: x0 is at most 79, so the right edge ends at 79 + 559 = 638.
    std::vector<cv::Point> quad = {{x0, y0}, {x0 + 460 + u(rng) % 100, y0 + u(rng) % 20},
                                   {x0 + 480 + u(rng) % 80, y0 + 180 + u(rng) % 120},
                                   {x0 - 10 + u(rng) % 20, y0 + 170 + u(rng) % 100}};
    cv::fillConvexPoly(F, quad, cv::Scalar(120 + u(rng) % 100));
    cv::Mat ramp(kFrameHeight, kFrameWidth, CV_8UC1);
    // Takes 0 off at the left edge and up to 639 * 60 / 640 = 59 at the right, so a rising
    // threshold loses the quad from its right side first.
    for (int x = 0; x < kFrameWidth; ++x)
        ramp.col(x).setTo(x * 60 / kFrameWidth);
    cv::subtract(F, ramp, F, F);
    // These are drawn over the quad, so a dark one can also cut a hole into the screen blob.
    for (int i = 0; i < 3; ++i)
        cv::rectangle(F, cv::Rect(u(rng) % 600, u(rng) % 440, 10 + u(rng) % 420, 10 + u(rng) % 110),
                      cv::Scalar(u(rng) % 256), cv::FILLED);
    // Radii run from 3 to 22 and the places are free, so some dots are too small to count, some
    // overlap and some lie off the screen.
    for (int i = 0; i < 24; ++i)
        cv::circle(G, cv::Point(u(rng) % 640, u(rng) % 480), 3 + u(rng) % 20,
                   cv::Scalar(20 + u(rng) % 230), cv::FILLED);
    cv::Mat noise(kFrameHeight, kFrameWidth, CV_8UC1);
    // The upper bound is exclusive: seed 1 gives noise of 0 to 6. The values come from OpenCV's
    // own generator and not from rng, so nSeed fixes the shapes but not the noise; the forms are
    // compared on one and the same picture.
    cv::randu(noise, 0, 6 + nSeed % 5);
    F += noise;
    cv::randu(noise, 0, 4);
    G += noise;
}

TEST(DetectionSweep, FastFormFindsWhatThePlainFormFinds)
{
    struct Row {
        const char* name;
        std::function<void(cv::Mat&, cv::Mat&)> make;
        // False makes no claim that there are none; the forms then just have to agree with each
        // other.
        bool bExpectCandidates;
        bool bMasksNest = true;  // the one-pass form answers
    };
    const auto sim = [](sim::ModuleScenario pose, double dGain, double dVisible, bool bCeiling) {
        // Captures by copy, because the returned function runs long after this call's arguments
        // are gone.
        return [=](cv::Mat& F, cv::Mat& G) {
            const test::AutoCalScene scene = test::renderAutoCalScene(pose, dGain, dVisible, bCeiling);
            F = scene.screenDiff.clone();
            G = scene.dotDiff.clone();
        };
    };
    sim::ModuleScenario noisy = test::widePose(6.0, 7);
    sim::ModuleScenario barrel = test::widePose();
    barrel.dDistortionK1 = -0.15;
    sim::ModuleScenario ceiling = test::widePose();
    ceiling.eMount = sim::Mount::Ceiling;
    sim::ModuleScenario edge = test::widePose();
    edge.corners = {{{-20.0, -15.0}, {650.0, -10.0}, {660.0, 300.0}, {-30.0, 290.0}}};
    std::vector<Row> rows = {
        {"default wide pose", sim(test::widePose(), 1.2, 100, false), true},
        {"noisy sensor", sim(noisy, 1.2, 100, false), true},
        {"strong barrel", sim(barrel, 1.2, 100, false), true},
        {"ceiling mount", sim(ceiling, 1.2, 100, true), true},
        {"dim picture", sim(test::widePose(), 0.6, 40, false), true},
        {"saturated white", sim(test::widePose(), 4.0, 200, false), false},
        {"screen beyond the frame", sim(edge, 1.2, 100, false), false},
        // One raw frame each, no medians: specks, hot pixels and flicker stay.
        {"realistic projector", sim(test::realisticWidePose(1), 1.2, 100, false), false},
        {"realistic projector, dim", sim(test::realisticWidePose(2), 0.6, 40, false), false},
        {"nothing projected", [](cv::Mat& F, cv::Mat& G) { F = blank(); G = blank(); }, false},
    };
    for (std::uint32_t nSeed = 1; nSeed <= 6; ++nSeed)
        rows.push_back({"cluttered", [nSeed](cv::Mat& F, cv::Mat& G) { clutteredScene(nSeed, F, G); }, false});
    // A bright blob is the screen until a dimmer, larger one qualifies: the
    // masks do not nest and the lane form answers.
    rows.push_back({"the screen blob moves",
                    [](cv::Mat& F, cv::Mat& G) {
                        F = blank();
                        G = blank();
                        F(cv::Rect(20, 20, 420, 110)).setTo(200);
                        F(cv::Rect(40, 200, 560, 250)).setTo(90);
                        // Two groups of 4 x 2 dots at x 80 to 170 and 280 to 370, y 240 and 290.
                        // They all lie in the lower block, so they can count only once that block
                        // has become the screen.
                        for (int i = 0; i < 16; ++i)
                            cv::circle(G, {80 + 30 * (i % 4) + 200 * (i / 8), 240 + 50 * ((i / 4) % 2)}, 6,
                                       cv::Scalar(150), cv::FILLED);
                    },
                    false, false});

    // Both work areas are kept over all rows, so anything a sweep leaves behind from one picture
    // would show up as a difference in the next.
    SweepWork plainWork;
    SweepWork fastWork;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cv::Mat F;
        cv::Mat G;
        row.make(F, G);
        // Copies from before the sweeps, to show at the end of the row that none of the forms
        // wrote into its input pictures.
        const cv::Mat F0 = F.clone();
        const cv::Mat G0 = G.clone();
        SweepResult plain;
        sweepDotsPlain(F, G, plainWork, plain);
        if (row.bExpectCandidates) {
            EXPECT_FALSE(plain.candidates.empty());
        }
        // The one-pass form answers every row here; the lane form is its
        // fallback and is held to the same results.
        SweepResult levels;
        const bool bAnswered = sweepDotsByLevels(F, G, fastWork.levels, levels);
        EXPECT_EQ(bAnswered, row.bMasksNest);
        SweepResult lanes;
        sweepDotsInLanes(F, G, fastWork, lanes);
        SweepResult fast;
        sweepDotsFast(F, G, fastWork, fast);
        std::vector<const SweepResult*> answers = {&lanes, &fast};
        // When the one-pass form declines, its result is left out of the comparison.
        if (bAnswered)
            answers.push_back(&levels);
        for (const SweepResult* pFast : answers) {
            EXPECT_EQ(plain.nLastResult, pFast->nLastResult);
            // The sizes are asserted first because the loop below reads both lists with the same
            // index.
            ASSERT_EQ(plain.candidates.size(), pFast->candidates.size());
            for (std::size_t i = 0; i < plain.candidates.size(); ++i)
                EXPECT_EQ(plain.candidates[i], pFast->candidates[i]) << "candidate " << i;
        }
        EXPECT_EQ(cv::norm(F, F0, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(G, G0, cv::NORM_INF), 0.0);
    }
}

// ---- the sweep: what counts as the pattern

struct SyntheticPattern {
    cv::Rect screen{60, 40, 500, 220};
    int nScreenLevel = 200;
    int nDotLevel = 150;
    int nRadius = 10;
    std::vector<cv::Point> dots;

    SyntheticPattern()
    {
        // The centres lie at x 100, 240, 380, 520 and y 70, 122, 174, 226. With radius 10 the dots
        // stay apart and inside the screen, which ends at x 559 and y 259.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                dots.emplace_back(screen.x + 40 + c * 140, screen.y + 30 + r * 52);
    }
    // F plays white minus black and G white minus pattern, so the dots are bright in G and leave
    // no trace in F.
    void draw(cv::Mat& F, cv::Mat& G) const
    {
        F = blank();
        G = blank();
        cv::rectangle(F, screen, cv::Scalar(nScreenLevel), cv::FILLED);
        for (const cv::Point& p : dots)
            cv::circle(G, p, nRadius, cv::Scalar(nDotLevel), cv::FILLED);
    }
};

TEST(DetectionSweep, SixteenDotsGiveOneCandidatePerThresholdBelowBothLevels)
{
    SyntheticPattern pattern;
    cv::Mat F;
    cv::Mat G;
    pattern.draw(F, G);
    SweepWork work;
    SweepResult result;
    sweepDotsPlain(F, G, work, result);
    // A pixel counts when it is above the threshold. With dots at 150 and the screen at 200,
    // thresholds 149 down to 1 each see all sixteen dots: 149 candidates, the highest threshold
    // first.
    ASSERT_EQ(result.candidates.size(), std::size_t(pattern.nDotLevel - 1));
    EXPECT_EQ(result.candidates.front().nThreshold, pattern.nDotLevel - 1);
    EXPECT_EQ(result.nLastResult, 16);
    const DotCandidate& c = result.candidates.front();
    EXPECT_EQ(c.screenRect, cv::Rect(55, 35, 510, 230));
    // Each point just has to lie on some dot; their order is not checked here.
    for (const CalPoint& p : c.points) {
        const bool bNear = std::any_of(pattern.dots.begin(), pattern.dots.end(), [&](const cv::Point& d) {
            return std::hypot(p.x - d.x, p.y - d.y) < 0.01;
        });
        EXPECT_TRUE(bNear) << p.x << "," << p.y;
    }
}

TEST(DetectionSweep, DotCountsOtherThanSixteenGiveNoCandidate)
{
    struct Row {
        const char* name;
        std::function<void(SyntheticPattern&)> change;
        int nCount;
    };
    // The added dot at (300, 250) lies between two columns and below the last row, so it touches
    // no other dot and counts as one more. Radius 3 makes a dot 7 pixels wide, one short of the
    // smallest side that counts.
    const Row rows[] = {
        {"15 visible dots", [](SyntheticPattern& p) { p.dots.pop_back(); }, 15},
        {"17 dots inside the mask", [](SyntheticPattern& p) { p.dots.emplace_back(300, 250); }, 17},
        {"too small to be a dot", [](SyntheticPattern& p) { p.nRadius = 3; }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SyntheticPattern pattern;
        row.change(pattern);
        cv::Mat F;
        cv::Mat G;
        pattern.draw(F, G);
        SweepWork work;
        SweepResult result;
        sweepDotsFast(F, G, work, result);
        EXPECT_TRUE(result.candidates.empty());
        // Fifteen and seventeen dots both end without a candidate; the last count tells the two
        // apart.
        EXPECT_EQ(result.nLastResult, row.nCount);
    }
}

// The smallest dot side the sweep counts is 8 pixels.
TEST(DetectionSweep, SquareDotsCountFromEightPixelsASide)
{
    struct Row {
        int nSide;
        bool bFound;
    };
    for (const Row row : {Row{7, false}, Row{8, true}, Row{12, true}}) {
        SyntheticPattern pattern;
        cv::Mat F;
        cv::Mat G;
        pattern.draw(F, G);
        // Clears the round dots but keeps F, so the screen is the usual one and the side of the
        // squares is the only thing that varies.
        G.setTo(0);
        for (const cv::Point& p : pattern.dots)
            cv::rectangle(G, cv::Rect(p.x - row.nSide / 2, p.y - row.nSide / 2, row.nSide, row.nSide),
                          cv::Scalar(pattern.nDotLevel), cv::FILLED);
        SweepWork work;
        SweepResult result;
        sweepDotsFast(F, G, work, result);
        EXPECT_EQ(!result.candidates.empty(), row.bFound) << row.nSide;
        EXPECT_EQ(result.nLastResult, row.bFound ? kAutoDotCount : 0) << row.nSide;
    }
}

TEST(DetectionSweep, DotOutsideTheScreenMaskIsNotCounted)
{
    SyntheticPattern pattern;
    pattern.dots.emplace_back(600, 400);  // the seventeenth, off the screen
    cv::Mat F;
    cv::Mat G;
    pattern.draw(F, G);
    SweepWork work;
    SweepResult result;
    sweepDotsFast(F, G, work, result);
    // If the dot off the screen counted, the sweep would see seventeen dots and give no candidate.
    EXPECT_FALSE(result.candidates.empty());
}

TEST(DetectionSweep, ScreenRectangleIsTheBlobBoxGrownByFiveAndClipped)
{
    struct Row {
        cv::Rect screen;
        cv::Rect expected;
    };
    // The size grows by the full 10 even where the left or top edge is clipped: y 3 becomes 0 and
    // height 300 becomes 310, not 308. On the far side the frame is the limit: from x 95 the width
    // is min(545, 548) = 545, and from y 245 the height is min(235, 240) = 235.
    const Row rows[] = {
        {{60, 40, 500, 220}, {55, 35, 510, 230}},
        // Clipped as x = max(x - 5, 0), width = min(640 - x, width + 10).
        {{2, 3, 636, 300}, {0, 0, 640, 310}},
        {{100, 250, 538, 230}, {95, 245, 545, 235}},
    };
    for (const Row& row : rows) {
        SyntheticPattern pattern;
        // Moves the dots along with the screen, so all sixteen stay inside it and a candidate is
        // there to read the rectangle from.
        const cv::Point shift = row.screen.tl() - pattern.screen.tl();
        pattern.screen = row.screen;
        for (cv::Point& p : pattern.dots)
            p += shift;
        cv::Mat F;
        cv::Mat G;
        pattern.draw(F, G);
        SweepWork work;
        SweepResult result;
        sweepDotsFast(F, G, work, result);
        ASSERT_FALSE(result.candidates.empty()) << row.screen;
        EXPECT_EQ(result.candidates.front().screenRect, row.expected);
    }
}

// ---- choosing the exposure

TEST(ExposureChoice, UsableExposureWithTheLargestUpperDifferenceLowestIndexOnATie)
{
    struct Row {
        const char* name;
        std::array<int, 4> white;      // screen level of D[e] on the upper 30 % of the frame
        std::array<int, 4> upperPeak;  // brightest pixel of D[e] - C[e] in rows 0..239
        int nExpected;
    };
    // Only levels below 128 are usable. In "brightest usable" index 0 is out at 200, and index 2
    // wins with a peak of 75 over 70, although index 1 has the brighter white. When no exposure is
    // usable, or no peak is above zero, the answer is 3.
    const Row rows[] = {
        {"every white saturated", {200, 180, 150, 130}, {90, 80, 70, 60}, 3},
        {"equal peaks, lower index wins", {120, 100, 80, 60}, {50, 50, 40, 30}, 0},
        {"brightest usable", {200, 120, 90, 60}, {90, 70, 75, 40}, 2},
        {"only the darkest usable", {250, 200, 150, 100}, {100, 100, 100, 10}, 3},
        {"nothing in the upper half", {100, 80, 60, 40}, {0, 0, 0, 0}, 3},
        {"a level of 128 is saturated", {128, 127, 90, 60}, {90, 50, 40, 30}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::array<cv::Mat, 4> D;
        std::array<cv::Mat, 4> C;
        for (int e = 0; e < 4; ++e) {
            // Both pictures start at the same 10, so in the upper half D - C is zero except at the
            // one pixel set below.
            D[e] = blank(10);
            C[e] = blank(10);
            // 30 % of the pixels at the white level decide the 7 % level.
            D[e].rowRange(336, 480).setTo(row.white[e]);
            // A single pixel sets the peak but is far too small a share of the frame to move the 7
            // % level.
            D[e].at<std::uint8_t>(5, 5) = std::uint8_t(10 + row.upperPeak[e]);
        }
        cv::Mat difference = blank();
        std::array<int, 4> levels{};
        EXPECT_EQ(AutoCalibrator::chooseExposure(D, C, difference, levels), row.nExpected);
        EXPECT_EQ(levels[0], row.white[0]);
    }
}

// ---- the handler, frame by frame, against a camera that sees the paint state

struct AutoCalRig {
    // The order of these three matters, as members are built in the order declared: config needs
    // the folder's path and autocal is given config's address.
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    AutoCalibrator autocal{&config};
    RecordingPaintTarget paint;
    RecordingGain gain;
    Flow eFlow = Flow::AutoBlack;
    int nAutoRetry = 0;
    RoiRect roi;
    FrameAssembler frame;
    ReceptionState reception;
    // Read when a picture is first rendered, so a test has to change the pose before it feeds
    // frames.
    sim::ModuleScenario pose = test::widePose();
    std::function<cv::Mat(int nLevel)> patternPicture;  // null: the window's pattern
    // Pictures by paint state and gain level, each made once and then reused. A test can put in
    // its own pictures beforehand, and camera() then returns those instead of rendering.
    std::map<std::pair<int, int>, cv::Mat> cache;
    // Counts the frames passed through feed() over the life of the rig; a new attempt does not set
    // it back.
    int nFrames = 0;

    // Lens select 2 keeps the search out of the rows from 300 down, which would hide dots of a low
    // screen.
    AutoCalRig() { config.setLensSelect(1); }

    // Sensor gain from the level: brighter with every step.
    cv::Mat camera(int nState, int nLevel)
    {
        auto& image = cache[{nState, nLevel}];
        if (image.empty()) {
            // Level 55 gives a gain of 0.5 + 55 / 40 = 1.875, level 7 gives 0.675. All three
            // screens are rendered here, but just the one asked for is kept.
            const test::AutoCalScene scene =
                test::renderAutoCalScene(pose, 0.5 + nLevel / 40.0, 90.0, config.checkCeiling());
            image = nState == kPaintBlack ? scene.black : nState == kPaintWhite ? scene.white : scene.pattern;
        }
        return image;
    }

    // Hands over one complete frame, with the assembler emptied and the start flag set so that
    // nothing carries over from the one before. The picture must be a continuous 8-bit frame, as
    // its data is read as kFrameBytes bytes in a row.
    WorkerResult feed(const cv::Mat& image)
    {
        ++nFrames;
        frame.reset();
        reception.bFrameStart = true;
        return autocal.autoCalibrationFrame(0, image.data, kFrameBytes, frame, reception,
                                            {&eFlow, &nAutoRetry, &roi, &gain, &paint});
    }

    // Runs from the black state until the handler returns a request; an empty result means that
    // none came within nMaxFrames. The paint state is not set back, so a second attempt on the
    // same rig needs paint.nState put to black first.
    WorkerResult attempt(int nMaxFrames = 2 * kFramesOfAttempt)
    {
        autocal.beginAttempt(nAutoRetry, gain);
        eFlow = Flow::AutoBlack;
        reception.reset();
        for (int i = 0; i < nMaxFrames; ++i) {
            // The picture is looked up anew for each frame, because the handler may have changed
            // the paint state or the gain during the last one.
            if (WorkerResult r = feed(camera(paint.nState, gain.nLevel)))
                return r;
        }
        return std::nullopt;
    }
};

TEST(AutoCalibration, FindsThePatternAndStoresSortedPointsNearTheTruth)
{
    AutoCalRig rig;
    rig.config.setCheckCeiling(false);
    const WorkerResult result = rig.attempt();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, WorkerRequest::event(ControlEvent::AutoCalibrated, 0));
    EXPECT_EQ(rig.nFrames, kFramesOfAttempt);
    EXPECT_EQ(rig.paint.calls, (std::vector<int>{kPaintWhite, kPaintPattern}));
    // Black is taken at levels 55, 39, 23 and 7, then the default brings 55 back and white takes
    // the same four steps. The last call sets the level of the chosen exposure, index 0 to 3 in
    // that order, and is the only set that is sent.
    EXPECT_EQ(rig.gain.calls, (std::vector<std::string>{"reset", "set 55", "down", "down", "down",
                                                         "default", "down", "down", "down",
                                                         "set " + std::to_string(std::array{55, 39, 23, 7}[rig.autocal.chosenExposure()]) + " sent"}));
    EXPECT_EQ(rig.eFlow, Flow::AutoPattern);
    EXPECT_EQ(rig.config.calibAction(), 3);
    EXPECT_EQ(rig.config.cornerCount(0), 16);
    EXPECT_EQ(rig.nAutoRetry, 0);
    EXPECT_EQ(rig.reception.nDrainCount, 0);
    EXPECT_EQ(rig.autocal.frameCounter(), 0);

    // Row-major in the camera, each point on its dot.
    const sim::Optics optics(rig.pose);
    // The targets are window positions on a 1280 x 800 monitor; the pose's optics turn them into
    // the true camera positions, and the points found may be off by one pixel on each axis.
    const auto targets = windowTargets(1280, 800, kLayoutAutomatic, 2);
    for (int i = 0; i < 16; ++i) {
        double dX = 0.0;
        double dY = 0.0;
        optics.cameraFromScreen(targets[i].x(), targets[i].y(), dX, dY);
        const CalPoint p = rig.config.imagePoint(0, i);
        EXPECT_NEAR(p.x, dX, 1.0) << i;
        EXPECT_NEAR(p.y, dY, 1.0) << i;
    }
    // The region is the box of the best-scored candidate, the last one on a tie.
    const auto& candidates = rig.autocal.lastSweep().candidates;
    ASSERT_FALSE(candidates.empty());
    auto best = candidates.begin();
    for (auto it = candidates.begin(); it != candidates.end(); ++it)
        if (it->dScore >= best->dScore)
            best = it;
    EXPECT_EQ(rig.roi, (RoiRect{best->screenRect.x, best->screenRect.y, best->screenRect.width,
                                best->screenRect.height}));
}

TEST(AutoCalibration, AFinishedAttemptIgnoresFramesAndTheNextOneFindsThePatternAgain)
{
    AutoCalRig rig;
    rig.config.setCheckCeiling(false);
    ASSERT_TRUE(rig.attempt());
    std::vector<CalPoint> first;
    for (int i = 0; i < 16; ++i)
        first.push_back(rig.config.imagePoint(0, i));
    // Frames until the state is left start nothing.
    for (int i = 0; i < kFramesOfAttempt; ++i)
        ASSERT_FALSE(rig.feed(rig.camera(rig.paint.nState, rig.gain.nLevel))) << i;
    EXPECT_EQ(rig.autocal.frameCounter(), 0);
    rig.paint.nState = kPaintBlack;  // as the state entry paints it
    const WorkerResult again = rig.attempt();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, WorkerRequest::event(ControlEvent::AutoCalibrated, 0));
    for (int i = 0; i < 16; ++i) {
        // Exact equality can be asked for: both attempts see the same cached pictures, so a
        // difference would come from something the first attempt left behind.
        EXPECT_EQ(rig.config.imagePoint(0, i).x, first[i].x) << i;
        EXPECT_EQ(rig.config.imagePoint(0, i).y, first[i].y) << i;
    }
}

TEST(AutoCalibration, MissingDotStopsWithARetryCountedAndNoRegion)
{
    struct Row {
        const char* name;
        std::function<void(cv::Mat&)> alter;  // the pattern picture of the monitor
    };
    // The rows paint a white disc over target k, so the picture equals the white screen there and
    // the dot is gone from white minus pattern.
    const auto dotAt = [](int k) {
        return windowTargets(1280, 800, kLayoutAutomatic, 2)[k];
    };
    // Seventeen dots are left to the sweep's own test: through the lens the
    // dots differ in contrast, so some threshold keeps exactly 16 of 17.
    const Row rows[] = {
        {"15 dots", [&](cv::Mat& p) { cv::circle(p, cv::Point(dotAt(5).x(), dotAt(5).y()), 70, cv::Scalar(255), cv::FILLED); }},
        {"15 dots, a corner missing", [&](cv::Mat& p) { cv::circle(p, cv::Point(dotAt(15).x(), dotAt(15).y()), 80, cv::Scalar(255), cv::FILLED); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AutoCalRig rig;
        rig.config.setCheckCeiling(false);
        cv::Mat picture = test::patternPicture(1280, 800, false);
        row.alter(picture);
        const sim::Optics optics(rig.pose);
        sim::SensorRenderer renderer(rig.pose, optics);
        renderer.setPicture(std::make_shared<const cv::Mat>(picture));
        // Fills the cache ahead for the altered pattern alone; black and white still come from
        // camera(). The levels start near 55 and go down from there, well inside this range.
        for (int nLevel = 0; nLevel < 120; ++nLevel) {
            // A new Mat each time round: copies of a cv::Mat share their pixels, so rendering into
            // a reused one could change the pictures already stored.
            cv::Mat image;
            renderer.render({0.5 + nLevel / 40.0, 90.0}, {}, 3, image);
            rig.cache[{kPaintPattern, nLevel}] = image;
        }
        // Starting from 2 shows that the failure adds one to the count rather than setting it.
        rig.nAutoRetry = 2;
        const WorkerResult result = rig.attempt();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, WorkerRequest::stop(0));
        EXPECT_EQ(rig.nAutoRetry, 3);
        EXPECT_EQ(rig.roi, (RoiRect{0, 0, 0, 0}));
        EXPECT_NE(rig.autocal.resultCode(), 16);
    }
}

TEST(AutoCalibration, LensSelectTwoNeverFindsDotsFromRowThreeHundredDown)
{
    for (const int nLens : {1, 2}) {
        SCOPED_TRACE(nLens);
        AutoCalRig rig;
        rig.config.setLensSelect(nLens);
        rig.config.setCheckCeiling(false);
        // A screen low in the picture: its lower two dot rows lie below row 300.
        rig.pose.corners = {{{110.0, 180.0}, {540.0, 184.0}, {568.0, 420.0}, {84.0, 415.0}}};
        const WorkerResult result = rig.attempt();
        ASSERT_TRUE(result);
        // Lens select 1 is the control: the same pose is found there, so the stop with 2 comes
        // from the cut at row 300 and not from the pose.
        if (nLens == 1) {
            EXPECT_EQ(result->eKind, WorkerRequest::Kind::Event);
        } else {
            EXPECT_EQ(*result, WorkerRequest::stop(0));
            // The dot product with ones is the sum of all pixels in rows 300 to 479; below 1 means
            // that every one of them is zero.
            EXPECT_LT(rig.autocal.pattern().rowRange(300, 480).dot(cv::Mat::ones(180, 640, CV_8UC1)), 1.0);
        }
    }
}

TEST(AutoCalibration, RetryMovesTheExposureBaseTowardTheMiddle)
{
    struct Row {
        int nRetry;
        int nChosenLevel;  // from the previous attempt
        std::vector<std::string> calls;
    };
    // The offset halves with the retry number, 4, 2, 1. Its sign follows the level chosen last
    // time: up to 70 it is added, from 71 on subtracted. Attempt 0 resets the offset instead,
    // whatever came before.
    const Row rows[] = {
        {0, 40, {"reset", "set 55"}},
        {1, 40, {"offset 4", "set 55"}},
        {1, 70, {"offset 4", "set 55"}},
        {1, 71, {"offset -4", "set 55"}},
        {2, 200, {"offset -2", "set 55"}},
        {3, 10, {"offset 1", "set 55"}},
    };
    for (const Row& row : rows) {
        AutoCalRig rig;
        rig.config.setCheckCeiling(false);
        // An attempt whose white exposure has the wanted 7 % level.
        if (row.nRetry > 0) {
            rig.autocal.beginAttempt(0, rig.gain);
            // Goes straight to the white phase; the black frames have no part in the level being
            // prepared.
            rig.eFlow = Flow::AutoWhite;
            // Drive the white phase to its choice with frames of that level.
            for (int i = 0; i < 10 + 84; ++i)
                rig.feed(blank(row.nChosenLevel));
            ASSERT_EQ(rig.autocal.chosenLevel(), row.nChosenLevel);
        }
        // Drops the calls of the preparing attempt, so the comparison sees those of the retry
        // alone.
        rig.gain.calls.clear();
        rig.autocal.beginAttempt(row.nRetry, rig.gain);
        EXPECT_EQ(rig.gain.calls, row.calls) << row.nRetry << " after " << row.nChosenLevel;
        EXPECT_EQ(rig.autocal.frameCounter(), 0);
        EXPECT_EQ(rig.autocal.resultCode(), 0);
    }
}

TEST(AutoCalibration, UnsettledWhiteWaitsAtMostFiveTimes)
{
    AutoCalRig rig;
    rig.autocal.beginAttempt(0, rig.gain);
    rig.eFlow = Flow::AutoWhite;
    // The brightness rises by one level a frame: never settled.
    int nMean = 50;
    for (int i = 0; i < 10 + 30 * 5 + 9; ++i) {
        rig.feed(blank(nMean));
        // The rise begins at the first look, at frame 10. By the second, at frame 39, the mean has
        // gained about 29, far more than the change of 5 that counts as unsettled.
        if (rig.autocal.frameCounter() >= 10)
            ++nMean, nMean = std::min(nMean, 250);
    }
    EXPECT_EQ(rig.autocal.stabilityWaits(), 5);
}

// A mean brightness change of 5 between the two looks means the white has
// not settled yet; 4 is settled.
TEST(AutoCalibration, AWhiteThatChangedByFiveHasNotSettled)
{
    struct Row {
        int nChange;
        int nWaits;
    };
    // The sign makes no difference: a white that gets darker by 5 is as unsettled as one that gets
    // brighter by 5.
    for (const Row row : {Row{4, 0}, Row{5, 1}, Row{-5, 1}, Row{-4, 0}}) {
        AutoCalRig rig;
        rig.autocal.beginAttempt(0, rig.gain);
        rig.eFlow = Flow::AutoWhite;
        // The looks are at the white phase's 10th and 39th frames.
        while (rig.autocal.frameCounter() < 38)
            rig.feed(blank(100));
        // The counter stands at 38, so this is the 39th frame and the second look. It alone
        // differs from the steady 100 seen at the first.
        rig.feed(blank(100 + row.nChange));
        EXPECT_EQ(rig.autocal.stabilityWaits(), row.nWaits) << row.nChange;
    }
}

TEST(AutoCalibration, FramesOfTheWrongLengthDoNotCount)
{
    AutoCalRig rig;
    rig.autocal.beginAttempt(0, rig.gain);
    const cv::Mat image = blank(30);
    for (int i = 0; i < 40; ++i) {
        // Does by hand what feed() does, since feed() passes the full length; the missing byte is
        // then the only difference from a frame that counts.
        rig.frame.reset();
        rig.reception.bFrameStart = true;
        rig.autocal.autoCalibrationFrame(0, image.data, kFrameBytes - 1, rig.frame, rig.reception,
                                         {&rig.eFlow, &rig.nAutoRetry, &rig.roi, &rig.gain, &rig.paint});
    }
    EXPECT_EQ(rig.reception.nDrainCount, 0);
    EXPECT_EQ(rig.autocal.frameCounter(), 0);
}

}  // namespace
