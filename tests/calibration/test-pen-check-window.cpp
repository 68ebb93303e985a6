// The pen check on the virtual projector's optics: five touches, the
// emitter's height found, the result kept, and the manual calibration
// offered where the pointer stays off.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalSpy>

#include "calibration-mapping.h"
#include "calibration-pen-check-window.h"
#include "calibration-points.h"
#include "sim-optics.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

const QRect kScreen(0, 0, 1920, 1080);

class PenCheckOnTheProjector : public ::testing::Test {
protected:
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};
    sim::ModuleScenario scenario;
    std::optional<sim::Optics> optics;

    PenCheckOnTheProjector()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("slate.calibration.debug=false"));
        store.setCount(1);
        store.setLensSelect(1);
        store.setCheckCeiling(false);
        store.setCheckRear(false);
        ctx.setScreenRect(0, kScreen);
        scenario.nLensType = 1;
        // A unit whose focal length is well off its lens's nominal one; the
        // pen nearer the board than the program's default assumes.
        scenario.pose.dFocalScale = 0.86;
        scenario.effects.dPenHeightMm = 3.5;
    }
    // The automatic calibration from exact dots, the program's defaults for
    // the pen and the board.
    void calibrate(int nAction = kCalibActionAutomatic)
    {
        optics.emplace(scenario);
        store.setCalibAction(nAction);
        buildPatternPoints(ctx, kPrepareAfterAuto);
        for (int k = 0; k < 16; ++k) {
            const CalPoint target = store.patternPoint(0, k);
            double x = 0.0;
            double y = 0.0;
            optics->cameraFromScreen(target.x, target.y, x, y);
            store.setImagePoint(0, k, float(x), float(y));
        }
        fitCalibration(ctx, 0);
    }
    // Where the pointer lands when the pen touches a screen point.
    QPointF pointerAt(const QPointF& touched)
    {
        double x = 0.0;
        double y = 0.0;
        optics->cameraFromEmitter(touched.x(), touched.y(), scenario.effects.dPenHeightMm, x, y);
        double X = 0.0;
        double Y = 0.0;
        mapCameraToScreen(ctx, x, y, 0, X, Y);
        return {X, Y};
    }
};

TEST_F(PenCheckOnTheProjector, FindsTheEmitterHeightAndKeepsIt)
{
    calibrate();
    const double dMmPerPx = optics->pose().dScreenWidthMm / kScreen.width();
    PenCheckWindow check(ctx, 0, kScreen, [](PenCheckText e) { return toString(e); });
    int nTargets = 0;
    while (const auto target = check.nextTarget()) {
        check.touch(pointerAt(*target));
        ++nTargets;
    }
    EXPECT_EQ(nTargets, kPenCheckTargets);
    ASSERT_TRUE(check.result());
    const PenCheckResult& result = *check.result();
    EXPECT_NEAR(result.dHeightPx * dMmPerPx, scenario.effects.dPenHeightMm, 0.5);
    EXPECT_GT(result.dMeanBeforePx, 1.0);
    EXPECT_LT(result.dMeanAfterPx, 0.5);
    EXPECT_FALSE(result.offersManualCalibration());

    ASSERT_TRUE(applyPenCheck(ctx, 0, result));
    EXPECT_EQ(ctx.models(0).emitterHeightPx(), result.dHeightPx);
    EXPECT_NEAR(ConfigStore(Edition::HALVARD, folder.path()).measuredEmitterHeightPx(), result.dHeightPx, 1e-6);
    for (const QPointF& target : penCheckTargets(kScreen)) {
        const QPointF p = pointerAt(target);
        EXPECT_LT(std::hypot(p.x() - target.x(), p.y() - target.y()), 1.0);
    }
    // The next automatic calibration keeps the measured height.
    calibrate();
    EXPECT_EQ(ctx.models(0).emitterHeightPx(), result.dHeightPx);
}

TEST_F(PenCheckOnTheProjector, PointerFarOffOffersTheManualCalibration)
{
    calibrate();
    PenCheckWindow check(ctx, 0, kScreen, [](PenCheckText e) { return toString(e); });
    QSignalSpy manual(&check, &PenCheckWindow::manualCalibrationRequested);
    int i = 0;
    while (const auto target = check.nextTarget()) {
        // A calibration that no longer fits: the pointer scattered widely.
        check.touch(pointerAt(*target) + QPointF(i % 2 ? 40.0 : -35.0, i % 3 ? 25.0 : -30.0));
        ++i;
    }
    ASSERT_TRUE(check.result());
    EXPECT_TRUE(check.result()->offersManualCalibration());
    const auto buttons = check.findChildren<QPushButton*>();
    const auto byHand = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) {
        return b->text() == toString(PenCheckText::CalibrateByHand);
    });
    ASSERT_NE(byHand, buttons.end());
    EXPECT_TRUE((*byHand)->isDefault());
    (*byHand)->click();
    EXPECT_EQ(manual.count(), 1);
}

TEST_F(PenCheckOnTheProjector, ManualCalibrationIsNotMeasured)
{
    calibrate(2);
    PenCheckWindow check(ctx, 0, kScreen, [](PenCheckText e) { return toString(e); });
    while (const auto target = check.nextTarget())
        check.touch(pointerAt(*target));
    EXPECT_FALSE(check.result());
}

}  // namespace
