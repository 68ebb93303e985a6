// The figure a teacher is told after an automatic calibration: how far the
// model in force lands from the dots it was fitted to, in pixels of the
// pattern's frame and in millimetres of the board.
#include <gtest/gtest.h>

#include <cmath>

#include "calibration-fit-residual.h"
#include "calibration-mapping.h"
#include "test-calibration-pairs.h"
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
        store.setBoardWidthMm(kBoardWidthMm);
        ctx.setScreenRect(0, QRect(0, 0, 1920, 1080));
        test::storeAffineSixteenPointPairs(store, 0);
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
