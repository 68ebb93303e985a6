/*
 * Tests the pen tracker on drawn spot images. An image is turned into the record bytes a device
 * would send and fed to the tracker byte by byte; the last byte of the frame raises the ready
 * flag, after which the camera's slots are read back as text. The fixture's tracker remembers each
 * camera's previous frame, so table cases call resetCamera first to start from empty slots.
 * Further tests leave the byte stream out and hold the blob limits to a table and the blob finder
 * to OpenCV's own contour search. The last test goes through the seam into pointer output and
 * reads the recorded mouse events.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include "calibration-context.h"
#include "calibration-radial.h"
#include "pen-test-frames.h"
#include "pointer-recording-platform.h"
#include "test-tempdir.h"
#include "tracking-pen-seam.h"
#include "tracking-pen.h"

using namespace slate;

namespace {

using R = RadialCalib;

// The slots that hold something, as "slot:(x,y)/action", the rest checked
// to be all zero.
std::string slotsText(const CameraTouchSlots& cameraSlots)
{
    // Each entry is written with a leading space, which the return strips, so expected strings are
    // separated by single spaces.
    std::string text;
    for (int i = 0; i < kTouchSlotCount; ++i) {
        const TouchSlot& s = cameraSlots[i];
        if (s.nAction == kTouchNone) {
            // An empty slot that kept its coordinates adds a text no test expects, so every
            // comparison through this function also checks that released slots were zeroed.
            if (s.nX != 0 || s.nY != 0)
                text += " " + std::to_string(i) + ":released at (" + std::to_string(s.nX) + "," +
                        std::to_string(s.nY) + ")";
            continue;
        }
        text += " " + std::to_string(i) + ":(" + std::to_string(s.nX) + "," +
                std::to_string(s.nY) + ")/" + std::to_string(s.nAction);
    }
    // substr(1) throws on an empty string, hence the test before it.
    return text.empty() ? text : text.substr(1);
}

// Rectangles that touch or overlap run together into one blob; the L shape below is built that
// way. Each must lie wholly inside the image, since taking a cv::Mat region outside it throws.
cv::Mat withRects(std::initializer_list<cv::Rect> rects)
{
    cv::Mat m = test::blankSpots();
    for (const cv::Rect& r : rects)
        m(r).setTo(255);
    return m;
}

// A 3 x 3 square: its centroid is exactly its middle pixel.
cv::Rect dot(int cx, int cy)
{
    // dot(100, 100) covers 99 to 101 both ways, so a centre has to stay at least one pixel away
    // from the image's edge.
    return {cx - 1, cy - 1, 3, 3};
}

// The order of the centres in the list has no effect on the slots: the tracker sees only the
// finished image, and takes its candidates from the lowest blob upwards.
cv::Mat dots(std::initializer_list<cv::Point> centres)
{
    cv::Mat m = test::blankSpots();
    for (const cv::Point& c : centres)
        m(dot(c.x, c.y)).setTo(255);
    return m;
}

// One camera on a 640 x 480 screen at (0, 0) with a mapping that changes nothing, so expected
// screen points can be read straight off the drawn camera points. Tests move the screen or shift
// the mapping through setMapping.
class PenTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sixteen-point model with a known mapping and no mirroring.
        config.setLensSelect(2);
        config.setCalibAction(0);
        config.setCheckCeiling(false);
        config.setCheckRear(false);
        config.setCount(1);
        setMapping(0, QRect(0, 0, 640, 480));
        // Keeps debug images inside the temporary folder; the tracker's default lies under the
        // user's state home.
        tracker.setDebugImageFolder(folder.path() + "/debug");
    }

    // Screen point = camera point + (dX, dY) + the screen's top left.
    void setMapping(int nDevNum, const QRect& screen, double dX = 0.0, double dY = 0.0)
    {
        // With the screen at (640, 0) and dX = -29, camera point (20, 100) lands on 640 + 20 - 29
        // = 631, which is 9 pixels left of that screen. H2 and H5 are the homography's two
        // translation terms.
        calibration.setScreenRect(nDevNum, screen);
        R::Parameters p = R::startingParameters(0xFF, 0xFF);
        p[R::H2] = dX;
        p[R::H5] = dY;
        calibration.models(nDevNum).setSixteenPointParameters(p);
    }

    // Feeds one frame's records; whether the end-of-frame record set the flag.
    bool frame(const cv::Mat& spots, int nDevNum = 0)
    {
        // trackByte clears the flag on entry, so after the loop bReady tells about the last byte
        // alone. nReadyAt holds the first byte that raised it; the frame counts only if both are
        // the same byte, which also catches a frame reported too early.
        bool bReady = false;
        int nReadyAt = -1;
        const std::vector<std::uint8_t> bytes = test::spotRecords(spots);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            tracker.trackByte(bytes[i], nDevNum, &bReady);
            if (bReady && nReadyAt < 0)
                nReadyAt = int(i);
        }
        return bReady && nReadyAt == int(bytes.size()) - 1;
    }

    // A file where the debug folder should be: every save fails.
    void blockDebugFolder()
    {
        QFile blocker(folder.path() + "/blocked");
        // A failing ASSERT leaves only this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        tracker.setDebugImageFolder(folder.path() + "/blocked");
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A frame that never
    // became ready therefore still returns the slots as they stand.
    std::string track(const cv::Mat& spots, int nDevNum = 0)
    {
        EXPECT_TRUE(frame(spots, nDevNum));
        return slotsText(tracker.touchSlots(nDevNum));
    }

    // The order of declaration matters: calibration is built on config and the tracker on
    // calibration, and destruction runs the other way round.
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    CalibrationContext calibration{config};
    PenTracker tracker{calibration};
};

}  // namespace

// The limits are inclusive: a side of 50, an aspect of 4 and an area of 2000 still pass, and an
// area of exactly 1 does too.
TEST(PenBlobRules, LimitsOfBoxAspectAreaAndCircularity)
{
    // Perimeter for a given circularity 400 pi A / P^2 at area A.
    const auto perimeterFor = [](double dArea, double dCircularity) {
        // The circularity formula solved for P. Area 100 at circularity 10 gives sqrt(12566) =
        // 112.1, so the 10.01 and 9.99 cases sit just either side of that perimeter.
        return std::sqrt(400.0 * std::numbers::pi * dArea / dCircularity);
    };
    struct Case {
        const char* name;
        cv::Rect box;
        double dArea;
        double dPerimeter;
        BlobVerdict eVerdict;
    };
    // Each rejected case breaks one limit only, so its verdict does not depend on the order in
    // which the limits are tested. The 40 x 5 line, for instance, has 400 pi x 156 / 86^2 = 26.5,
    // round enough to pass, and fails on aspect alone. The area 4 case has a circularity near 0
    // and passes only because so small a blob is not tested for it.
    const Case cases[] = {
        {"1 x 1 box", {0, 0, 1, 1}, 1.0, 4.0, BlobVerdict::BoxTooSmall},
        {"2 x 1 box passes the box test", {0, 0, 2, 1}, 1.0, 4.0, BlobVerdict::Pen},
        {"1 x 2 box", {0, 0, 1, 2}, 1.0, 4.0, BlobVerdict::Pen},
        {"50 x 50 box", {0, 0, 50, 50}, 1900.0, 180.0, BlobVerdict::Pen},
        {"51 wide", {0, 0, 51, 40}, 1900.0, 180.0, BlobVerdict::BoxTooLarge},
        {"51 high", {0, 0, 40, 51}, 1900.0, 180.0, BlobVerdict::BoxTooLarge},
        {"aspect 4", {0, 0, 8, 2}, 3.0, 16.0, BlobVerdict::Pen},
        {"aspect 4.5", {0, 0, 9, 2}, 3.0, 16.0, BlobVerdict::Aspect},
        {"40 x 5 line, aspect 8", {0, 0, 40, 5}, 156.0, 86.0, BlobVerdict::Aspect},
        {"area just below 1", {0, 0, 2, 2}, 0.99, 4.0, BlobVerdict::Area},
        {"area 0 (a line of pixels)", {0, 0, 3, 1}, 0.0, 4.0, BlobVerdict::Area},
        {"area 2000", {0, 0, 50, 50}, 2000.0, 170.0, BlobVerdict::Pen},
        {"area above 2000", {0, 0, 50, 50}, 2000.5, 170.0, BlobVerdict::Area},
        {"area 4 is not tested for circularity", {0, 0, 3, 3}, 4.0, 1000.0, BlobVerdict::Pen},
        {"circularity just above 10", {0, 0, 20, 20}, 100.0, perimeterFor(100.0, 10.01),
         BlobVerdict::Pen},
        {"circularity just below 10", {0, 0, 20, 20}, 100.0, perimeterFor(100.0, 9.99),
         BlobVerdict::Circularity},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyBlob(c.box, c.dArea, c.dPerimeter), c.eVerdict) << c.name;
}

TEST_F(PenTracking, SpotShapesAndTheirCentroids)
{
    // A cross of thin arms: box 41 x 41, but far from round.
    cv::Mat cross = test::blankSpots();
    // The cross's contour has an area and a perimeter of about 158 each, so its circularity is
    // about 400 pi / 158 = 8, under the limit of 10. Its box, aspect and area are all within
    // bounds, which leaves circularity as the one reason to drop it.
    cross(cv::Rect(300, 219, 41, 3)).setTo(255);
    cross(cv::Rect(319, 200, 3, 41)).setTo(255);
    cv::Mat ring = test::blankSpots();
    // A one pixel outline over 100 to 119 both ways: the mean is 109.5, which rounds to the even
    // 110. The unlit inside does not shift it because the shape is symmetric.
    cv::rectangle(ring, cv::Rect(100, 100, 20, 20), cv::Scalar(255), 1);
    struct Case {
        const char* name;
        cv::Mat spots;
        std::string expected;
    };
    // A contour runs through pixel centres, so an N x N square measures (N - 1)^2: 1 for 2 x 2,
    // 44^2 = 1936 for 45 x 45, and 49^2 = 2401 for 50 x 50, which is over the 2000 limit although
    // its box still passes.
    const Case cases[] = {
        {"single pixel", withRects({{100, 100, 1, 1}}), ""},
        {"2 x 1: passes the box test, its contour has no area", withRects({{100, 100, 2, 1}}), ""},
        {"2 x 2, centroid (100.5, 100.5) rounds to even", withRects({{100, 100, 2, 2}}),
         "0:(100,100)/1"},
        {"2 x 2, centroid (101.5, 101.5) rounds to even", withRects({{101, 101, 2, 2}}),
         "0:(102,102)/1"},
        {"40 x 5 line", withRects({{100, 100, 40, 5}}), ""},
        {"20 x 5 bar, aspect 4", withRects({{100, 100, 20, 5}}), "0:(110,102)/1"},
        {"45 x 45 square, area 1936", withRects({{100, 100, 45, 45}}), "0:(122,122)/1"},
        {"50 x 50 square, area 2401", withRects({{100, 100, 50, 50}}), ""},
        {"51 x 51 square", withRects({{100, 100, 51, 51}}), ""},
        {"thin cross", cross, ""},
        // Mean of 18 pixels at (102.5, 101) and 9 at (101, 104).
        {"L shape: the mean of its pixels", withRects({{100, 100, 6, 3}, {100, 103, 3, 3}}),
         "0:(102,102)/1"},
        {"ring: its outer contour, the mean of its lit pixels", ring, "0:(110,110)/1"},
        {"a speck beside a pen", withRects({{50, 60, 1, 1}, {200, 210, 3, 3}}), "0:(201,211)/1"},
    };
    for (const Case& c : cases) {
        // Without the reset a shape near the one before would continue its slot, and one further
        // off would show action 2 instead of 1.
        tracker.resetCamera(0);
        EXPECT_EQ(track(c.spots), c.expected) << c.name;
    }
}

TEST_F(PenTracking, EndOfFrameWithNothingLitReleasesEverySlotAndSetsFrameReady)
{
    // (300,300) gets slot 0 because it is lower in the image and so comes first in the candidate
    // list.
    EXPECT_EQ(track(dots({{100, 100}, {300, 300}})), "0:(300,300)/1 1:(100,100)/1");
    EXPECT_EQ(track(test::blankSpots()), "");
    // The history has to be wiped as well as the slots: an empty slot's previous point takes part
    // in the matching, so a stale one would attract new points in a later frame.
    EXPECT_EQ(tracker.history(0).prevValid, (std::array<bool, kTouchSlotCount>{}));
    EXPECT_EQ(tracker.history(0).prevPoint, (std::array<QPoint, kTouchSlotCount>{}));

    // The flag is cleared on entry of every byte.
    bool bReady = true;
    // bReady goes in as true, so a tracker that merely left the flag alone would fail here.
    tracker.trackByte(0x24, 0, &bReady);
    EXPECT_FALSE(bReady);
}

TEST_F(PenTracking, OneCameraSnapsPointsJustOffTheScreenOntoItsEdge)
{
    // Offset -29 puts x at 20 - 29 = -9 and -30 at -10, both pulled to column 0; -31 gives -11,
    // which is too far, and the point is dropped.
    struct Case {
        const char* name;
        cv::Point offset;  // added to the camera point by the mapping
        std::string expected;
    };
    // Camera point (20, 20) and (619, 459) on a 640 x 480 screen at (0, 0).
    const Case cases[] = {
        {"9 left", {-29, 0}, "0:(0,20)/1"},
        {"10 left", {-30, 0}, "0:(0,20)/1"},
        {"11 left", {-31, 0}, ""},
        {"9 above", {0, -29}, "0:(20,0)/1"},
        {"11 above", {0, -31}, ""},
    };
    for (const Case& c : cases) {
        setMapping(0, QRect(0, 0, 640, 480), c.offset.x, c.offset.y);
        tracker.resetCamera(0);
        EXPECT_EQ(track(dots({{20, 20}})), c.expected) << c.name;
    }
    // On the far side the distance counts from the last pixel, not from the screen's size: 619 +
    // 29 = 648 is 9 beyond column 639 and snaps, 619 + 31 = 650 is 11 beyond and is dropped.
    // Downwards, 459 + 30 = 489 is 10 below row 479.
    const Case farSide[] = {
        {"9 right", {29, 0}, "0:(639,459)/1"},
        {"11 right", {31, 0}, ""},
        {"10 below", {0, 30}, "0:(619,479)/1"},
        {"11 below", {0, 31}, ""},
    };
    for (const Case& c : farSide) {
        setMapping(0, QRect(0, 0, 640, 480), c.offset.x, c.offset.y);
        tracker.resetCamera(0);
        EXPECT_EQ(track(dots({{619, 459}})), c.expected) << c.name;
    }
}

TEST_F(PenTracking, ContinuationKeepsASlotBelow80Pixels)
{
    // Only the last frame's slots are compared; the earlier frames build up the history. In the
    // closest pair case slot 0 holds (150,100) and slot 1 (100,100). Slot 1 is 20 from (120,100)
    // and wins it over slot 0 at 30; the remaining (60,100) is 90 from slot 0, so it starts there
    // as a new point with action 2. Going slot by slot would have given (120,100) to slot 0.
    struct Case {
        const char* name;
        std::vector<cv::Mat> frames;
        std::string last;
    };
    // Candidates come in the order of the contour list, which runs from the
    // last contour found (lowest in the image) to the first.
    const Case cases[] = {
        {"moves 79: keeps its slot", {dots({{200, 200}}), dots({{279, 200}})}, "0:(279,200)/1"},
        {"moves 79 diagonally (79.2 truncated)", {dots({{200, 200}}), dots({{256, 256}})},
         "0:(256,256)/1"},
        {"moves 79.5 (79 across, 9 down): truncated, not rounded", {dots({{200, 200}}), dots({{279, 209}})},
         "0:(279,209)/1"},
        {"moves 80: a new point in the slot it left", {dots({{200, 200}}), dots({{280, 200}})},
         "0:(280,200)/2"},
        {"moves 80 from slot 1 while slot 0 is free: slot 1 ends, slot 0 starts",
         {dots({{100, 100}, {400, 300}}), dots({{100, 100}}), dots({{180, 100}})},
         "0:(180,100)/1"},
        {"vanishes while another point appears: the new point takes the slot with 2",
         {dots({{100, 100}, {400, 300}}), dots({{100, 100}, {300, 400}})},
         "0:(300,400)/2 1:(100,100)/1"},
        {"closest pair over all slots first, not slot by slot",
         {dots({{100, 100}, {150, 100}}), dots({{120, 100}, {60, 100}})},
         "0:(60,100)/2 1:(120,100)/1"},
        {"equal distances: the lower slot wins",
         {dots({{100, 100}, {200, 100}}), dots({{150, 100}})}, "0:(150,100)/1"},
        {"equal distances: the first candidate wins",
         {dots({{100, 100}}), dots({{60, 100}, {140, 100}})}, "0:(140,100)/1 1:(60,100)/1"},
        {"an empty slot's (0, 0) counts as its previous point",
         {dots({{500, 400}}), dots({{30, 30}})}, "1:(30,30)/1"},
    };
    // In the last case (30,30) is 42 pixels from the (0, 0) of the empty slots, under the limit of
    // 80, so it continues slot 1, the lowest of them. Slot 0, whose point was at (500,400), just
    // ends.
    for (const Case& c : cases) {
        tracker.resetCamera(0);
        for (const cv::Mat& spots : c.frames)
            ASSERT_TRUE(frame(spots)) << c.name;
        EXPECT_EQ(slotsText(tracker.touchSlots(0)), c.last) << c.name;
    }
}

TEST_F(PenTracking, MoreThanTenBlobsFillTenSlots)
{
    // Twelve pens down the image; the contour list starts at the lowest, so
    // the two highest are the extra ones.
    cv::Mat spots = test::blankSpots();
    // Steps of 40 across and 20 down keep the 3 x 3 dots apart, so they stay twelve separate
    // blobs. Even the nearest to (0, 0) is 141 pixels away, so no empty slot's previous point
    // claims one and slots fill in candidate order.
    for (int i = 0; i < 12; ++i)
        spots(dot(100 + 40 * i, 100 + 20 * i)).setTo(255);
    // Slot j gets dot 11 - j: slot 0 the lowest at (540,320), slot 9 the one at (180,140). Dots 0
    // and 1 find no slot.
    std::string expected;
    for (int j = 0; j < kTouchSlotCount; ++j)
        expected += (j ? " " : "") + std::to_string(j) + ":(" + std::to_string(100 + 40 * (11 - j)) +
                    "," + std::to_string(100 + 20 * (11 - j)) + ")/1";
    EXPECT_EQ(track(spots), expected);
}

TEST_F(PenTracking, TwoCamerasKeepTheirOwnSlotsAndDoNotSnap)
{
    // With two cameras configured the snap onto the screen's edge is off, so this count decides
    // what the second half of the test expects.
    config.setCount(2);
    setMapping(1, QRect(640, 0, 640, 480));
    EXPECT_EQ(track(dots({{100, 100}}), 0), "0:(100,100)/1");
    EXPECT_EQ(track(dots({{200, 300}, {50, 60}}), 1), "0:(840,300)/1 1:(690,60)/1");
    // Camera 1's frame must leave camera 0's slots as they were.
    EXPECT_EQ(slotsText(tracker.touchSlots(0)), "0:(100,100)/1");

    // 9 pixels left of camera 1's screen: dropped, not snapped.
    setMapping(1, QRect(640, 0, 640, 480), -29.0, 0.0);
    // Clears the two points of the earlier frame, so that the empty result comes from the dropped
    // point alone.
    tracker.resetCamera(1);
    EXPECT_EQ(track(dots({{20, 100}}), 1), "");
    // The same point, seen by camera 0, lies on camera 0's screen.
    EXPECT_EQ(track(test::blankSpots(), 0), "");
}

TEST_F(PenTracking, FixedFrameScalesIntoTheFirstScreen)
{
    // Row 200 becomes (200 - 50) x 480 / 240 = 300, just as column 300 becomes 400.
    config.setFixedFrame(true);
    calibration.setFixedFrame({100.0, 50.0, 320.0, 240.0});
    // Sixteen-point results are placed in the 1280 x 800 frame first; with
    // the screen at (0, 0) that adds nothing. Then (X - 100) x 640 / 320.
    EXPECT_EQ(track(dots({{300, 200}})), "0:(400,300)/1");
    // A frame without width or without height is no frame.
    calibration.setFixedFrame({100.0, 50.0, 0.0, 240.0});
    // The slot still holds (400,300), 141 pixels from the unscaled (300,200); without the reset
    // the point would come out with action 2.
    tracker.resetCamera(0);
    EXPECT_EQ(track(dots({{300, 200}})), "0:(300,200)/1");
    calibration.setFixedFrame({100.0, 50.0, 320.0, 0.0});
    tracker.resetCamera(0);
    EXPECT_EQ(track(dots({{300, 200}})), "0:(300,200)/1");
}

TEST_F(PenTracking, FixedFrameOfTheSecondCameraScalesIntoTheFirstScreenToo)
{
    // The two screens differ in size so that a mix-up shows: camera 1's own 1280 x 800 would give
    // (1600,500) instead of (800,300).
    config.setCount(2);
    config.setFixedFrame(true);
    setMapping(1, QRect(640, 0, 1280, 800));
    calibration.setFixedFrame({100.0, 50.0, 320.0, 240.0});
    // The fixed frame takes no screen offset: (500 - 100) x 640 / 320,
    // (200 - 50) x 480 / 240 with camera 0's 640 x 480, not camera 1's own
    // 1280 x 800.
    EXPECT_EQ(track(dots({{500, 200}}), 1), "0:(800,300)/1");
}

TEST_F(PenTracking, PointsThatMapToNoScreenAreDropped)
{
    // Values that no screen could hold must turn into one common result, whatever their sign or
    // kind, rather than go through a conversion to int that C++ leaves undefined.
    EXPECT_EQ(toScreenPixel(std::numeric_limits<double>::infinity()),
              toScreenPixel(std::numeric_limits<double>::quiet_NaN()));
    // Halves go to the even neighbour, the same rounding that the 2 x 2 spot cases rely on.
    EXPECT_EQ(toScreenPixel(2.5), 2);
    EXPECT_EQ(toScreenPixel(-2.5), -2);
    EXPECT_EQ(toScreenPixel(1e12), toScreenPixel(-1e12));
    // The homography's denominator h6 x u + 1 is 0 on the column u = 100.
    R::Parameters p = R::startingParameters(0xFF, 0xFF);
    // The dot's centroid is exactly u = 100, so -0.01 x 100 + 1 is 0 and the division has no
    // finite result. The frame must still finish, since track also checks the ready flag.
    p[R::H6] = -0.01;
    calibration.models(0).setSixteenPointParameters(p);
    EXPECT_EQ(track(dots({{100, 200}})), "");
}

TEST_F(PenTracking, SpotImageIsClearAfterEveryFrame)
{
    ASSERT_TRUE(frame(dots({{100, 100}, {630, 470}})));
    EXPECT_EQ(cv::countNonZero(tracker.spotImage(0)), 0);
    // Runs painted before a reset are gone too.
    const std::vector<std::uint8_t> bytes = test::spotRecords(dots({{300, 300}}));
    bool bReady = false;
    // Stops ten bytes short, so the byte that ends the frame is never sent and the runs painted so
    // far stay in the image until the reset.
    for (std::size_t i = 0; i + 10 < bytes.size(); ++i)
        tracker.trackByte(bytes[i], 0, &bReady);
    tracker.resetCamera(0);
    EXPECT_EQ(cv::countNonZero(tracker.spotImage(0)), 0);
    // A leftover of the broken-off frame, painted or half parsed, could spoil this one; a clean
    // single slot shows that the reset cleared both.
    EXPECT_EQ(track(dots({{200, 100}})), "0:(200,100)/1");
}

// The runs of an image's rows, as the module reports them; with bScrambled
// each run is also split into two overlapping ones and the whole list
// shuffled, as a faulty device might send them.
std::vector<LitRun> litRuns(const cv::Mat& spots, bool bScrambled, std::mt19937& rng)
{
    std::vector<LitRun> runs;
    for (int y = 0; y < spots.rows; ++y) {
        const std::uint8_t* pRow = spots.ptr<std::uint8_t>(y);
        for (int x = 0; x < spots.cols;) {
            if (!pRow[x]) {
                ++x;
                continue;
            }
            const int x0 = x;
            // The bound is tested before the pixel, so a run reaching the right edge ends there
            // without reading past the row.
            while (x < spots.cols && pRow[x])
                ++x;
            const auto row = std::int16_t(y);
            // Runs of one or two pixels stay whole: cutting a single pixel would make the second
            // piece start at x0 - 1, an unlit pixel.
            if (bScrambled && x - x0 > 2) {
                // The run 10 to 14 is cut at 12 into 10 to 12 and 11 to 14. Both ends of a run are
                // inclusive, so the pieces share two pixels and together light exactly the
                // original ones.
                const int nCut = x0 + (x - x0) / 2;
                runs.push_back({row, std::int16_t(x0), std::int16_t(nCut)});
                runs.push_back({row, std::int16_t(nCut - 1), std::int16_t(x - 1)});
            } else {
                runs.push_back({row, std::int16_t(x0), std::int16_t(x - 1)});
            }
        }
    }
    // The caller's seeded generator does the shuffling, so a failing frame comes up again on the
    // next run.
    if (bScrambled)
        std::shuffle(runs.begin(), runs.end(), rng);
    return runs;
}

TEST_F(PenTracking, DeviceRepeatingRunsBeyondTheRunStoreStillTracks)
{
    // The same run over and over, more often than the run store holds, then
    // a pen: the frame is searched in its lit window instead.
    std::vector<std::uint8_t> bytes;
    test::appendRunRecord(bytes, 400, 300, 1);
    bool bReady = false;
    // Runs to kMaxLitRuns inclusive, one more than the store holds. No end-of-frame record is
    // sent, so all of it belongs to the same frame as the pen below.
    for (int i = 0; i <= kMaxLitRuns; ++i)
        for (std::uint8_t b : bytes)
            tracker.trackByte(b, 0, &bReady);
    EXPECT_EQ(track(dots({{100, 100}})), "0:(100,100)/1");
    // The overflowing frame has to be wiped too, repeated run and all, or the next frame would
    // start with old pixels.
    EXPECT_EQ(cv::countNonZero(tracker.spotImage(0)), 0);
    EXPECT_EQ(track(dots({{120, 100}})), "0:(120,100)/1");
}

TEST_F(PenTracking, FrameOfThousandsOfSpecksStillTracks)
{
    // Far more runs and blobs than pens make, before and after the pen's
    // rows; the next frame is as before.
    cv::Mat spots = dots({{200, 400}});
    // 319 single pixels in each of ten rows, 3190 in all. The gaps of one column and one row keep
    // them from joining into larger blobs, so each is turned away as a 1 x 1 box.
    for (int y : {10, 12, 14, 16, 300, 302, 304, 306, 460, 462})
        for (int x = 1; x < 639; x += 2)
            spots.at<std::uint8_t>(y, x) = 255;
    EXPECT_EQ(track(spots), "0:(200,400)/1");
    EXPECT_EQ(track(dots({{220, 400}})), "0:(220,400)/1");
}

TEST(PenBlobFinder, OuterBorderMeasuresAreThoseOfTheContourSearch)
{
    // Ragged single blobs (random pixels, the largest 8-connected part kept):
    // thin necks, diagonal steps, holes. Area and length must be the very
    // numbers the contour search and its measures give.
    std::mt19937 rng(11);
    std::vector<cv::Point> points;
    for (int nCase = 0; nCase < 500; ++nCase) {
        const int nSide = 3 + int(rng() % 30);
        cv::Mat noise(nSide, nSide, CV_8UC1);
        // Between 30 and 89 percent of the pixels are lit: sparse images give thin, broken shapes,
        // dense ones large blobs with holes.
        const int nDensity = 30 + int(rng() % 60);
        for (int y = 0; y < nSide; ++y)
            for (int x = 0; x < nSide; ++x)
                noise.at<std::uint8_t>(y, x) = int(rng() % 100) < nDensity ? 255 : 0;
        cv::Mat labels, stats, centroids;
        const int nLabels = cv::connectedComponentsWithStats(noise, labels, stats, centroids, 8);
        // Label 0 is the background, so fewer than two labels means that nothing was lit.
        if (nLabels < 2)
            continue;
        int nLargest = 1;
        for (int i = 2; i < nLabels; ++i)
            if (stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(nLargest, cv::CC_STAT_AREA))
                nLargest = i;
        // The margin of 5 keeps the blob off the image's border, so its whole outline has unlit
        // pixels around it.
        cv::Mat image = cv::Mat::zeros(nSide + 10, nSide + 10, CV_8UC1);
        image(cv::Rect(5, 5, nSide, nSide)).setTo(255, labels == nLargest);

        std::vector<cv::Point> lit;
        cv::findNonZero(image, lit);
        // The topmost row's leftmost pixel has nothing lit above it or to its left, so it is sure
        // to lie on the outer border and not on the edge of a hole.
        const cv::Point first = *std::min_element(lit.begin(), lit.end(), [](auto a, auto b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        double dArea = 0.0;
        double dPerimeter = 0.0;
        outerBorderMeasures(image, first, points, dArea, dPerimeter);

        // cvFindContours may write into its input, and cvMat only wraps the pixels without copying
        // them, hence the clone.
        cv::Mat work = image.clone();
        CvMat header = cvMat(work);
        CvMemStorage* pStorage = cvCreateMemStorage(0);
        CvSeq* pContour = nullptr;
        cvFindContours(&header, pStorage, &pContour, sizeof(CvContour), CV_RETR_CCOMP,
                       CV_CHAIN_APPROX_SIMPLE, cvPoint(0, 0));
        ASSERT_NE(pContour, nullptr);
        // CV_RETR_CCOMP lists outer borders at the top level and holes beneath them, so a single
        // connected blob has no next contour.
        EXPECT_EQ(pContour->h_next, nullptr) << nCase;
        // Compared exactly, without a tolerance: a blob close to a limit would otherwise get a
        // different verdict from each method. cvContourArea is signed by direction, hence the abs.
        EXPECT_EQ(dArea, std::abs(cvContourArea(pContour, CV_WHOLE_SEQ, 0))) << nCase;
        EXPECT_EQ(dPerimeter, cvArcLength(pContour, CV_WHOLE_SEQ, 1)) << nCase;
        // CV_CHAIN_APPROX_SIMPLE keeps only the end points of straight stretches, so the count
        // matches only if points is shortened the same way.
        EXPECT_EQ(int(points.size()), pContour->total) << nCase;
        cvReleaseMemStorage(&pStorage);
    }
}

TEST(PenBlobFinder, BlobsFromTheRunsAreThoseOfOneSearchOverTheWholeImage)
{
    // Random pens, specks, bars, rings with something inside and blobs on
    // the image edges.
    std::mt19937 rng(7);
    // One finder serves all frames, so anything it carried over from one search would show up in
    // the next comparison.
    PenBlobFinder finder;
    const cv::Rect whole(0, 0, kFrameWidth, kFrameHeight);
    int nBlobsSeen = 0;
    for (int nFrame = 0; nFrame < 400; ++nFrame) {
        cv::Mat spots = test::blankSpots();
        const int nShapes = int(rng() % 14);
        for (int k = 0; k < nShapes; ++k) {
            const int x = int(rng() % kFrameWidth);
            const int y = int(rng() % kFrameHeight);
            switch (rng() % 5) {
            case 0:
                cv::circle(spots, {x, y}, 1 + int(rng() % 4), cv::Scalar(255), cv::FILLED);
                break;
            case 1:
                spots.at<std::uint8_t>(y, x) = 255;
                // At the last column min picks the same pixel again, so the write stays inside the
                // row.
                if (rng() % 2)
                    spots.at<std::uint8_t>(y, std::min(x + 1, kFrameWidth - 1)) = 255;
                break;
            case 2:
                cv::rectangle(spots, cv::Rect(x, y, 1 + int(rng() % 40), 1 + int(rng() % 8)),
                              cv::Scalar(255), cv::FILLED);
                break;
            case 3:
                // The dot in the middle is a blob of its own inside the ring's hole, so the search
                // must find blobs that lie within others.
                cv::circle(spots, {x, y}, 6 + int(rng() % 10), cv::Scalar(255), 1 + int(rng() % 2));
                cv::circle(spots, {x, y}, int(rng() % 3), cv::Scalar(255), cv::FILLED);
                break;
            default:  // on an edge of the image
                cv::circle(spots, {(rng() % 2) ? 0 : kFrameWidth - 1, y}, 2 + int(rng() % 3),
                           cv::Scalar(255), cv::FILLED);
                cv::circle(spots, {x, (rng() % 2) ? 0 : kFrameHeight - 1}, 2 + int(rng() % 3),
                           cv::Scalar(255), cv::FILLED);
                break;
            }
        }
        const cv::Mat before = spots.clone();
        // Every second frame gets split, overlapping and shuffled runs; the blobs must be the same
        // as if they came in order.
        const std::vector<LitRun> runs = litRuns(spots, nFrame % 2 == 1, rng);

        PenBlob fromRuns[kMaxPenCandidates];
        PenBlob inWhole[kMaxPenCandidates];
        const int n = finder.find(runs.data(), int(runs.size()), fromRuns, kMaxPenCandidates);
        // The blobs are compared index by index, so their order must agree too; the tracker hands
        // out slots by it.
        ASSERT_EQ(finder.findInWindow(spots, whole, inWhole, kMaxPenCandidates), n) << nFrame;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(fromRuns[i].box, inWhole[i].box) << nFrame;
            EXPECT_EQ(fromRuns[i].dX, inWhole[i].dX) << nFrame;
            EXPECT_EQ(fromRuns[i].dY, inWhole[i].dY) << nFrame;
        }
        nBlobsSeen += n;
        ASSERT_EQ(cv::countNonZero(spots != before), 0) << "the spot image was changed";
    }
    // Guards against a loop that passes because hardly any blob was found to compare.
    EXPECT_GT(nBlobsSeen, 1000);
}

TEST_F(PenTracking, SaveTrackingWritesNumberedJpegsIntoTheDebugFolder)
{
    config.setTrackingSave(true);
    const QString dir = folder.path() + "/debug";
    ASSERT_TRUE(frame(dots({{100, 100}})));
    ASSERT_TRUE(frame(test::blankSpots()));        // nothing lit: no image
    ASSERT_TRUE(frame(withRects({{10, 10, 1, 1}})));  // no candidate: no image
    ASSERT_TRUE(frame(dots({{200, 100}}), 0));
    // Only the first and last of the four frames had a candidate, so the counter, which starts at
    // 0, stands at 2 and the files are numbered 0 and 1.
    EXPECT_EQ(tracker.debugImageCounter(), 2);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{"TC_TrackingOrg_0.jpg", "TC_TrackingOrg_1.jpg"}));
    const QImage saved(dir + "/TC_TrackingOrg_1.jpg");
    ASSERT_EQ(saved.size(), QSize(640, 480));
    // The limits are loose because JPEG does not keep pixel values exactly. The dark pixel at
    // (100,100) shows that the first frame's spot is not in the second image.
    EXPECT_GT(qGray(saved.pixel(200, 100)), 200);
    EXPECT_LT(qGray(saved.pixel(100, 100)), 50);
}

TEST_F(PenTracking, AFailedDebugSaveIsIgnored)
{
    config.setTrackingSave(true);
    ASSERT_NO_FATAL_FAILURE(blockDebugFolder());
    EXPECT_EQ(track(dots({{100, 100}})), "0:(100,100)/1");
    // The number is used up even though nothing was written.
    EXPECT_EQ(tracker.debugImageCounter(), 1);
}

TEST_F(PenTracking, DebugImageCounterRestartsAfter999)
{
    config.setTrackingSave(true);
    // Every save fails at once, and the counter moves on regardless.
    ASSERT_NO_FATAL_FAILURE(blockDebugFolder());
    // Takes the counter from 0 to 999; the frame after it uses number 999 and brings the counter
    // back to 0.
    for (int i = 0; i < 999; ++i)
        ASSERT_TRUE(frame(dots({{100, 100}})));
    EXPECT_EQ(tracker.debugImageCounter(), 999);
    ASSERT_TRUE(frame(dots({{100, 100}})));
    EXPECT_EQ(tracker.debugImageCounter(), 0);
}

TEST(PenTrackerDebugFolder, UnderTheUserStateHomeByDefault)
{
    test::TempFolder folder;
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", (folder.path() + "/state").toUtf8());
    ConfigStore config{Edition::HALVARD, folder.path()};
    CalibrationContext calibration{config};
    const PenTracker tracker{calibration};
    // The variable is put back before the check, so the path can only match if it was settled
    // while the objects were being constructed.
    qputenv("XDG_STATE_HOME", old);
    EXPECT_EQ(tracker.debugImageFolder(), folder.path() + "/state/Halvard/Slatekit/debug");
}

TEST_F(PenTracking, SeamHandsEachFinishedFrameToPointerOutput)
{
    test::EventLog log;
    test::RecordingMouse mouse(log);
    test::RecordingMessenger messenger(log);
    PointerOutput output(PointerBackends{&mouse, &messenger, nullptr, nullptr});
    DispatchContext context;
    // The callback captures context by reference, so a change the test makes between frames
    // reaches the next dispatch.
    PenSpotSeam seam(calibration, output, [&context] { return context; });

    const auto frameThroughSeam = [&seam](const cv::Mat& spots) {
        bool bReady = false;
        for (std::uint8_t b : test::spotRecords(spots))
            seam.trackByte(b, 0, &bReady);
        EXPECT_TRUE(bReady);
        seam.dispatchTouchSlots(1);
    };
    // Output starts with a touch's third frame.
    frameThroughSeam(dots({{200, 100}}));
    frameThroughSeam(dots({{200, 100}}));
    EXPECT_EQ(log, test::EventLog{});
    frameThroughSeam(dots({{200, 100}}));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "mouse 200,100 move+ldown");

    // Each dispatch reads the controller's facts afresh.
    log.clear();
    // The pen goes on to (210,100), but with tracking disabled the dispatch must send nothing to
    // the mouse.
    context.bTrackingEnabled = false;
    frameThroughSeam(dots({{210, 100}}));
    EXPECT_EQ(log, test::EventLog{});

    seam.releaseAll();
    // The release happens at (200,100), the last point that was output, not at the (210,100) seen
    // while tracking was disabled.
    EXPECT_EQ(log, (test::EventLog{"mouse 200,100 move", "mouse 200,100 lup"}));
    // A new tracking run starts from empty slots.
    seam.resetCamera(0);
    EXPECT_EQ(slotsText(seam.tracker().touchSlots(0)), "");
    EXPECT_EQ(seam.tracker().touchSlots(0)[0].nTouchId, -1);
}
