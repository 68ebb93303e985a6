// Every effect of the sensor and the scene, measured in the frames the
// module sends: the statistic with the effect on against the same
// statistic with everything ideal. All of it repeats for a seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "test-sim-helpers.h"

namespace slate::sim {
namespace {

using Frame = std::vector<std::uint8_t>;

// The common ground of the measurements: a quiet scenario with a fixed seed, changed only by what
// the callback sets. A null callback gives the ideal module that the effects are compared with.
Scenario effectScenario(const std::function<void(ModuleScenario&)>& enable)
{
    Scenario scenario = test::quietScenario(1.5);
    scenario.modules[0].nSeed = 5;
    if (enable)
        enable(scenario.modules[0]);
    return scenario;
}

// A rig with its device already open, plus the shortcuts the measurements share. The inherited
// constructors still run the initialiser below, after the base is built, so open() finds a
// complete rig.
struct Rig : test::SimRig {
    using SimRig::SimRig;
    FT_HANDLE handle = open();

    // Grey frames at a gain, after the picture (null: dark).
    std::vector<Frame> frames(std::int64_t nMs, std::uint8_t nGain = 0x17, std::uint8_t nIntegration = 0x4E)
    {
        startImage(handle, nGain);
        // Written after the start, so an early frame may still have been exposed under another
        // setting; measurements that need a settled picture use the last frame. At 60 frames a
        // second, 50 ms give about three.
        writeRegister(handle, 0x8E, nIntegration);
        const auto out = test::splitGreyFrames(readFor(handle, nMs));
        // Stopping here lets the same rig be measured again with other settings.
        stop(handle);
        return out;
    }
    void picture(std::uint8_t nLevel)
    {
        projector().setScreenPicture(0, cv::Mat(1080, 1920, CV_8UC1, cv::Scalar(nLevel)));
    }
    cv::Point2d camera(double dX, double dY)
    {
        cv::Point2d p;
        module().optics().cameraFromScreen(dX, dY, p.x, p.y);
        return p;
    }
};

// The rectangle has to lie inside the 640 by 480 frame and must not be empty, as nothing is
// clipped here and the sum is divided by the area.
double meanIn(const Frame& frame, const cv::Rect& rect)
{
    double dSum = 0.0;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            dSum += frame[static_cast<std::size_t>(y * 640 + x)];
    return dSum / rect.area();
}

// Temporal noise: the spread of the difference of two frames, over sqrt 2.
double temporalSigma(const Frame& a, const Frame& b, const cv::Rect& rect)
{
    double dSum = 0.0;
    double dSquares = 0.0;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            // Subtracting two frames removes the picture and any fixed pattern, which are the same
            // in both, and leaves what changes with time.
            const double d = double(a[static_cast<std::size_t>(y * 640 + x)]) - b[static_cast<std::size_t>(y * 640 + x)];
            dSum += d;
            dSquares += d * d;
        }
    const double n = rect.area();
    // This is the variance of the difference, halved because both frames add their noise to it. A
    // plain shift in level does not count: a constant difference of 3 gives 9 - 3 * 3 = 0. The max
    // catches a tiny negative result from rounding.
    return std::sqrt(std::max(0.0, dSquares / n - (dSum / n) * (dSum / n)) / 2.0);
}

int countAbove(const Frame& frame, int nLevel)
{
    return static_cast<int>(std::count_if(frame.begin(), frame.end(), [&](std::uint8_t v) { return v > nLevel; }));
}

// A square of 2 * nHalf + 1 pixels, clipped to the frame; nHalf of 0 is the single pixel. Around x
// = 5.7 with nHalf 12 it would span -7 to 17 and is cut to 0 to 17, 18 columns wide.
cv::Rect around(const cv::Point2d& p, int nHalf)
{
    return cv::Rect(static_cast<int>(p.x) - nHalf, static_cast<int>(p.y) - nHalf, 2 * nHalf + 1, 2 * nHalf + 1)
        & cv::Rect(0, 0, 640, 480);
}

// Looks no further than 12 pixels from the point, so that a second spot elsewhere in the frame is
// not counted.
int spotArea(const Frame& frame, const cv::Point2d& p, int nLevel)
{
    int n = 0;
    const cv::Rect r = around(p, 12);
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            n += frame[static_cast<std::size_t>(y * 640 + x)] > nLevel;
    return n;
}

const cv::Rect kBelowScreen(40, 330, 560, 120);  // the floor in front of the screen

// One effect and how to see it. The same measure runs on a rig with the effect and on one without,
// and check gets both results, so each row tests that the effect shows and that the statistic is
// quiet without it.
struct EffectCase {
    const char* name;
    std::function<void(ModuleScenario&)> enable;
    std::function<double(Rig&)> measure;
    // What the statistic must do with the effect on and off.
    std::function<void(double dOn, double dOff)> check;
};

const EffectCase kEffects[] = {
    {"SpotSizeNearVersusFar", [](ModuleScenario& m) { m.effects.bSpotFalloff = true; },
     [](Rig& rig) {
         rig.projector().scene().spotDown(SpotKind::Pen, 1, 960, 1050);  // nearest the camera
         rig.projector().scene().spotDown(SpotKind::Pen, 2, 60, 30);     // a far corner
         const auto frames = rig.frames(50, 0x00);
         // Compares the two spots as a ratio of areas, so the threshold matters less than it would
         // for one spot. The max avoids a division by zero if the far spot never gets above the
         // level.
         return double(spotArea(frames.back(), rig.camera(960, 1050), 100))
             / std::max(1, spotArea(frames.back(), rig.camera(60, 30), 100));
     },
     [](double dOn, double dOff) {
         EXPECT_GT(dOn, 1.8);
         EXPECT_NEAR(dOff, 1.0, 0.35);
     }},
    {"ShotNoiseDarkVersusBright", [](ModuleScenario& m) { m.effects.dShotNoise = 0.1; },
     [](Rig& rig) {
         rig.picture(255);
         // Frames 2 and 3 are used below, so at least four must arrive; 80 ms cover nearly five
         // frame periods.
         const auto frames = rig.frames(80, 0x17);
         const cv::Point2d centre = rig.camera(960, 540);
         // Bright noise over dark noise: shot noise grows with the light, so the ratio rises above
         // 1. The floor of 0.05 keeps an almost noiseless dark area from blowing it up.
         return temporalSigma(frames[2], frames[3], around(centre, 20))
             / std::max(0.05, temporalSigma(frames[2], frames[3], kBelowScreen));
     },
     [](double dOn, double dOff) {
         EXPECT_GT(dOn, 1.6);
         EXPECT_NEAR(dOff, 1.0, 0.2);
     }},
    {"AmbientGradientTowardsTheWindow", [](ModuleScenario& m) { m.effects.dAmbientGradient = 0.7; },
     [](Rig& rig) {
         const auto frames = rig.frames(50, 0x77);
         // The two strips share their rows and differ only in their columns, so a positive result
         // means the left side is brighter.
         return meanIn(frames.back(), {10, 330, 80, 120}) - meanIn(frames.back(), {550, 330, 80, 120});
     },
     [](double dOn, double dOff) {
         EXPECT_GT(dOn, 20.0);
         EXPECT_LT(std::fabs(dOff), 2.0);
     }},
    {"VignettingDarkensTheCorners", [](ModuleScenario& m) { m.effects.dVignetting = 1.0; },
     [](Rig& rig) {
         rig.picture(255);
         const auto frames = rig.frames(50, 0x17);
         // Under an evenly white picture, both patches differ only by where they lie in the image.
         // The ratio makes the result independent of the overall brightness.
         return meanIn(frames.back(), around(rig.camera(150, 100), 2)) / meanIn(frames.back(), around(rig.camera(960, 900), 2));
     },
     [](double dOn, double dOff) {
         EXPECT_LT(dOn, 0.8);
         EXPECT_NEAR(dOff, 1.0, 0.05);
     }},
    {"TearingFrameAtAScreenChange", [](ModuleScenario& m) { m.effects.bTearing = true; },
     [](Rig& rig) {
         rig.picture(0);
         rig.startImage(rig.handle, 0x17);
         // Lets dark frames go by first, so that the switch to white happens in a running stream.
         rig.readFor(rig.handle, 40);
         rig.clock().advanceMs(5);  // the change lands inside a frame's exposure
         rig.picture(255);
         const auto frames = test::splitGreyFrames(rig.readFor(rig.handle, 80));
         // The first frame exposed across the change: its upper screen rows
         // are still dark, its lower ones bright. Before and after, top and
         // bottom agree.
         const cv::Point2d top = rig.camera(960, 60);
         const cv::Point2d bottom = rig.camera(960, 1020);
         // Starts above any ratio expected here, so the minimum comes from the frames. A frame
         // with top 20 and bottom 100 gives 0.2, and the floor of 1.0 under the bottom mean
         // protects against a black one.
         double dLowest = 10.0;
         for (const Frame& frame : frames)
             dLowest = std::min(dLowest, meanIn(frame, around(top, 3)) / std::max(1.0, meanIn(frame, around(bottom, 3))));
         return dLowest;
     },
     [](double dOn, double dOff) {
         EXPECT_LT(dOn, 0.8);
         EXPECT_GT(dOff, 0.9);
     }},
    {"LampFlickerBandsAtShortExposure",
     [](ModuleScenario& m) {
         m.effects.dLampAmbient = 3.0;
         m.effects.dFlicker = 0.3;
     },
     [](Rig& rig) {
         // The finger mode's short integration: rows see their own slice of
         // the 100 Hz flicker. Spread of the row means below the screen.
         const auto frames = rig.frames(50, 0xFF, 0x08);
         // Averaging 600 pixels a row suppresses pixel noise, and what is left between the 220
         // rows is the banding.
         std::vector<double> rows;
         for (int y = 250; y < 470; ++y)
             rows.push_back(meanIn(frames.back(), {20, y, 600, 1}));
         const double dMean = std::accumulate(rows.begin(), rows.end(), 0.0) / rows.size();
         double dSquares = 0.0;
         for (double d : rows)
             dSquares += (d - dMean) * (d - dMean);
         return std::sqrt(dSquares / rows.size());
     },
     [](double dOn, double dOff) {
         EXPECT_GT(dOn, 1.0);
         EXPECT_LT(dOff, 0.5);
     }},
    {"HotPixelsInTheDark", [](ModuleScenario& m) { m.effects.nHotPixels = 12; },
     [](Rig& rig) { return double(countAbove(rig.frames(40, 0x00).back(), 30)); },
     [](double dOn, double dOff) {
         // Half of the twelve pixels are enough, as some may be too weak to pass the level;
         // without the effect not a single pixel may.
         EXPECT_GE(dOn, 6.0);
         EXPECT_EQ(dOff, 0.0);
     }},
    {"StraySpecks", [](ModuleScenario& m) { m.effects.dSpecksPerSecond = 40.0; },
     [](Rig& rig) {
         int nBright = 0;
         // Counts frames and not pixels, so a speck of several pixels counts once. Half a second
         // at 40 a second should bring about 20 specks, well above the five asked for.
         for (const Frame& frame : rig.frames(500, 0x10))
             nBright += countAbove(frame, 60) > 0;
         return double(nBright);
     },
     [](double dOn, double dOff) {
         EXPECT_GE(dOn, 5.0);
         EXPECT_EQ(dOff, 0.0);
     }},
    {"GainSettlesOverTwoFrames", [](ModuleScenario& m) { m.effects.nGainSettleFrames = 2; },
     [](Rig& rig) {
         rig.picture(255);
         rig.startImage(rig.handle, 0x07);
         // The old gain must have settled before the level is taken, or the starting point would
         // itself be part of a step.
         rig.readFor(rig.handle, 50);
         const cv::Rect centre = around(rig.camera(960, 540), 5);
         const double dBefore = meanIn(test::splitGreyFrames(rig.readFor(rig.handle, 40)).back(), centre);
         rig.writeRegister(rig.handle, 0x00, 0x37);
         const auto frames = test::splitGreyFrames(rig.readFor(rig.handle, 100));
         // The last frame of 100 ms is about six frames after the register write, long past the
         // two frames of settling, and serves as the final level.
         const double dAfter = meanIn(frames.back(), centre);
         // How far the first frame that shows the step got, of the whole step.
         for (const Frame& frame : frames)
             if (std::fabs(meanIn(frame, centre) - dBefore) > 2.0)
                 return (meanIn(frame, centre) - dBefore) / (dAfter - dBefore);
         // No frame moved by more than 2 levels. Zero fails both checks, so a missing step cannot
         // pass for a slow one.
         return 0.0;
     },
     [](double dOn, double dOff) {
         EXPECT_LT(dOn, 0.9);
         EXPECT_GT(dOn, 0.4);
         EXPECT_NEAR(dOff, 1.0, 0.05);
     }},
    {"FixedPatternNoise", [](ModuleScenario& m) { m.effects.dPixelOffsetSpread = 0.6; m.effects.dPixelGainSpread = 0.012; },
     [](Rig& rig) {
         // Spread of the mean of many frames: the temporal noise averages out,
         // the fixed pattern stays.
         rig.picture(255);
         // About 18 frames, enough to average the temporal noise down while the pattern adds up in
         // the same place each time.
         const auto frames = rig.frames(300, 0x17);
         const cv::Rect r = around(rig.camera(960, 540), 15);
         std::vector<double> sums(static_cast<std::size_t>(r.area()), 0.0);
         for (const Frame& frame : frames) {
             // Restarts for each frame, so a given index stands for the same pixel in all of them.
             std::size_t i = 0;
             for (int y = r.y; y < r.y + r.height; ++y)
                 for (int x = r.x; x < r.x + r.width; ++x)
                     sums[i++] += frame[static_cast<std::size_t>(y * 640 + x)];
         }
         const double dMean = std::accumulate(sums.begin(), sums.end(), 0.0) / sums.size();
         double dSquares = 0.0;
         for (double d : sums)
             dSquares += (d - dMean) * (d - dMean);
         // The spread is that of sums; dividing by the number of frames turns it into grey levels
         // of the mean frame.
         return std::sqrt(dSquares / sums.size()) / frames.size();
     },
     [](double dOn, double dOff) {
         EXPECT_GT(dOn, 0.8);
         EXPECT_LT(dOff, 0.5);
     }},
    {"ParallaxShowsThePenAboveItsTip", [](ModuleScenario& m) { m.effects.dPenHeightMm = 6.0; },
     [](Rig& rig) {
         rig.projector().scene().spotDown(SpotKind::Pen, 1, 960, 300);
         const auto frames = rig.frames(50, 0x00);
         double dX = 0.0;
         double dY = 0.0;
         test::brightCentroid(frames.back(), 120, dX, dY);
         // Image rows grow downwards, so a negative result means that the light appears above the
         // point the pen touches.
         return dY - rig.camera(960, 300).y;
     },
     [](double dOn, double dOff) {
         EXPECT_LT(dOn, -0.7);
         EXPECT_GT(dOn, -3.0);
         EXPECT_NEAR(dOff, 0.0, 0.2);
     }},
    {"MotionBlurSmearsAMovingPen", [](ModuleScenario& m) { m.effects.bMotionBlur = true; },
     [](Rig& rig) {
         // A quick stroke: 40 screen pixels a frame. The largest lit area
         // of a frame; only the pen is lit.
         rig.projector().scene().spotDown(SpotKind::Pen, 1, 500, 500);
         rig.startImage(rig.handle, 0x00);
         std::vector<std::uint8_t> stream;
         for (int i = 0; i < 12; ++i) {
             rig.projector().scene().spotMove(SpotKind::Pen, 1, 500 + 40 * i, 500);
             // A step of 17 ms is just over one frame period of 16.7 ms, which makes the stroke
             // advance by roughly 40 pixels for each frame.
             const auto bytes = rig.readFor(rig.handle, 17);
             // A frame can begin in one read and end in the next, so the bytes are joined before
             // they are split into frames.
             stream.insert(stream.end(), bytes.begin(), bytes.end());
         }
         int nLargest = 0;
         for (const Frame& frame : test::splitGreyFrames(stream))
             nLargest = std::max(nLargest, countAbove(frame, 100));
         return double(nLargest);
     },
     [](double dOn, double dOff) { EXPECT_GT(dOn, 1.5 * dOff); }},
    {"HandHidesTheScreenBelowThePen", [](ModuleScenario& m) { m.effects.bHand = true; },
     [](Rig& rig) {
         rig.picture(255);
         rig.projector().scene().spotDown(SpotKind::Pen, 1, 900, 400);
         // The window is 25 by 25 pixels, 625 in all when nothing is clipped. The picture is
         // white, so dark pixels there can only come from something covering the screen.
         const auto frames = rig.frames(50, 0x17);
         // Dark pixels in a window below and right of the pen.
         const cv::Rect window = around(rig.camera(900 + 70, 400 + 80), 12);
         int nDark = 0;
         for (int y = window.y; y < window.y + window.height; ++y)
             for (int x = window.x; x < window.x + window.width; ++x)
                 nDark += frames.back()[static_cast<std::size_t>(y * 640 + x)] < 40;
         return double(nDark);
     },
     [](double dOn, double dOff) {
         EXPECT_GT(dOn, 100.0);
         EXPECT_EQ(dOff, 0.0);
     }},
};

struct SimEffects : ::testing::TestWithParam<EffectCase> {};

// Each measurement gets a rig of its own, because the measure functions leave spots, pictures and
// register settings behind.
TEST_P(SimEffects, ShowInTheFramesAndGoWithTheirKey)
{
    const EffectCase& c = GetParam();
    Rig on(effectScenario(c.enable));
    Rig off(effectScenario(nullptr));
    const double dOn = c.measure(on);
    const double dOff = c.measure(off);
    std::printf("[ effect %s ] on %.3f off %.3f\n", c.name, dOn, dOff);
    c.check(dOn, dOff);
    // The same seed gives the same figure.
    Rig again(effectScenario(c.enable));
    // Compared exactly, without a tolerance: everything random must come from the seed, and time
    // from the rig's own clock. A draw from any other source would show up here.
    EXPECT_EQ(c.measure(again), dOn);
}

INSTANTIATE_TEST_SUITE_P(Effects, SimEffects, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.name); });

