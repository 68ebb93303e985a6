// The calibration chains with the real calibration window on a private X
// server the binary starts itself; the virtual projector captures the
// screen as the camera would see it.

#include <iostream>
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include "calibration-window-surface.h"
#include "controller-rig.h"
#include "test-xvfb.h"

using namespace slate;
using namespace slate::test;

namespace {

std::string g_strDisplay;

struct ControllerX11 : ::testing::Test {
    MapCalibTexts texts;
    CalibrationWindow* pDlg = nullptr;
    std::unique_ptr<ControllerRig> pRig;

    void SetUp() override
    {
        if (g_strDisplay.empty())
            GTEST_SKIP() << "no Xvfb";
        RigOptions options;
        options.bRealHandlers = true;
        options.bCapture = true;
        // Ideal input: the realistic pen is too small for the manual capture
        // at the far targets (see the chains without a display).
        options.strScenario = controllerScenario(1, "Ideal = 1\n");
        options.makeWindow = [this](ConfigStore& config, const ScreenProvider& screens) {
            auto pWindow = std::make_unique<CalibrationWindowSurface>(
                std::make_unique<CalibrationWindow>(nullptr, &config, &texts, &screens));
            pDlg = &pWindow->dialog();
            return pWindow;
        };
        pRig = std::make_unique<ControllerRig>(options);
        pRig->ctl().controlEvent(ControlEvent::StartUp, 0);
    }
};

TEST_F(ControllerX11, AutomaticCalibrationWithTheRealWindow)
{
    ControllerRig& rig = *pRig;
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitFor([&] { return pDlg->isVisible(); }));
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    EXPECT_FALSE(pDlg->isVisible());
    EXPECT_EQ(rig.config().calibAction(), 3);
    const MappingError error = measureMapping(rig.ctl(), rig.sim().module(0), QRect(0, 0, 1280, 800), 0);
    std::cout << "automatic mapping error (window on X) px: mean " << error.dMean << " p95 " << error.dP95
              << " max " << error.dMax << "\n";
    EXPECT_LT(error.dMean, 3.0);
    EXPECT_LT(error.dMax, 5.0);
}

TEST_F(ControllerX11, ManualCalibrationWithTheRealWindow)
{
    ControllerRig& rig = *pRig;
    rig.ctl().requestManualCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::ManualCapture));
    ASSERT_TRUE(rig.touchTargets([&](QPointF& target) {
        if (!pDlg->isVisible() || pDlg->paintState() != kPaintTarget || !pDlg->currentTarget(target))
            return false;
        target += pDlg->deviceGeometry().topLeft();
        return true;
    }));
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    EXPECT_EQ(rig.config().calibAction(), 2);
    const MappingError error = measureMapping(rig.ctl(), rig.sim().module(0), QRect(0, 0, 1280, 800), 0);
    EXPECT_LT(error.dMean, 9.0);
}

// Escape on the window ends the procedure: the controller stops and, with
// no stored calibration, stays idle.
TEST_F(ControllerX11, EscapeOnTheWindowEndsTheCalibration)
{
    ControllerRig& rig = *pRig;
    rig.ctl().requestManualCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::ManualCapture));
    ASSERT_TRUE(rig.waitFor([&] { return pDlg->isVisible(); }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pDlg, &escape);
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
    EXPECT_FALSE(pDlg->isVisible());
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<Xvfb> pServer;
    // A black root, so the camera sees nothing but the window.
    g_strDisplay = startXvfbForQt(pServer, ::testing::GTEST_FLAG(list_tests), "1280x800x24", {"-br"});
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
