/*
 * Checks the path of a camera point to the screen: which of two models maps it, how the result is
 * turned for the mounting and placed on a screen rectangle, and when it counts as inside.
 * MappingFixture ties a settings store to a calibration context; its tests set the store and the
 * rectangle first, fit where a fit is wanted, then map. Expected values come from known linear
 * maps or from the lens correction alone, so a fit is judged at camera points it was not given.
 * The last test runs fitting and mapping on two threads over one context.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "calibration-mapping.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// Where the fixed lens correction of the nine-point model puts a camera point.
QPointF lensCorrected(double x, double y)
{
    HomographyCalib lens;
    // Runs the model's own correction with its built-in coefficients, so expected values follow
    // that code instead of being copied numbers.
    lens.setLensCoefficients();
    double xc = 0.0;
    double yc = 0.0;
    lens.correctLens(x, y, xc, yc);
    return {xc, yc};
}

// Member order matters: the store is built on the folder's path and the context on the store, and
// destruction runs the other way. Settings changed in the store after construction still steer the
// next mapping, which is how tests switch models.
struct MappingFixture : ::testing::Test {
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};

    MappingFixture()
    {
        store.setCount(1);
        store.setCheckCeiling(false);
        store.setCheckRear(false);
        store.setLensSelect(1);
        store.setCalibAction(3);
        // The models themselves; the pen's emitter plane has tests of its own.
        store.setParallaxCorrection(false);
    }
    // Both settings are needed: lens 0 with another action, or action 2 with another lens, still
    // gives the sixteen-point model.
    void useNinePoint()
    {
        store.setLensSelect(0);
        store.setCalibAction(2);
    }
    QPointF map(double x, double y, int nDevNum = 0)
    {
        double X = 0.0;
        double Y = 0.0;
        mapCameraToScreen(ctx, x, y, nDevNum, X, Y);
        return {X, Y};
    }
};

TEST_F(MappingFixture, ModelInForceFollowsLensAndCalibrationKind)
{
    struct Row {
        int nLens;
        int nAction;
        bool bNine;
    };
    const Row rows[] = {{0, 2, true},  {0, 3, false}, {0, 0, false},
                        {1, 2, false}, {2, 2, false}, {2, 3, false}};
    // With the rectangle at 0, 0 and no mirroring, placing the point adds nothing, so the model's
    // own result is what gets compared.
    ctx.setScreenRect(0, QRect(0, 0, 1280, 800));
    const QPointF lens = lensCorrected(100, 50);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "LensSelect " << row.nLens << " CalibAction "
                                        << row.nAction);
        store.setLensSelect(row.nLens);
        store.setCalibAction(row.nAction);
        EXPECT_EQ(usesNinePointModel(store), row.bNine);
        // Unfitted models are identities: only the nine-point one corrects
        // the lens on the way.
        const QPointF p = map(100, 50);
        EXPECT_DOUBLE_EQ(p.x(), row.bNine ? lens.x() : 100.0);
        EXPECT_DOUBLE_EQ(p.y(), row.bNine ? lens.y() : 50.0);
    }
}

TEST(Orientation, MountingTable)
{
    // Flags are ints because values other than 0 and 1 are covered too. With 0 and 1, rear alone
    // mirrors X (100 + 1280 - 10 = 1370), ceiling alone mirrors both axes (Y is 50 + 800 - 20 =
    // 830), and both together mirror Y only. The rows holding 2 or 255 expect that last result as
    // well.
    struct Row {
        int nCeiling;
        int nRear;
        double Xs;
        double Ys;
    };
    // Frame at (100, 50), 1280 x 800; the point (10, 20).
    const Row rows[] = {
        {0, 0, 110, 70},  {0, 1, 1370, 70},  {1, 0, 1370, 830},
        {1, 1, 110, 830}, {2, 0, 110, 830},  {0, 2, 110, 830},
        {2, 1, 110, 830}, {255, 255, 110, 830},
    };
    const QRect frame(100, 50, 1280, 800);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "ceiling " << row.nCeiling << " rear " << row.nRear);
        double Xs = 0.0;
        double Ys = 0.0;
        orientPoint(10, 20, row.nCeiling, row.nRear, frame, Xs, Ys);
        EXPECT_DOUBLE_EQ(Xs, row.Xs);
        EXPECT_DOUBLE_EQ(Ys, row.Ys);
    }
}

// The fixed frame is 1280 x 800 whatever the screen's size, and each axis looks only at the sign
// of the screen's offset: 1920 gives 0, while -1 already gives a full -1280 or -800. Without the
// fixed frame the screen's rectangle comes back unchanged.
TEST(Orientation, FixedFrameSitsOnTheScreensSideOfZero)
{
    EXPECT_EQ(orientationFrame(QRect(1920, 0, 1920, 1080), true), QRect(0, 0, 1280, 800));
    EXPECT_EQ(orientationFrame(QRect(-1920, 0, 1920, 1080), true), QRect(-1280, 0, 1280, 800));
    EXPECT_EQ(orientationFrame(QRect(0, -1080, 1920, 1080), true), QRect(0, -800, 1280, 800));
    EXPECT_EQ(orientationFrame(QRect(-1, -1, 1920, 1080), true), QRect(-1280, -800, 1280, 800));
    EXPECT_EQ(orientationFrame(QRect(-1920, 0, 1920, 1080), false), QRect(-1920, 0, 1920, 1080));
}

TEST_F(MappingFixture, FixedFramePlacesOnlyTheSixteenPointResult)
{
    ctx.setScreenRect(0, QRect(-1920, 0, 1920, 1080));
    store.setFixedFrame(true);
    store.setCheckCeiling(true);
    QPointF p = map(100, 50);
    // The frame starts at -1280, and the ceiling mounting mirrors within its 1280 x 800: X = -1280
    // + 1280 - 100 = -100 and Y = 800 - 50 = 750. The real screen's left edge, -1920, plays no
    // part.
    EXPECT_DOUBLE_EQ(p.x(), (1280 - 100) - 1280.0);
    EXPECT_DOUBLE_EQ(p.y(), 800 - 50.0);
    EXPECT_GE(p.x(), -1280.0);
    EXPECT_LE(p.x(), -1.0);

    // The homography carries the orientation and the real screen's offset.
    useNinePoint();
    // The ceiling flag and the fixed frame are still set, yet the result is neither mirrored nor
    // moved to -1280.
    const QPointF lens = lensCorrected(100, 50);
    p = map(100, 50);
    EXPECT_DOUBLE_EQ(p.x(), lens.x() - 1920.0);
    EXPECT_DOUBLE_EQ(p.y(), lens.y());
}

// With the unfitted sixteen-point model camera pixel x lands on R.left + x,
// so every boundary can be hit exactly.
TEST_F(MappingFixture, InsideTestIsStrictLeftAndTopInclusiveRightAndBottom)
{
    // 1000 x 700: margins 12 * 1000 / 640 = 18 and 12 * 700 / 480 = 17.
    ctx.setScreenRect(0, QRect(0, 0, 1000, 700));
    struct Row {
        int x;
        int y;
        bool bMargin;
        bool bInside;
    };
    // The right and bottom limits follow from QRect's last pixel, not its width: 999 + 18 = 1017
    // is inside and 1018 is not, and 699 + 17 = 716 is the last row. The left limit itself, 0 - 18
    // = -18, is already outside.
    const Row rows[] = {
        {-18, 300, true, false}, {-17, 300, true, true},  {1017, 300, true, true},
        {1018, 300, true, false}, {500, -17, true, false}, {500, -16, true, true},
        {500, 716, true, true},  {500, 717, true, false}, {0, 300, false, false},
        {1, 300, false, true},   {999, 699, false, true}, {1000, 300, false, false},
        {500, 0, false, false},  {500, 700, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y << " margin " << row.bMargin);
        EXPECT_EQ(isInsideScreen(ctx, row.x, row.y, row.bMargin, 0), row.bInside);
    }

    // The rectangle's own offset counts.
    ctx.setScreenRect(0, QRect(-5, 7, 640, 480));
    EXPECT_FALSE(isInsideScreen(ctx, -12, 100, true, 0));  // X = -17 = left - 12
    EXPECT_TRUE(isInsideScreen(ctx, -11, 100, true, 0));
}

TEST_F(MappingFixture, InsideTestScalesByTheFixedFrame)
{
    ctx.setScreenRect(0, QRect(0, 0, 1280, 800));
    store.setFixedFrame(true);
    ctx.setFixedFrame({100.0, 50.0, 640.0, 400.0});
    // X = (x - 100) * 2, Y = (y - 50) * 2
    EXPECT_FALSE(isInsideScreen(ctx, 100, 200, false, 0));
    // Camera 101 gives X = 2, inside; 739 gives 1278, still within the last pixel 1279, while 740
    // gives 1280 and is out. For Y, 449 gives 798 and 450 gives 800, past 799.
    EXPECT_TRUE(isInsideScreen(ctx, 101, 200, false, 0));
    EXPECT_TRUE(isInsideScreen(ctx, 739, 449, false, 0));
    EXPECT_FALSE(isInsideScreen(ctx, 740, 200, false, 0));
    EXPECT_FALSE(isInsideScreen(ctx, 200, 450, false, 0));

    // A zero-sized frame is not divided by.
    ctx.setFixedFrame({100.0, 50.0, 0.0, 400.0});
    // One zero side switches off the whole step, offset included: with the height of 400 still
    // applied, Y would be (30 - 50) * 2 = -40 and the point would be outside.
    EXPECT_TRUE(isInsideScreen(ctx, 50, 30, false, 0));
}

// One bad coordinate is enough to reject the point. The centre point shows that the rectangle and
// margins do accept a good one.
TEST(Orientation, NotANumberIsNeverInside)
{
    const QRect r(0, 0, 100, 100);
    EXPECT_FALSE(insideWithMargin(NAN, 50, r, 10, 10));
    EXPECT_FALSE(insideWithMargin(50, NAN, r, 10, 10));
    EXPECT_TRUE(insideWithMargin(50, 50, r, 10, 10));
}

// Fills camera d's stored pairs from a camera-to-screen map.
template <class F>
void storePairs(ConfigStore& store, int d, int nPoints, F toScreen)
{
    for (int i = 0; i < nPoints; ++i) {
        // Four columns with a slight skew, so rows and columns are not parallel to the axes: i = 5
        // gives x = 150 + 40 + 3 = 193 and y = 80 + 50 - 2 = 128.
        const double x = 150.0 + 40.0 * (i % 4) + 3.0 * (i / 4);
        const double y = 80.0 + 50.0 * (i / 4) - 2.0 * (i % 4);
        double X = 0.0;
        double Y = 0.0;
        toScreen(x, y, X, Y);
        // Pairs are stored as floats, which is why tests compare fitted results to 1e-3 and not
        // exactly.
        store.setImagePoint(d, i, static_cast<float>(x), static_cast<float>(y));
        store.setPatternPoint(d, i, static_cast<float>(X), static_cast<float>(Y));
    }
}

void affine(double x, double y, double& X, double& Y)
{
    X = 2.5 * x - 0.25 * y - 200.0;
    Y = 0.125 * x + 2.0 * y - 100.0;
}

TEST_F(MappingFixture, NinePointFitUsesTheFirstNinePairsOnly)
{
    useNinePoint();
    ctx.setScreenRect(0, QRect(1280, 0, 1280, 800));
    storePairs(store, 0, 9, affine);
    // If the fit read any pair past the ninth, these would spoil the model and the checks below
    // would fail.
    for (int i = 9; i < 16; ++i)
        store.setImagePoint(0, i, NAN, NAN);
    fitCalibration(ctx, 0);
    // The flag stands for a sixteen-point fit only; a nine-point fit leaves it unset.
    EXPECT_FALSE(ctx.fitted());

    const QPointF lens = lensCorrected(300, 200);
    double Xe = 0.0;
    double Ye = 0.0;
    // The fit takes the stored camera points as they are, and the lens is corrected only when
    // mapping. The expected point is therefore the affine map of the corrected position, not of
    // 300, 200 itself.
    affine(lens.x(), lens.y(), Xe, Ye);
    const QPointF p = map(300, 200);
    // Pattern points count from the screen's own corner, so its left edge, 1280, is added on
    // mapping.
    EXPECT_NEAR(p.x(), Xe + 1280.0, 1e-3);
    EXPECT_NEAR(p.y(), Ye, 1e-3);
}

TEST_F(MappingFixture, SixteenPointFitMarksTheControllerFitted)
{
    ctx.setScreenRect(0, QRect(0, 0, 1280, 800));
    storePairs(store, 0, 16, affine);
    fitCalibration(ctx, 0);
    EXPECT_TRUE(ctx.fitted());
    double Xe = 0.0;
    double Ye = 0.0;
    // No lens correction comes first here: X = 625 - 42.5 - 200 = 382.5 and Y = 31.25 + 340 - 100
    // = 271.25.
    affine(250, 170, Xe, Ye);
    const QPointF p = map(250, 170);
    EXPECT_NEAR(p.x(), Xe, 1e-3);
    EXPECT_NEAR(p.y(), Ye, 1e-3);

    ctx.resetModels();
    // Resetting brings back the identity, so camera X comes out unchanged.
    EXPECT_DOUBLE_EQ(map(250, 170).x(), 250.0);
}

TEST_F(MappingFixture, DegenerateModelsMapToNumbersNeverNaN)
{
    ctx.setScreenRect(0, QRect(0, 0, 1280, 800));
    struct Case {
        const char* name;
        bool bNine;
        float fImage;  // every image point's x and y
    };
    for (const Case& c : {Case{"NinePointAllZero", true, 0.0f},
                          Case{"NinePointNaN", true, NAN},
                          Case{"SixteenPointOnePoint", false, 240.0f},
                          Case{"SixteenPointNaN", false, NAN}}) {
        SCOPED_TRACE(c.name);
        if (c.bNine)
            useNinePoint();
        for (int i = 0; i < 16; ++i) {
            store.setImagePoint(0, i, c.fImage, c.fImage);
            // The all-zero case zeroes the pattern too. NaN never equals 0, so the NaN cases keep
            // the spread pattern, whose points all lie on one line.
            store.setPatternPoint(0, i, c.bNine && c.fImage == 0.0f ? 0.0f : 100.0f * i, 60.0f * i);
        }
        fitCalibration(ctx, 0);
        for (const QPointF cam : {QPointF(0, 0), QPointF(320, 240), QPointF(639, 479)}) {
            const QPointF p = map(cam.x(), cam.y());
            EXPECT_FALSE(std::isnan(p.x()));
            EXPECT_FALSE(std::isnan(p.y()));
        }
        isInsideScreen(ctx, 320, 240, true, 0);
        // Clears the fitted model so that the next case does not start from this one's.
        ctx.resetModels();
    }
    // A model fitted from points that are not numbers is off every screen.
    useNinePoint();
    for (int i = 0; i < 16; ++i)
        store.setImagePoint(0, i, NAN, 1.0f);
    fitCalibration(ctx, 0);
    EXPECT_TRUE(std::isinf(map(320, 240).x()));
    EXPECT_FALSE(isInsideScreen(ctx, 320, 240, true, 0));
}

// The worker maps while the GUI thread fits: every mapping must come from the
// old or the new model whole, never a mixture.
TEST_F(MappingFixture, FitAndMappingOfOneCameraDoNotOverlap)
{
    ctx.setScreenRect(0, QRect(0, 0, 1280, 800));
    // The two models must differ clearly at the probe point 300, 200: A gives 610, 320 and B gives
    // 525, 325, so a blend of the two would match neither reference.
    auto modelA = [](double x, double y, double& X, double& Y) {
        X = 2.0 * x + 10.0;
        Y = 1.5 * y + 20.0;
    };
    auto modelB = [](double x, double y, double& X, double& Y) {
        X = 1.8 * x - 0.1 * y + 5.0;
        Y = 0.05 * x + 1.7 * y - 30.0;
    };
    ConfigStore storeA(Edition::HALVARD, folder.path());
    ConfigStore storeB(Edition::HALVARD, folder.path());
    for (ConfigStore* s : {&store, &storeA, &storeB}) {
        s->setLensSelect(1);
        s->setCalibAction(3);
        s->setParallaxCorrection(false);
        s->setCheckCeiling(false);
        s->setCheckRear(false);
    }
    storePairs(storeA, 0, 16, modelA);
    storePairs(storeB, 0, 16, modelB);

    // Reference results of each model, fitted once on their own.
    auto referenceOf = [&](ConfigStore& s) {
        CalibrationContext c(s);
        c.setScreenRect(0, QRect(0, 0, 1280, 800));
        fitCalibration(c, 0);
        double X = 0.0;
        double Y = 0.0;
        mapCameraToScreen(c, 300, 200, 0, X, Y);
        return QPointF(X, Y);
    };
    const QPointF refA = referenceOf(storeA);
    const QPointF refB = referenceOf(storeB);
    store.camera(0) = storeA.camera(0);
    // Fitted before the worker starts; otherwise its first mappings would come from the unfitted
    // identity and be counted as mixed.
    fitCalibration(ctx, 0);

    std::atomic<bool> bStop{false};
    std::atomic<int> nMixed{0};
    std::atomic<int> nMapped{0};
    std::thread worker([&] {
        while (!bStop.load()) {
            double X = 0.0;
            double Y = 0.0;
            mapCameraToScreen(ctx, 300, 200, 0, X, Y);
            const QPointF p(X, Y);
            if (!(p == refA || p == refB))
                ++nMixed;
            ++nMapped;
        }
    });
    for (int i = 0; i < 60; ++i) {
        // Starts with B, since A is already in force, and alternates from there, so each fit
        // really changes the model under the worker.
        store.camera(0) = (i % 2 ? storeA : storeB).camera(0);
        fitCalibration(ctx, 0);
    }
    // The stop flag must come before the join, because the worker loops until it sees it.
    bStop.store(true);
    worker.join();
    EXPECT_EQ(nMixed.load(), 0);
    // Without at least one mapping, a count of zero mixed results would prove nothing.
    EXPECT_GT(nMapped.load(), 0);
}

}  // namespace
