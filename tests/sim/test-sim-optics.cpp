// The module's view: pose, lens and mount against explicit expectations.

#include <gtest/gtest.h>

#include <cmath>

#include "sim-optics.h"
#include "sim-sensor.h"

namespace slate::sim {
namespace {

TEST(SimOptics, DefaultPoseIsAShortThrowTrapezoid)
{
    const Optics optics{ModuleScenario{}};
    double dX[4];
    double dY[4];
    const double corners[4][2] = {{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(optics.cameraFromScreen(corners[i][0], corners[i][1], dX[i], dY[i]));
    // Upper part of the image, roughly columns 140..460 and rows 15..135.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(dX[i], i == 0 || i == 3 ? (i == 0 ? 170 : 140) : (i == 1 ? 430 : 460), 6) << i;
        EXPECT_NEAR(dY[i], i < 2 ? 15 : 135, 6) << i;
    }
    // Wider at its bottom edge.
    EXPECT_GT(dX[2] - dX[3], dX[1] - dX[0] + 30);
}

TEST(SimOptics, RoundTripsScreenAndCamera)
{
    ModuleScenario strong;
    strong.dDistortionK1 = -0.15;
    strong.dDistortionK2 = 0.02;
    strong.monitor = {1920, 0, 1280, 1024};
    for (Mount eMount : {Mount::Floor, Mount::Ceiling, Mount::Rear, Mount::CeilingRear}) {
        strong.eMount = eMount;
        const Optics optics{strong};
        for (double dX : {1920.0, 2500.5, 3199.0})
            for (double dY : {0.0, 511.25, 1023.0}) {
                double dCx = 0.0;
                double dCy = 0.0;
                double dBackX = 0.0;
                double dBackY = 0.0;
                ASSERT_TRUE(optics.cameraFromScreen(dX, dY, dCx, dCy));
                ASSERT_TRUE(optics.screenFromCamera(dCx, dCy, dBackX, dBackY));
                EXPECT_NEAR(dBackX, dX, 1e-6);
                EXPECT_NEAR(dBackY, dY, 1e-6);
            }
    }
}

TEST(SimOptics, MountsFlipTheImage)
{
    ModuleScenario scenario;
    scenario.dDistortionK1 = 0.0;
    double dFloorX = 0.0;
    double dFloorY = 0.0;
    Optics(scenario).cameraFromScreen(100, 100, dFloorX, dFloorY);
    struct Case {
        Mount eMount;
        bool bMirrorX;
        bool bMirrorY;
    };
    for (const Case& c : {Case{Mount::Ceiling, true, true}, Case{Mount::Rear, true, false},
                          Case{Mount::CeilingRear, false, true}}) {
        scenario.eMount = c.eMount;
        double dX = 0.0;
        double dY = 0.0;
        Optics(scenario).cameraFromScreen(100, 100, dX, dY);
        EXPECT_NEAR(dX, c.bMirrorX ? 639 - dFloorX : dFloorX, 1e-9);
        EXPECT_NEAR(dY, c.bMirrorY ? 479 - dFloorY : dFloorY, 1e-9);
    }
}

TEST(SimOptics, MapMarksPixelsThatSeeTheMonitor)
{
    const Optics optics{ModuleScenario{}};
    double dCx = 0.0;
    double dCy = 0.0;
    optics.cameraFromScreen(960, 540, dCx, dCy);
    const float fX = optics.monitorMapX().at<float>(static_cast<int>(std::lround(dCy)), static_cast<int>(std::lround(dCx)));
    EXPECT_NEAR(fX, 960, 10);
    // The bottom of the image looks at the floor in front of the screen.
    const float fBelow = optics.monitorMapY().at<float>(470, 320);
    EXPECT_TRUE(std::isnan(fBelow) || fBelow > 1080);
}

TEST(SimSensor, GainAndVisibleLightFollowTheRegisters)
{
    RegisterFile regs{};
    regs[0xAC] = 0x7F;
    regs[0x8E] = 0x4E;
    // The gain table's thermometer steps double the gain.
    const double dGains[] = {1.0, 2.0, 4.0, 8.0, 16.0};
    const std::uint8_t coarse[] = {0x00, 0x10, 0x30, 0x70, 0xF0};
    for (int i = 0; i < 5; ++i) {
        regs[0x00] = coarse[i];
        EXPECT_DOUBLE_EQ(sensorResponse(regs).dGain, dGains[i]);
    }
    regs[0x00] = 0x1F;
    EXPECT_DOUBLE_EQ(sensorResponse(regs).dGain, 2.0 * (1 + 15 / 16.0));
    // Pen modes (0x10 = 0) see almost none of the projected picture.
    regs[0x10] = 0xFF;
    const double dOpen = sensorResponse(regs).dVisible;
    regs[0x10] = 0x00;
    const double dPen = sensorResponse(regs).dVisible;
    EXPECT_GT(dOpen, 20 * dPen);
    // Short integration (finger mode's 0x8E) cuts the picture too.
    regs[0x10] = 0xFF;
    regs[0xAC] = 0x2F;
    regs[0x8E] = 0x08;
    EXPECT_LT(sensorResponse(regs).dVisible, dOpen / 5);
}

}  // namespace
}  // namespace slate::sim
