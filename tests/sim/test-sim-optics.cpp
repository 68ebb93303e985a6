// The module's view: pose, lens and mount against explicit expectations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim-optics.h"
#include "sim-sensor.h"

namespace slate::sim {
namespace {

// The screen's outline in camera pixels, sampled along its edges.
cv::Rect2d outline(const Optics& optics)
{
    const RectI& m = optics.monitor();
    // The limits start far outside the image, so the first sample replaces them all.
    double dMinX = 1e9, dMaxX = -1e9, dMinY = 1e9, dMaxY = -1e9;
    // Whole edges are sampled and not just the corners, because lens distortion bends them and an
    // extreme may lie in between. Each f gives one point on each edge: 0.5 on a 1920 x 1080
    // monitor gives (960, 0), (960, 1080), (0, 540) and (1920, 540).
    for (int i = 0; i <= 64; ++i) {
        const double f = i / 64.0;
        const double W = m.nWidth;
        const double H = m.nHeight;
        const double pts[4][2] = {{f * W, 0}, {f * W, H}, {0, f * H}, {W, f * H}};
        for (const auto& p : pts) {
            double dX = 0.0;
            double dY = 0.0;
            // Screen coordinates include the monitor's own offset, which is not zero for a second
            // monitor.
            EXPECT_TRUE(optics.cameraFromScreen(m.nX + p[0], m.nY + p[1], dX, dY));
            dMinX = std::min(dMinX, dX);
            dMaxX = std::max(dMaxX, dX);
            dMinY = std::min(dMinY, dY);
            dMaxY = std::max(dMaxY, dY);
        }
    }
    return {dMinX, dMinY, dMaxX - dMinX, dMaxY - dMinY};
}

TEST(SimOptics, DefaultPoseIsAShortThrowTrapezoidInTheUpperImage)
{
    for (int nLens : {0, 1, 2}) {
        ModuleScenario scenario;
        scenario.nLensType = nLens;
        const Optics optics{scenario};
        const cv::Rect2d box = outline(optics);
        EXPECT_GE(box.width, 420) << nLens;
        EXPECT_LE(box.width, 560) << nLens;
        EXPECT_GE(box.height, 110) << nLens;
        EXPECT_GE(box.y, 6) << nLens;
        // Row 240 is the middle of the 480-row image, so the whole outline has to stay in the
        // upper half.
        EXPECT_LT(box.y + box.height, 240) << nLens;
        double dX[4];
        double dY[4];
        // The corners go round from top left: 0 and 1 end the top edge, 3 and 2 the bottom edge.
        // So dX[2] - dX[3] is the bottom width and dX[1] - dX[0] the top width.
        const double corners[4][2] = {{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(optics.cameraFromScreen(corners[i][0], corners[i][1], dX[i], dY[i]));
        // Seen from below: wider at its bottom edge.
        EXPECT_GT(dX[2] - dX[3], 1.2 * (dX[1] - dX[0])) << nLens;
        EXPECT_GT(dY[3], dY[0] + 100) << nLens;
    }
}

TEST(SimOptics, RoundTripsScreenAndCameraForEveryLensAndMount)
{
    ModuleScenario strong;
    // A monitor that does not start at 0 shows up any mixing of desktop and monitor coordinates.
    // The points tried reach from its first column, 1920, to its last, 1920 + 1280 - 1 = 3199.
    strong.monitor = {1920, 0, 1280, 1024};
    for (int nLens : {0, 1, 2})
        for (Mount eMount : {Mount::Floor, Mount::Ceiling, Mount::Rear, Mount::CeilingRear}) {
            strong.nLensType = nLens;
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
                    // The way back has to undo mount, pose and lens to a millionth of a pixel, so
                    // a rough inverse of the distortion would not pass.
                    EXPECT_NEAR(dBackX, dX, 1e-6);
                    EXPECT_NEAR(dBackY, dY, 1e-6);
                }
        }
}

TEST(SimOptics, MountsTurnTheContentAndKeepTheScreenInPlace)
{
    ModuleScenario scenario;
    const Optics floor(scenario);
    struct Case {
        Mount eMount;
        bool bMirrorX;
        bool bMirrorY;
    };
    // A ceiling mount is a half turn and mirrors both axes, a rear mount mirrors left and right,
    // and the two together leave only top and bottom swapped.
    for (const Case& c : {Case{Mount::Ceiling, true, true}, Case{Mount::Rear, true, false},
                          Case{Mount::CeilingRear, false, true}}) {
        scenario.eMount = c.eMount;
        const Optics turned(scenario);
        for (const auto& p : {std::pair(100.0, 100.0), std::pair(1500.5, 900.25)}) {
            double dX = 0.0;
            double dY = 0.0;
            double dFloorX = 0.0;
            double dFloorY = 0.0;
            turned.cameraFromScreen(p.first, p.second, dX, dY);
            // A point seen through a turned mount must land where the floor mount puts the
            // mirrored point: for the ceiling, (100, 100) is compared with (1820, 980).
            // Subtracting from 1920 and 1080 is enough because this monitor starts at 0, 0.
            floor.cameraFromScreen(c.bMirrorX ? 1920 - p.first : p.first, c.bMirrorY ? 1080 - p.second : p.second,
                                   dFloorX, dFloorY);
            EXPECT_NEAR(dX, dFloorX, 1e-9);
            EXPECT_NEAR(dY, dFloorY, 1e-9);
        }
        // Mirroring maps the screen's rectangle onto itself, so the content turns but the outline
        // may not move.
        const cv::Rect2d a = outline(floor);
        const cv::Rect2d b = outline(turned);
        EXPECT_NEAR(a.x, b.x, 1e-6);
        EXPECT_NEAR(a.y, b.y, 1e-6);
        EXPECT_NEAR(a.width, b.width, 1e-6);
        EXPECT_NEAR(a.height, b.height, 1e-6);
    }
}

TEST(SimOptics, EmitterInFrontOfTheSurfaceAppearsHigherUp)
{
    // The camera looks up from below: the emitter, nearer to it than the
    // touched point, shows above that point, more so at the top.
    ModuleScenario scenario;
    const Optics optics(scenario);
    double dSx = 0.0;
    double dSy = 0.0;
    double dEx = 0.0;
    double dEy = 0.0;
    optics.cameraFromScreen(960, 1000, dSx, dSy);
    optics.cameraFromEmitter(960, 1000, 6.0, dEx, dEy);
    // Image rows grow downwards, so the surface row minus the emitter row is positive when the
    // emitter shows higher up.
    const double dBottom = dSy - dEy;
    // The same variables are filled again, so the sideways check and the way back to the screen
    // further down are about (960, 60) and not the lower point.
    optics.cameraFromScreen(960, 60, dSx, dSy);
    optics.cameraFromEmitter(960, 60, 6.0, dEx, dEy);
    const double dTop = dSy - dEy;
    EXPECT_GT(dBottom, 0.5);
    EXPECT_LT(dBottom, 3.0);
    EXPECT_GT(dTop, 0.5);
    EXPECT_LT(std::fabs(dEx - dSx), 0.3);
    // The surface under the emitter is still where the truth says.
    double dX = 0.0;
    double dY = 0.0;
    ASSERT_TRUE(optics.screenFromCamera(dSx, dSy, dX, dY));
    EXPECT_NEAR(dX, 960, 1e-6);
    EXPECT_NEAR(dY, 60, 1e-6);
}

TEST(SimOptics, ExplicitCornersStillDecideTheSurfaceView)
{
    ModuleScenario scenario;
    // Camera pixels of the corners in the order top left, top right, bottom right, bottom left;
    // the third, (500, 200), is the one that (1920, 1080) is tested against.
    scenario.corners = {{{150, 20}, {470, 14}, {500, 200}, {120, 190}}};
    scenario.dDistortionK1 = 0.0;
    scenario.dDistortionK2 = 0.0;
    const Optics optics(scenario);
    // With the radial terms off only the small decentring terms remain.
    double dX = 0.0;
    double dY = 0.0;
    optics.cameraFromScreen(1920, 1080, dX, dY);
    EXPECT_NEAR(dX, 500, 2.0);
    EXPECT_NEAR(dY, 200, 2.0);
    double dUx = 0.0;
    double dUy = 0.0;
    // Undistorting takes away what is left of the lens, so the given corner comes back to 1e-6
    // where the distorted point was only within 2 pixels.
    ASSERT_TRUE(optics.undistort(dX, dY, dUx, dUy));
    EXPECT_NEAR(dUx, 500, 1e-6);
    EXPECT_NEAR(dUy, 200, 1e-6);
}

TEST(SimOptics, MapMarksPixelsThatSeeTheMonitor)
{
    const Optics optics{ModuleScenario{}};
    double dCx = 0.0;
    double dCy = 0.0;
    optics.cameraFromScreen(960, 540, dCx, dCy);
    // Map elements are addressed by row and then column, so y comes first. With the outline 420 to
    // 560 columns wide, one camera column covers roughly 3 to 5 monitor pixels, so rounding to a
    // whole pixel needs the tolerance of 10.
    const float fX = optics.monitorMapX().at<float>(static_cast<int>(std::lround(dCy)), static_cast<int>(std::lround(dCx)));
    EXPECT_NEAR(fX, 960, 10);
    // The bottom of the image looks at the floor in front of the screen.
    const float fBelow = optics.monitorMapY().at<float>(470, 320);
    // Both no value and a row past the bottom edge are accepted. NaN needs its own test, since
    // comparing it with 1080 is false.
    EXPECT_TRUE(std::isnan(fBelow) || fBelow > 1080);
}

TEST(SimSensor, GainAndVisibleLightFollowTheRegisters)
{
    // Starts with all registers at zero, so the results depend on nothing but the values set here.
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
    // The one bit set in the high nibble gives a factor of 2 and the low nibble adds 15
    // sixteenths: 2 * 1.9375 = 3.875.
    EXPECT_DOUBLE_EQ(sensorResponse(regs).dGain, 2.0 * (1 + 15 / 16.0));
    // Pen modes (0x10 = 0) see almost none of the projected picture.
    regs[0x10] = 0xFF;
    const double dOpen = sensorResponse(regs).dVisible;
    regs[0x10] = 0x00;
    const double dPen = sensorResponse(regs).dVisible;
    EXPECT_GT(dOpen, 20 * dPen);
    // Short integration (finger mode's 0x8E) cuts the picture too.
    regs[0x10] = 0xFF;
    // Register 0x10 is back at 0xFF, so only 0xAC and 0x8E differ from the state in which dOpen
    // was taken.
    regs[0xAC] = 0x2F;
    regs[0x8E] = 0x08;
    EXPECT_LT(sensorResponse(regs).dVisible, dOpen / 5);
}

}  // namespace
}  // namespace slate::sim
