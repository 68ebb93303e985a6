/*
 * Drives ManualCapture with synthetic camera frames and checks when a held pen becomes a point,
 * what counts as a pen spot and where the finished points are stored. CaptureRig holds the
 * surroundings of one capture: feed hands over a single frame, hold repeats it, and effects are
 * read from the paint target, config, roi and collected requests. The capture keeps state between
 * frames, so the order of feeds matters: eight good frames take a point, and a frame without the
 * pen must precede the next. Every test or table row builds its own rig, so no count carries over.
 */
#include <functional>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "calib-recorders.h"
#include "calibration-camera-models.h"
#include "settings-config-store.h"
#include "test-tempdir.h"
#include "tracking-manual-capture.h"

using namespace slate;
using test::RecordingPaintTarget;

namespace {

// Also the level of the rig's pixelMax, so an empty screen is nowhere brighter than that picture.
constexpr int kBackground = 20;

// The order of the members matters: config is built from folder's path and capture from config's
// address, and destruction runs the other way round.
struct CaptureRig {
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    ManualCapture capture{&config};
    RecordingPaintTarget paint;
    CameraModels models;
    // Deliberately odd values, so that a test can tell an untouched region from one set to the
    // full frame.
    RoiRect roi{1, 2, 3, 4};
    cv::Mat pixelMax{kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(kBackground)};
    FrameAssembler frame;
    ReceptionState reception;
    std::vector<WorkerRequest> requests;

    // The lens is chosen before the reset, so the capture starts with that lens already in the
    // config.
    explicit CaptureRig(int nLens = 1)
    {
        config.setLensSelect(nLens);
        capture.reset();
    }

    static cv::Mat screen() { return cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(kBackground)); }
    static cv::Mat pen(cv::Point at, int nRadius = 4)
    {
        cv::Mat image = screen();
        cv::circle(image, at, nRadius, cv::Scalar(255), cv::FILLED);
        return image;
    }

    // Resets the assembler and marks a frame start each time, so one call stands for one whole
    // frame and nothing is left over from the last. nLength is only the length reported; the
    // picture behind it stays full size. A returned request is also kept in requests, which lets
    // tests using hold look at it later.
    WorkerResult feed(const cv::Mat& image, int nLength = kFrameBytes)
    {
        frame.reset();
        reception.bFrameStart = true;
        WorkerResult r = capture.manualCaptureFrame(0, image.data, nLength, frame, reception,
                                                    {&paint, nullptr, &models, &roi, &pixelMax});
        if (r)
            requests.push_back(*r);
        return r;
    }
    void hold(const cv::Mat& image, int nFrames)
    {
        for (int i = 0; i < nFrames; ++i)
            feed(image);
    }
};

// The eighth frame takes the point; the 22 after it must neither take another nor ask for a
// further repaint.
TEST(ManualCapture, HoldingThePenThirtyFramesTakesExactlyOnePoint)
{
    CaptureRig rig;
    rig.hold(CaptureRig::pen({200, 150}), 30);
    EXPECT_EQ(rig.paint.nIndex, 1);
    EXPECT_EQ(rig.paint.calls, std::vector<int>{kPaintRepaint});
    EXPECT_EQ(rig.capture.sixteenPoints()[0], (CalPoint{200.0f, 150.0f}));
    EXPECT_TRUE(rig.requests.empty());
}

// Fourteen good frames in all take nothing because the gap splits them seven and seven. The eighth
// of the second run does.
TEST(ManualCapture, SevenGoodFramesThenOneWithoutTakeNothingAndTheCountStartsAgain)
{
    CaptureRig rig;
    const cv::Mat pen = CaptureRig::pen({200, 150});
    rig.hold(pen, 7);
    rig.feed(CaptureRig::screen());
    EXPECT_EQ(rig.capture.goodFrames(), 0);
    rig.hold(pen, 7);
    EXPECT_EQ(rig.paint.nIndex, 0);
    rig.feed(pen);
    EXPECT_EQ(rig.paint.nIndex, 1);
}