// The register settings of the modes change what the pens leave: the
// manual capture's column trim (0x01..0x03 = 0x20) halves a pen spot's
// brightness against the pen mode's 0x40; the finger mode's short
// integration (0x8E = 0x08) dims the ambient, never the pulsed pen.
TEST(SimRegisters, ManualCaptureAndFingerSettingsShowInTheFrames)
{
    Scenario scenario = effectScenario(nullptr);
    scenario.modules[0].dPenPeak = 200;  // below saturation, so levels compare
    scenario.modules[0].dAmbient = 20;
    Rig rig(scenario);
    rig.projector().scene().spotDown(SpotKind::Pen, 1, 960, 540);
    const cv::Point2d pen = rig.camera(960, 540);
    // Sets all three trim registers alike and returns the pen's brightest point and the floor's
    // mean from the same frame, so that both belong to one setting.
    auto levels = [&](std::uint8_t nTrim, std::uint8_t nIntegration) {
        rig.writeRegister(rig.handle, 0x01, nTrim);
        rig.writeRegister(rig.handle, 0x02, nTrim);
        rig.writeRegister(rig.handle, 0x03, nTrim);
        const Frame frame = rig.frames(50, 0x00, nIntegration).back();
        return std::pair(meanIn(frame, around(pen, 0)), meanIn(frame, kBelowScreen));
    };
    const auto [dPen, dPenAmbient] = levels(0x40, 0x4E);
    const auto [dManual, dManualAmbient] = levels(0x20, 0x4E);
    const auto [dFinger, dFingerAmbient] = levels(0x40, 0x08);
    // Each pen level first loses the ambient measured under its own setting, since the pen's light
    // comes on top of it. A pen part of 180 at trim 0x40 should be about 90 at 0x20.
    EXPECT_NEAR(dManual - dManualAmbient, (dPen - dPenAmbient) / 2, 6);
    EXPECT_NEAR(dFinger - dFingerAmbient, dPen - dPenAmbient, 6);
    EXPECT_LT(dFingerAmbient, dPenAmbient - 10);
}

