// A high-density screen, 2560 x 1600, with the desktop scaled twice over:
// once by Qt's scale factor, once by the X resources' 192 dpi. The first
// start calibrates from the wizard and the 20 x 12 pen grid lands on the
// pixels the pen touches, in device pixels of the X root window.

#include <gtest/gtest.h>

#include <fstream>

#include "e2e-steps.h"

using namespace slate::e2e;

namespace {

struct Scaling {
    const char* pName;
    std::vector<std::string> env;
    const char* pResources;  // merged into the X resources before the start
};

class HighDpi : public ::testing::TestWithParam<Scaling> {};

TEST_P(HighDpi, CalibratesAndThePenGridLandsOnTheTouchedPixels)
{
    constexpr int kWidth = 2560;
    constexpr int kHeight = 1600;
    Rig rig(Desktop::xvfb(kWidth, kHeight), scenario(Home::wideModule(0), "FreshState = 1\n"));
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    rig.home.extraEnv = GetParam().env;
    if (GetParam().pResources) {
        const std::string strFile = rig.home.path("resources");
        std::ofstream(strFile) << GetParam().pResources << "\n";
        ASSERT_EQ(rig.desk().tool({"xrdb", "-merge", strFile}).nExit, 0);
    }

    rig.program.start();
    ASSERT_TRUE(rig.desk().waitWindow("Setup Wizard.*1 of 3", 20000)) << rig.program.log().tail(20);
    const CalibrationRun calibration = calibrateFromWizard(rig);
    ASSERT_TRUE(calibration.bSuccess) << rig.program.log().tail(20);

    const MappingError error = measureGrid(rig, 0, 0, kWidth, kHeight);
    const std::string strName = GetParam().pName;
    printFigure(strName + ": mapping error over 20 x 12, mean", error.dMean, "px");
    printFigure(strName + ": mapping error over 20 x 12, p95", error.dP95, "px");
    printFigure(strName + ": mapping error over 20 x 12, max", error.dMax, "px");
    EXPECT_EQ(error.nMissed, 0);
    EXPECT_EQ(error.nPoints, 240);
    // Measured mean 1.95 and 1.96, max 7.1 px with either scaling: the
    // scale changes logical pixels only; at this width a camera pixel spans
    // five to ten screen pixels, and the pen spot's position is quantised.
    EXPECT_LT(error.dMean, 2.5);
    EXPECT_LT(error.dMax, 9.0);
    EXPECT_EQ(rig.program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scalings, HighDpi,
                         ::testing::Values(Scaling{"QtScaleFactor2", {"QT_SCALE_FACTOR=2"}, nullptr},
                                           Scaling{"XftDpi192", {}, "Xft.dpi: 192"}),
                         [](const auto& info) { return std::string(info.param.pName); });

}  // namespace