// A new position alone does not arm the capture again: eight frames at x = 300 are ignored until a
// frame without the pen has come between.
TEST(ManualCapture, NextPointOnlyAfterThePenWasLifted)
{
    CaptureRig rig;
    rig.hold(CaptureRig::pen({200, 150}), 8);
    rig.hold(CaptureRig::pen({300, 150}), 8);  // slid over without lifting
    EXPECT_EQ(rig.paint.nIndex, 1);
    rig.feed(CaptureRig::screen());
    rig.hold(CaptureRig::pen({300, 150}), 8);
    EXPECT_EQ(rig.paint.nIndex, 2);
    EXPECT_EQ(rig.capture.sixteenPoints()[1], (CalPoint{300.0f, 150.0f}));
}

// x alternates between 200 and 201, and y is 151 for four frames and 150 for four, so both means
// end in .5. Integer averaging would lose that half.
TEST(ManualCapture, AverageOfEightFramesAsFloats)
{
    CaptureRig rig;
    for (int i = 0; i < 8; ++i)
        rig.feed(CaptureRig::pen({200 + (i % 2), 150 + (i < 4 ? 1 : 0)}));
    EXPECT_EQ(rig.capture.sixteenPoints()[0], (CalPoint{200.5f, 150.5f}));
}

// The tracker's centroid is exact; a truncated one here would put every
// target half a camera pixel up and left of where tracking sees the pen.
TEST(ManualCapture, ASpotOfEvenSizeIsTakenAtItsExactCentre)
{
    CaptureRig rig;
    cv::Mat image = CaptureRig::screen();
    // Covers columns 100 to 105 and rows 60 to 65, whose means are 102.5 and 62.5.
    image(cv::Rect(100, 60, 6, 6)).setTo(255);
    rig.hold(image, 8);
    EXPECT_EQ(rig.capture.sixteenPoints()[0], (CalPoint{102.5f, 62.5f}));
}