TEST(SimEffectsTiming, FrameStartsJitterAboutTheirClock)
{
    // Collects frame start times by polling the statistics every millisecond, which is fine enough
    // not to skip a frame. The 400 steps are the limit that counts: they hold about 24 frames,
    // fewer than 30.
    auto starts = [](bool bJitter) {
        Scenario scenario = effectScenario([&](ModuleScenario& m) { m.effects.dFrameJitterUs = bJitter ? 50.0 : 0.0; });
        Rig rig(scenario);
        rig.startImage(rig.handle);
        std::vector<std::int64_t> out;
        for (int i = 0; i < 400 && out.size() < 30; ++i) {
            rig.readFor(rig.handle, 1);
            const std::int64_t n = rig.module().stats().nLastFrameStartNs;
            if (out.empty() || out.back() != n)
                out.push_back(n);
        }
        std::vector<double> periods;
        // Leaves out the first interval, because the first value recorded may date from before the
        // first frame.
        for (std::size_t i = 2; i < out.size(); ++i)
            periods.push_back(double(out[i] - out[i - 1]));
        const double dMean = std::accumulate(periods.begin(), periods.end(), 0.0) / periods.size();
        double dSquares = 0.0;
        for (double d : periods)
            dSquares += (d - dMean) * (d - dMean);
        return std::pair(dMean, std::sqrt(dSquares / periods.size()));
    };
    const auto [dMeanOn, dSpreadOn] = starts(true);
    const auto [dMeanOff, dSpreadOff] = starts(false);
    EXPECT_NEAR(dMeanOn, 1e9 / 60, 30'000);
    // A period is the difference of two jittered starts. Independent offsets of 50 us would spread
    // it by about 71 us, and the limits leave ample room on both sides for so small a sample.
    EXPECT_GT(dSpreadOn, 20'000);  // ns
    EXPECT_LT(dSpreadOn, 150'000);
    // Without jitter the periods must agree to the nanosecond.
    EXPECT_EQ(dSpreadOff, 0.0);
}

TEST(SimEffectsTiming, UsbStallsHoldTransfersBackNowAndThen)
{
    Scenario scenario = effectScenario([](ModuleScenario& m) { m.effects.dUsbStallsPerMinute = 600.0; });
    Rig rig(scenario);
    rig.startImage(rig.handle);
    const auto frames = test::splitGreyFrames(rig.readFor(rig.handle, 3000));
    const std::uint64_t nStalls = rig.module().stats().nUsbStalls;
    // 600 stalls a minute are ten a second, so about 30 are expected in three seconds; the limits
    // allow for chance.
    EXPECT_GT(nStalls, 10u);
    EXPECT_LT(nStalls, 60u);
    // Held back, not lost: every frame still arrives whole.
    EXPECT_GE(frames.size(), 170u);
    for (const Frame& frame : frames)
        ASSERT_EQ(frame.size(), 307200u);
    EXPECT_EQ(rig.module().stats().nBytesDropped, 0u);
}

}  // namespace
}  // namespace slate::sim
