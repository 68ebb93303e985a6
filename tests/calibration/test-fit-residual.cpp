// The figure a teacher is told after an automatic calibration: how far the
// model in force lands from the dots it was fitted to, in pixels of the
// pattern's frame and in millimetres of the board.
#include <gtest/gtest.h>

#include <cmath>

#include "calibration-fit-residual.h"
#include "calibration-mapping.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

constexpr double kBoardWidthMm = 1770.0;

struct FitResidualFixture : ::testing::Test {
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};

    FitResidualFixture()
    {
        store.setCount(1);
        store.setCheckCeiling(false);
        store.setCheckRear(false);
        store.setLensSelect(1);
        store.setCalibAction(3);
        store.setParallaxCorrection(false);
        store.setBoardWidthMm(kBoardWidthMm);
        ctx.setScreenRect(0, QRect(0, 0, 1920, 1080));
        // Pairs of an affine camera: the sixteen-point model meets them.
        for (int i = 0; i < kCalibPointCount; ++i) {
            const double x = 150.0 + 40.0 * (i % 4) + 3.0 * (i / 4);
            const double y = 80.0 + 50.0 * (i / 4) - 2.0 * (i % 4);
            store.setImagePoint(0, i, float(x), float(y));
            store.setPatternPoint(0, i, float(2.5 * x - 0.25 * y - 200.0), float(0.125 * x + 2.0 * y - 100.0));
        }
    }
    // One dot moved after the fit: the mean grows by its share alone.
    void moveOneDotBy(double dPx)
    {
        const CalPoint& p = store.camera(0).USPattern[5];
        store.setPatternPoint(0, 5, float(p.x + dPx), p.y);
    }
};

}  // namespace

TEST_F(FitResidualFixture, MeanDistanceAtTheDotsInPixelsAndMillimetresOfTheFrame)
{
    struct Row {
        const char* name;
        bool bFixedFrame;
        double dFrameWidthPx;
    };
    const Row rows[] = {{"screen", false, 1920.0}, {"fixed frame", true, kFixedFrameWidthPx}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store.setFixedFrame(row.bFixedFrame);
        fitCalibration(ctx, 0);
        ASSERT_TRUE(ctx.fitted());
        const auto exact = sixteenPointFitResidual(ctx, 0);
        ASSERT_TRUE(exact.has_value());
        EXPECT_LT(exact->dMeanPx, 0.01);

        moveOneDotBy(3.2);
        const auto moved = sixteenPointFitResidual(ctx, 0);
        ASSERT_TRUE(moved.has_value());
        EXPECT_NEAR(moved->dMeanPx, 3.2 / kCalibPointCount, 0.01);
        EXPECT_NEAR(moved->dMeanMm, moved->dMeanPx * kBoardWidthMm / row.dFrameWidthPx, 1e-9);
        moveOneDotBy(-3.2);
    }
}

TEST_F(FitResidualFixture, NoFigureWithoutAFittedSixteenPointModel)
{
    EXPECT_FALSE(sixteenPointFitResidual(ctx, 0).has_value()) << "not fitted yet";

    fitCalibration(ctx, 0);
    store.setPatternPoint(0, 3, NAN, NAN);
    EXPECT_FALSE(sixteenPointFitResidual(ctx, 0).has_value()) << "a dot that is not a number";

    store.setLensSelect(0);
    store.setCalibAction(2);
    EXPECT_FALSE(sixteenPointFitResidual(ctx, 0).has_value()) << "the nine-point model";
}