TEST(ManualCapture, WhatCountsAsAPenSpot)
{
    struct Row {
        const char* name;
        std::function<void(cv::Mat&)> draw;
        bool bSpot;
    };
    // The inner lambda copies the rectangle, since it is called long after box has returned.
    const auto box = [](cv::Rect r) { return [r](cv::Mat& m) { m(r).setTo(255); }; };
    // Rows come in pairs around a limit. The box at column 0 is two wide, so its centroid x is 0.5
    // and fails, while one column further in 1.5 passes. Area alone does not decide: 2 x 6 = 12
    // pixels pass and 4 x 4 = 16 do not. The 60 x 20 box is only three times as long as wide, so
    // it is its size that rules it out. For brightness the step lies between 88 and 89 above the
    // background.
    const Row rows[] = {
        {"round pen", [](cv::Mat& m) { cv::circle(m, {100, 100}, 4, cv::Scalar(255), cv::FILLED); }, true},
        {"centroid on column 0", box({0, 100, 2, 6}), false},
        {"centroid on row 0", box({100, 0, 6, 2}), false},
        {"the same one column in", box({1, 100, 2, 6}), true},
        {"too small", box({100, 100, 4, 4}), false},
        {"five pixels", box({100, 100, 5, 5}), true},
        {"four times as long as wide", box({100, 100, 5, 20}), true},
        {"longer than four times", box({100, 100, 5, 21}), false},
        {"too large", box({100, 100, 60, 20}), false},
        {"too long", box({100, 100, 3, 20}), false},
        {"faint", [](cv::Mat& m) { cv::circle(m, {100, 100}, 4, cv::Scalar(kBackground + 88), cv::FILLED); }, false},
        {"just bright enough", [](cv::Mat& m) { cv::circle(m, {100, 100}, 4, cv::Scalar(kBackground + 89), cv::FILLED); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureRig rig;
        cv::Mat image = CaptureRig::screen();
        row.draw(image);
        rig.hold(image, 8);
        EXPECT_EQ(rig.paint.nIndex, row.bSpot ? 1 : 0);
    }
}

// The largest spot is drawn second of three and lies lowest in the picture, so neither drawing
// order nor being topmost can pick it by chance.
TEST(ManualCapture, LargestSpotWinsAmongSeveral)
{
    CaptureRig rig;
    cv::Mat image = CaptureRig::pen({100, 100}, 4);
    cv::circle(image, {400, 300}, 7, cv::Scalar(255), cv::FILLED);
    cv::circle(image, {500, 100}, 5, cv::Scalar(255), cv::FILLED);
    rig.hold(image, 8);
    EXPECT_EQ(rig.capture.sixteenPoints()[0], (CalPoint{400.0f, 300.0f}));
}

// The window hears of the pen only when it comes or goes; a frame too noisy
// to judge changes nothing.
TEST(ManualCapture, TheWindowIsToldWhenThePenIsSeenAndWhenItIsGone)
{
    CaptureRig rig;
    const cv::Mat pen = CaptureRig::pen({200, 150});
    rig.feed(CaptureRig::screen());
    EXPECT_TRUE(rig.paint.spotSeen.empty()) << "no pen yet is no news";
    rig.hold(pen, 3);
    cv::Mat noisy = pen.clone();
    // Sixty single pixels in three rows of twenty, four pixels apart both ways, so that none touch
    // and each is a spot of its own beside the pen.
    for (int i = 0; i < 60; ++i)
        noisy.at<std::uint8_t>(300 + (i / 20) * 4, 20 + (i % 20) * 4) = 255;
    rig.feed(noisy);
    rig.hold(pen, 10);  // taken meanwhile, still held
    // Two empty frames, yet only one false is expected in the list.
    rig.hold(CaptureRig::screen(), 2);
    rig.feed(pen);
    EXPECT_EQ(rig.paint.spotSeen, (std::vector<bool>{true, false, true}));
    // The pen was already reported as seen just before, so without the reset the next frame would
    // bring no news.
    rig.capture.reset();
    rig.feed(pen);
    EXPECT_EQ(rig.paint.spotSeen.size(), 4u) << "a new state entry tells it again";
}

// Unlike an empty frame, which sets the count back to 0, a noisy one leaves it at 7, and the next
// good frame completes the eight.
TEST(ManualCapture, NoisyFrameIsIgnoredWithoutBreakingTheCount)
{
    CaptureRig rig;
    const cv::Mat pen = CaptureRig::pen({200, 150});
    rig.hold(pen, 7);
    cv::Mat noisy = pen.clone();
    for (int i = 0; i < 60; ++i)
        noisy.at<std::uint8_t>(300 + (i / 20) * 4, 20 + (i % 20) * 4) = 255;
    rig.feed(noisy);
    EXPECT_EQ(rig.capture.goodFrames(), 7);
    rig.feed(pen);
    EXPECT_EQ(rig.paint.nIndex, 1);
}

TEST(ManualCapture, FrameOfTheWrongLengthIsNotLookedAt)
{
    CaptureRig rig;
    const cv::Mat pen = CaptureRig::pen({200, 150});
    // Eight frames with a clear pen would be enough for a point; here each is reported one byte
    // short, and not even the count moves.
    for (int i = 0; i < 8; ++i)
        rig.feed(pen, kFrameBytes - 1);
    EXPECT_EQ(rig.capture.goodFrames(), 0);
}

// Every target touched in turn; the last one ends the capture.
TEST(ManualCapture, LastTargetEndsTheCaptureAndStoresThePoints)
{
    struct Row {
        int nLens;
        int nTargets;
    };
    // Lens 0 has nine targets, lenses 1 and 2 have sixteen.
    for (const Row row : {Row{0, 9}, Row{1, 16}, Row{2, 16}}) {
        SCOPED_TRACE(row.nLens);
        CaptureRig rig(row.nLens);
        std::vector<cv::Point> touched;
        for (int i = 0; i < row.nTargets; ++i) {
            // Column by column, as the window shows them.
            const cv::Point at(60 + (i / 4) * 150, 40 + (i % 4) * 110);
            // Kept in touching order for the nine-point check. With sixteen points that order is
            // not the stored one: i = 6 is column 1, row 2, touched at (210, 260) and stored at 4
            // * 2 + 1 = 9.
            touched.push_back(at);
            rig.hold(CaptureRig::pen(at), 8);
            // The pen is not lifted after the last target, so the request must come while it is
            // still held down.
            if (i + 1 < row.nTargets) {
                EXPECT_TRUE(rig.requests.empty()) << i;
                rig.feed(CaptureRig::screen());
            }
        }
        // Exactly one request for the whole capture; the loop has checked that none came early.
        ASSERT_EQ(rig.requests, std::vector{WorkerRequest::event(ControlEvent::ManualCaptured, 0)});
        EXPECT_EQ(rig.paint.nIndex, 0);
        EXPECT_EQ(rig.config.cornerCount(0), row.nTargets);
        EXPECT_EQ(rig.config.calibAction(), 2);
        if (row.nTargets == 9) {
            for (int i = 0; i < 9; ++i) {
                double dX = 0.0;
                double dY = 0.0;
                // Nine points are stored in touching order after the lens correction, so the
                // expected value has to pass through the same models object that the capture was
                // given.
                rig.models.correctLens(touched[i].x, touched[i].y, dX, dY);
                EXPECT_EQ(rig.config.imagePoint(0, i), (CalPoint{float(dX), float(dY)})) << i;
            }
            EXPECT_EQ(rig.roi, (RoiRect{1, 2, 3, 4}));
        } else {
            // Sorted row-major in the camera; the manual tuning adds nothing.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(rig.config.imagePoint(0, 4 * r + c),
                              (CalPoint{float(60 + c * 150), float(40 + r * 110)}));
            EXPECT_EQ(rig.roi, (RoiRect{0, 0, kFrameWidth, kFrameHeight}));
        }
    }
}

// The points go where sorting an upright view by y and x puts them, for
// every mounting (told to the program or not); in a view whose rows tilt
// more than they lie apart they keep their targets, where that sort would
// mix the rows.
TEST(ManualCapture, SixteenPointsArePlacedByTheirTargetsForEveryMounting)
{
    struct Row {
        bool bCeiling;
        bool bRear;
    };
    for (const Row row : {Row{false, false}, Row{true, false}, Row{false, true}, Row{true, true}}) {
        for (const double dTilt : {0.0, 0.35}) {
            SCOPED_TRACE(std::to_string(row.bCeiling) + std::to_string(row.bRear) + " tilt " + std::to_string(dTilt));
            // The mounting is not written to the config; it only changes where the pen appears, so
            // the capture has to work out the placement from the points.
            CaptureRig rig(1);
            // Where the camera sees target (r, c) of the screen.
            const auto seen = [&](int r, int c) {
                // A ceiling mount turns the view by half a turn, flipping rows and columns. Rear
                // projection mirrors the columns, so with both together only the rows stay
                // flipped.
                const int cr = row.bCeiling ? 3 - r : r;
                const int cc = (row.bCeiling != row.bRear) ? 3 - c : c;
                const int x = 60 + cc * 150;
                // With tilt 0.35 each column lies about 52 px lower than the one before, more than
                // the 40 px between rows. The second point of row 0 is at y = 113, below the first
                // of row 1 at y = 101, so sorting by y would mix them.
                return cv::Point(x, 40 + cr * 40 + int(dTilt * x));
            };
            for (int i = 0; i < 16; ++i) {
                // Targets are touched column by column: i % 4 is the screen row and i / 4 the
                // column.
                rig.hold(CaptureRig::pen(seen(i % 4, i / 4)), 8);
                rig.feed(CaptureRig::screen());
            }
            ASSERT_EQ(rig.config.cornerCount(0), 16);
            // Row by row as the camera sees them.
            for (int cr = 0; cr < 4; ++cr)
                for (int cc = 0; cc < 4; ++cc) {
                    // Repeats the arithmetic of seen, truncation included, because the points are
                    // compared exactly.
                    const int x = 60 + cc * 150;
                    EXPECT_EQ(rig.config.imagePoint(0, 4 * cr + cc), (CalPoint{float(x), float(40 + cr * 40 + int(dTilt * x))}))
                        << cr << "," << cc;
                }
        }
    }
}

// Thirty frames would be ample for a known lens; with lens 3 there must be neither a point nor a
// paint call.
TEST(ManualCapture, UnknownLensCapturesNothing)
{
    CaptureRig rig(3);
    rig.hold(CaptureRig::pen({200, 150}), 30);
    EXPECT_EQ(rig.paint.nIndex, 0);
    EXPECT_TRUE(rig.paint.calls.empty());
}

}  // namespace
