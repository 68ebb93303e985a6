/*
 * Checks how calibration targets are laid out on the screens and how a camera's sixteen detected
 * dots are ordered, nudged and converted. Settings such as lens, last action and camera count go
 * into a ConfigStore; buildPatternPoints reads them through the CalibrationContext and writes
 * targets back to the store, so the settings must come first. Image points take another path: a
 * test fills a camera's USImage array, runs sortImagePoints, applyTuning or convertPoints on it in
 * place, and reads it back. Expected positions are worked out by hand rather than taken from the
 * code under test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "calibration-points.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// The member order matters: the store is opened on the folder's path and the context is built from
// the store, and C++ constructs members top to bottom and destroys them in reverse. The context
// sees settings made later, so a test may change the store right up to the call of
// buildPatternPoints.
struct PointsFixture : ::testing::Test {
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};

    PointsFixture()
    {
        store.setCount(2);
        ctx.setScreenRect(0, QRect(0, 0, 1280, 800));
        // This screen starts at x = 1280, yet targets are relative to their own screen: the first
        // automatic target of camera 1 is expected at 100.33, not at 1380.33.
        ctx.setScreenRect(1, QRect(1280, 0, 1920, 1080));
    }
    CalPoint pattern(int d, int i) const { return store.patternPoint(d, i); }
    void setImages(int d, const std::array<CalPoint, 16>& points)
    {
        store.camera(d).USImage = points;
    }
    const std::array<CalPoint, 16>& images(int d) const { return store.camera(d).USImage; }
};

TEST_F(PointsFixture, SixteenGridColumnsAndRowsOnTheReferenceScreen)
{
    store.setLensSelect(2);
    buildPatternPoints(ctx, kPrepareAfterAuto);
    // Column c sits at m + (c * (W - 1 - 2m) + 1) / 3 with margin m = 70 and W = 1280. The span is
    // 1279 - 140 = 1139, so column 1 is 70 + 1140 / 3 = 450 and column 3 is 70 + 3418 / 3 =
    // 1209.33. Rows do the same with H = 800 and a span of 659: row 1 is 70 + 660 / 3 = 290.
    const float columns[4] = {70.0f + 1.0f / 3, 450.0f, 830.0f - 1.0f / 3, 1210.0f - 2.0f / 3};
    const float rows[4] = {70.0f + 1.0f / 3, 290.0f, 510.0f - 1.0f / 3, 730.0f - 2.0f / 3};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            EXPECT_FLOAT_EQ(pattern(0, 4 * r + c).x, columns[c]);
            EXPECT_FLOAT_EQ(pattern(0, 4 * r + c).y, rows[r]);
        }
    }
}

// The first target sits at margin + h / (n - 1), h = 1.
TEST_F(PointsFixture, MarginsByGridVariantAndScreen)
{
    struct Row {
        const char* name;
        int nLens;
        int nAction;
        int kind;
        double dMargin0;  // camera 0, 1280 x 800
        double dMargin1;  // camera 1, 1920 x 1080
        int nGrid;
    };
    // kPrepareOnConnect follows the stored action. After action 3 it gives the automatic sixteen
    // grid even for lens 0; after action 2 the lens decides, nine targets for 0 and sixteen for 1.
    // In these rows the margin differs between the screens just for the automatic layout, 70 on
    // 1280 x 800 and 100 on 1920 x 1080.
    const Row rows[] = {
        {"ManualNineGrid", 0, 2, kPrepareAfterManual, 100, 100, 3},
        {"ManualSixteenGrid", 1, 2, kPrepareAfterManual, 70, 70, 4},
        {"AutoSixteenGrid", 1, 3, kPrepareAfterAuto, 70, 100, 4},
        {"ConnectAfterManual", 1, 2, kPrepareOnConnect, 70, 70, 4},
        {"ConnectAfterAuto", 1, 3, kPrepareOnConnect, 70, 100, 4},
        {"ConnectAfterAutoLensZero", 0, 3, kPrepareOnConnect, 70, 100, 4},
        {"ConnectAfterManualLensZero", 0, 2, kPrepareOnConnect, 100, 100, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Lens and action are both written for each row because the rows share one store and would
        // otherwise inherit the previous row's settings.
        store.setLensSelect(row.nLens);
        store.setCalibAction(row.nAction);
        buildPatternPoints(ctx, row.kind);
        const double h = 1.0 / (row.nGrid - 1);
        EXPECT_FLOAT_EQ(pattern(0, 0).x, static_cast<float>(row.dMargin0 + h));
        EXPECT_FLOAT_EQ(pattern(1, 0).x, static_cast<float>(row.dMargin1 + h));
        EXPECT_FLOAT_EQ(pattern(1, 0).y, static_cast<float>(row.dMargin1 + h));
    }
}

TEST_F(PointsFixture, NineGridIsColumnMajorAndLeavesTheRestAlone)
{
    store.setLensSelect(0);
    store.setCalibAction(2);
    // No target has a negative coordinate, so -1 marks a slot the build did not write. The nine
    // grid fills slots 0 to 8, and what stood in 9 to 15 has to survive.
    for (int i = 0; i < 16; ++i)
        store.setPatternPoint(0, i, -1.0f, -1.0f);
    buildPatternPoints(ctx, kPrepareAfterManual);
    // Index 1 is the middle of the left column, index 3 the top of the middle.
    EXPECT_FLOAT_EQ(pattern(0, 0).x, 100.5f);
    // Margin 100 leaves spans of 1279 - 200 = 1079 across and 799 - 200 = 599 down, halved for a
    // grid of three. The middle is at 100 + 1080 / 2 = 640 and 100 + 600 / 2 = 400, the far corner
    // at 1179.5 and 699.5.
    EXPECT_FLOAT_EQ(pattern(0, 0).y, 100.5f);
    EXPECT_FLOAT_EQ(pattern(0, 1).x, 100.5f);
    EXPECT_FLOAT_EQ(pattern(0, 1).y, 400.0f);
    EXPECT_FLOAT_EQ(pattern(0, 3).x, 640.0f);
    EXPECT_FLOAT_EQ(pattern(0, 3).y, 100.5f);
    EXPECT_FLOAT_EQ(pattern(0, 8).x, 1179.5f);
    EXPECT_FLOAT_EQ(pattern(0, 8).y, 699.5f);
    for (int i = 9; i < 16; ++i)
        EXPECT_EQ(pattern(0, i), (CalPoint{-1.0f, -1.0f})) << i;
}

TEST_F(PointsFixture, AfterAnAutomaticCalibrationTheGridIsRowMajorEvenWithLensZero)
{
    store.setLensSelect(0);
    store.setCalibAction(3);
    // Index 1 tells the two layouts apart. Row-major, it is one column to the right, at (673.33,
    // 100.33); in a column-major nine grid it would be one row down, at (100.5, 540).
    buildPatternPoints(ctx, kPrepareOnConnect);
    // Camera 1, 1920 x 1080, margin 100.
    EXPECT_FLOAT_EQ(pattern(1, 1).x, 100.0f + 1720.0f / 3);
    EXPECT_FLOAT_EQ(pattern(1, 1).y, 100.0f + 1.0f / 3);
    EXPECT_FLOAT_EQ(pattern(1, 4).x, 100.0f + 1.0f / 3);
    EXPECT_FLOAT_EQ(pattern(1, 4).y, 100.0f + 880.0f / 3);
}

TEST_F(PointsFixture, FixedFrameLaysOutOnTheReferenceFrame)
{
    store.setLensSelect(1);
    store.setCalibAction(3);
    // On camera 1's own screen, column 1 would be at 673.33 with margin 100. The fixed frame
    // replaces that with the 1280 x 800 layout and margin 70, hence 450 across and 729.33 for the
    // last row.
    store.setFixedFrame(true);
    buildPatternPoints(ctx, kPrepareOnConnect);
    EXPECT_FLOAT_EQ(pattern(1, 1).x, 450.0f);
    EXPECT_FLOAT_EQ(pattern(1, 15).y, 730.0f - 2.0f / 3);
}

TEST_F(PointsFixture, OnlyCamerasBelowTheCountAreLaidOut)
{
    store.setCount(1);
    buildPatternPoints(ctx, kPrepareOnConnect);
    EXPECT_NE(pattern(0, 5), CalPoint{});
    // A record that was not built still holds the default CalPoint. The check depends on camera 1
    // being untouched so far, which is why the larger count comes after it.
    EXPECT_EQ(pattern(1, 5), CalPoint{});

    // A count beyond two (a damaged config.ini) stops at the two records.
    store.setCount(7);
    buildPatternPoints(ctx, kPrepareOnConnect);
    EXPECT_NE(pattern(1, 5), CalPoint{});
}

// The grid's points shuffled into the store, then sorted.
std::array<CalPoint, 16> sortedShuffle(PointsFixture& fixture, const std::array<CalPoint, 16>& grid)
{
    // A permutation of 0 to 15, so the shuffled set holds each grid point once. Sorting moves
    // points without computing new ones, which lets the callers compare with the grid exactly.
    const int order[16] = {13, 2, 7, 0, 15, 9, 4, 11, 1, 14, 6, 3, 10, 8, 5, 12};
    std::array<CalPoint, 16> shuffled;
    for (int i = 0; i < 16; ++i)
        shuffled[i] = grid[order[i]];
    fixture.setImages(0, shuffled);
    sortImagePoints(fixture.store, 0);
    return fixture.images(0);
}

TEST_F(PointsFixture, SortGivesRowMajorCameraOrder)
{
    // A tilted 4 x 4 grid, shuffled.
    std::array<CalPoint, 16> grid;
    // Each row climbs 5 px per column, 15 px in all, while the rows lie 70 px apart. Height alone
    // still separates them: row 0 spans 45 to 60 and row 1 spans 115 to 130.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            grid[4 * r + c] = {150.0f + 90.0f * c + 4.0f * r, 60.0f + 70.0f * r - 5.0f * c};
    EXPECT_EQ(sortedShuffle(*this, grid), grid);
}

// Dots a steep wide-lens view detected (rows 107, 129, 158 and 205 px down),
// turned about the camera's origin until the rows lie closer together than
// one row's tilt (the plain sort mixes them). The board's vanishing line runs
// near the origin, where a grid homography that fixes its last term to 1
// breaks down: the order fell back to the plain sort.
TEST_F(PointsFixture, SortOfASteepViewWithTheVanishingLineNearTheOrigin)
{
    const double kDetected[16][2] = {
        {216.30, 111.23}, {291.75, 107.21}, {369.70, 106.61}, {443.74, 109.85},
        {195.23, 131.12}, {285.28, 125.70}, {378.93, 125.27}, {465.93, 129.21},
        {164.77, 161.32}, {275.09, 154.40}, {392.13, 153.55}, {497.86, 158.32},
        {118.75, 209.81}, {258.74, 203.11}, {413.88, 201.44}, {546.12, 204.95}};
    // The turn puts the first row's right dot at 443.74 * sin 8 + 109.85 * cos 8 = 170.5 and the
    // second row's left dot at 195.23 * sin 8 + 131.12 * cos 8 = 157.0. Cutting the heights into
    // fours would therefore mix the two rows.
    constexpr double kTurnDeg = 8.0;
    const double c = std::cos(kTurnDeg * M_PI / 180.0);
    const double s = std::sin(kTurnDeg * M_PI / 180.0);
    std::array<CalPoint, 16> grid;
    for (int i = 0; i < 16; ++i)
        grid[i] = {float(kDetected[i][0] * c - kDetected[i][1] * s), float(kDetected[i][0] * s + kDetected[i][1] * c)};
    // The fixture defeats the plain sort: the first row's right dot lies
    // below the second row's left one.
    ASSERT_GT(grid[3].y, grid[4].y);
    EXPECT_EQ(sortedShuffle(*this, grid), grid);
}

// An exchange sort: equal heights do not keep their input order, and at a
// row boundary that decides which row a point joins.
TEST_F(PointsFixture, SortOfEqualHeightsFollowsTheExchangeOrder)
{
    setImages(0, {CalPoint{10, 5}, {20, 5}, {30, 1}, {40, 1}, {50, 1}, {60, 9}, {70, 9}, {80, 9},
                  {90, 9}, {15, 12}, {25, 12}, {35, 12}, {45, 12}, {55, 20}, {65, 20}, {75, 20}});
    sortImagePoints(store, 0);
    // Swapping whenever a later point is higher up moves (10, 5) to index 2 and then to index 4,
    // while (20, 5) moves to index 3 and stays. So (20, 5) joins the first row and (10, 5) the
    // second; a stable sort would do the opposite. Within a row, x then decides.
    const std::array<CalPoint, 16> expected = {
        CalPoint{20, 5}, {30, 1},  {40, 1},  {50, 1},  {10, 5},  {60, 9},  {70, 9},  {80, 9},
        {15, 12},        {25, 12}, {35, 12}, {90, 9},  {45, 12}, {55, 20}, {65, 20}, {75, 20}};
    EXPECT_EQ(images(0), expected);
}

TEST(TuningTables, ValuesByEditionAndKind)
{
    const std::array<double, 16> ruskaX = {-2, -1, 1, 3, -2, -1, 1, 3,
                                           -2, -1, 1, 3, -2.5, -1.5, 1, 3};
    const std::array<double, 16> ruskaY = {-2,   -2,   -2,   -2.5, -1.5, -1.5, -1.5, -1.5,
                                           -1,   -1,   -1,   -1,   0,    0,    0,    0};
    const std::array<double, 16> otherX = {-1, -1, 1, 2, -2, -1, 1, 2, -2, -1, 1, 2, -1, 0, 1, 2};
    const std::array<double, 16> otherY = {-2.5, -2.5, -2.5, -2.5, -1.5, -1.5, -1.5, -1.5,
                                           -1,   -1,   -1,   -1,   -0.5, -0.5, -0.5, -0.5};
    EXPECT_EQ(tuningTable(Edition::RUSKA, true).tx, ruskaX);
    EXPECT_EQ(tuningTable(Edition::RUSKA, true).ty, ruskaY);
    // RUSKA has a pair of tables to itself and the other editions share one. With false as the
    // second argument the offsets are zero for every edition, so adding them changes nothing.
    for (Edition e : kAllEditions) {
        SCOPED_TRACE(editionName(e));
        const std::array<double, 16> zero{};
        EXPECT_EQ(tuningTable(e, false).tx, zero);
        EXPECT_EQ(tuningTable(e, false).ty, zero);
        if (e != Edition::RUSKA) {
            EXPECT_EQ(tuningTable(e, true).tx, otherX);
            EXPECT_EQ(tuningTable(e, true).ty, otherY);
        }
    }
}

TEST(Tuning, AddsTheOffsetsOnlyWithLensTwo)
{
    test::TempFolder folder;
    for (Edition e : {Edition::RUSKA, Edition::ZOL}) {
        SCOPED_TRACE(editionName(e));
        ConfigStore store(e, folder.path());
        std::array<CalPoint, 16> start;
        for (int i = 0; i < 16; ++i)
            start[i] = {100.0f + i, 200.0f + i};
        // Set afresh for each edition. The first two applyTuning calls must leave these points
        // alone, since the third is measured from the same start.
        store.camera(1).USImage = start;

        store.setLensSelect(1);
        applyTuning(store, 1, true);
        EXPECT_EQ(store.camera(1).USImage, start);

        store.setLensSelect(2);
        applyTuning(store, 1, false);
        EXPECT_EQ(store.camera(1).USImage, start);

        // Now lens 2 and the flag come together. Point 0 moves from (100, 200) to (98, 198) with
        // the RUSKA table and to (99, 197.5) with the ZOL one.
        applyTuning(store, 1, true);
        const TuningTable& table = tuningTable(e, true);
        for (int i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(store.imagePoint(1, i).x, start[i].x + table.tx[i]) << i;
            EXPECT_FLOAT_EQ(store.imagePoint(1, i).y, start[i].y + table.ty[i]) << i;
        }
        EXPECT_EQ(store.camera(0).USImage, (std::array<CalPoint, 16>{}));
    }
}

// Row-major camera points whose order the module offsets cannot change.
std::array<CalPoint, 16> workingGrid()
{
    std::array<CalPoint, 16> grid;
    // Quarters and halves are exact in a float and stay so after whole-pixel offsets and mirrors,
    // which lets the round trip be compared with EXPECT_EQ. Columns lie 100 px apart against
    // offsets of at most 5 px, so no points trade places.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            grid[4 * r + c] = {160.25f + 100.0f * c + 2.0f * r, 90.5f + 80.0f * r + 1.0f * c};
    return grid;
}

// Offsets in x, indexed by a point's place in the row-major working grid and not by its slot in
// the module order.
const double kOffsets[16] = {-4, -3, -4, -4, -3, -2, -4, -3, -3, -2, -4, -4, -5, -4, -3, -3};

TEST_F(PointsFixture, ModuleFormRoundTrip)
{
    struct Row {
        const char* name;
        bool bCeiling;
        bool bRear;
        int nAction;
    };
    const Row rows[] = {{"Desk", false, false, 3},       {"Ceiling", true, false, 3},
                        {"Rear", false, true, 3},        {"CeilingRear", true, true, 3},
                        {"DeskManual", false, false, 2}, {"CeilingManual", true, false, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store.setCheckCeiling(row.bCeiling);
        store.setCheckRear(row.bRear);
        store.setCalibAction(row.nAction);
        setImages(0, workingGrid());
        convertPoints(store, 0, true);
        // Without this check, two conversions that both did nothing would pass as a round trip.
        EXPECT_NE(images(0), workingGrid());
        convertPoints(store, 0, false);
        EXPECT_EQ(images(0), workingGrid());
    }
}

TEST_F(PointsFixture, ModuleFormOffsetsMirrorsAndOrder)
{
    const std::array<CalPoint, 16> w = workingGrid();
    struct Row {
        const char* name;
        bool bCeiling;
        bool bRear;
        int nTarget;  // where working point 0 ends up
        bool bMirrorX;
        bool bMirrorY;
    };
    // Mirroring x reverses the columns and sends point 0 to slot 3; mirroring y reverses the rows
    // and sends it to slot 12; both together give slot 15. Ceiling and rear each mirror x, so with
    // both set the x mirrors cancel and y alone is turned.
    for (const Row& row : {Row{"Desk", false, false, 0, false, false},
                           Row{"Ceiling", true, false, 15, true, true},
                           Row{"Rear", false, true, 3, true, false},
                           Row{"CeilingRear", true, true, 12, false, true}}) {
        SCOPED_TRACE(row.name);
        store.setCheckCeiling(row.bCeiling);
        store.setCheckRear(row.bRear);
        store.setCalibAction(3);
        setImages(0, w);
        convertPoints(store, 0, true);
        // The offset goes in before the mirror: 160.25 - 4 = 156.25, which the ceiling row turns
        // into 639 - 156.25 = 482.75. The other order would give 474.75.
        const float x = w[0].x + static_cast<float>(kOffsets[0]);
        EXPECT_FLOAT_EQ(images(0)[row.nTarget].x, row.bMirrorX ? 639.0f - x : x);
        EXPECT_FLOAT_EQ(images(0)[row.nTarget].y, row.bMirrorY ? 479.0f - w[0].y : w[0].y);
    }

    // After a manual calibration the module order is transposed.
    store.setCheckCeiling(false);
    store.setCheckRear(false);
    store.setCalibAction(2);
    setImages(0, w);
    convertPoints(store, 0, true);
    // Working point 1, in row 0 and column 1, lands in slot 4 and takes its own offset along:
    // 260.25 - 3 = 257.25.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * r + c;
            EXPECT_FLOAT_EQ(images(0)[4 * c + r].x, w[k].x + static_cast<float>(kOffsets[k]));
            EXPECT_FLOAT_EQ(images(0)[4 * c + r].y, w[k].y);
        }
    }
}

}  // namespace

// A flat trapezoid seen with roll and yaw, through a barrel lens: the top
// rows lie about 12 px apart, less than one row's own tilt, so sorting by
// height mixes them (the top row's right dot falls below the second row's
// left one).
TEST_F(PointsFixture, SortKeepsRowsOfATiltedFlatGrid)
{
    const cv::Point2f unit[4] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
    const cv::Point2f corners[4] = {{226, 154}, {456, 175}, {120, 198}, {575, 236}};
    // With unit corners at 0 and 3, the whole numbers 0 to 3 are the columns and rows, so a
    // homography from four corner pairs places the sixteen dots.
    const cv::Matx33d toCamera(cv::getPerspectiveTransform(unit, corners));
    std::array<CalPoint, 16> grid;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const cv::Vec3d q = toCamera * cv::Vec3d(c, r, 1.0);
            const double dx = q[0] / q[2] - 320.0;
            const double dy = q[1] / q[2] - 240.0;
            // The factor falls with the squared distance from (320, 240) and pulls outer dots
            // inwards. The corner (120, 198) lies 204 px out, so f = 1 - 4e-7 * 41764 = 0.983 and
            // it moves about 3.4 px.
            const double f = 1.0 - 4e-7 * (dx * dx + dy * dy);
            grid[4 * r + c] = {float(320.0 + dx * f), float(240.0 + dy * f)};
        }
    // The top row drops from about 154.6 at its left dot to 175.6 at its right. Should edited
    // corners make the view tamer, the test stops here instead of passing on a grid that a height
    // sort could handle.
    ASSERT_GT(grid[3].y, grid[4].y) << "the fixture no longer defeats a sort by height";
    EXPECT_EQ(sortedShuffle(*this, grid), grid);
}

// Points that are no 4 x 4 grid keep the plain sort's order.
TEST_F(PointsFixture, SortOfPointsThatAreNoGridIsThePlainSort)
{
    // Collinear points fit no grid homography. Their heights all differ and x grows with y, so the
    // plain sort has one possible result; feeding them in reverse makes sure that it has to act.
    std::array<CalPoint, 16> line;
    for (int i = 0; i < 16; ++i)
        line[i] = {float(100 + 10 * i), float(50 + 3 * i)};
    std::array<CalPoint, 16> reversed;
    for (int i = 0; i < 16; ++i)
        reversed[i] = line[15 - i];
    setImages(0, reversed);
    sortImagePoints(store, 0);
    EXPECT_EQ(images(0), line);
}
