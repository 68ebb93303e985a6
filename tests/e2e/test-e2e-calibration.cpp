// First start of the program on a fresh module: the wizard in first-run
// mode, the automatic calibration chosen there, the result stored in the
// module's user area, and the mapping measured against the virtual
// projector's ground truth (the pen's desktop position).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "e2e-steps.h"

using namespace slate::e2e;

namespace {

struct ScreenSize {
    int nWidth, nHeight;
    // Bounds a little above what was measured against the pixel touched.
    double dMeanBoundPx, dMaxBoundPx;
    // Then the pen check from the tray, and a coarser grid after it (not on
    // the run whose state the other scenarios start from).
    bool bPenCheck = false;
};

// The user area of the bridge EEPROM: from the first even byte after the
// string descriptors up to byte 253.
std::string userArea(const std::string& strEeprom)
{
    if (strEeprom.size() != 256)
        return {};
    int nEnd = 26;
    for (int nWord = 7; nWord <= 10; ++nWord) {
        const int nOffset = std::uint8_t(strEeprom[std::size_t(2 * nWord)]);
        const int nLength = std::uint8_t(strEeprom[std::size_t(2 * nWord + 1)]);
        nEnd = std::max(nEnd, nOffset + nLength);
    }
    nEnd += nEnd % 2;
    return nEnd < 254 ? strEeprom.substr(std::size_t(nEnd), std::size_t(254 - nEnd)) : std::string();
}

bool blank(const std::string& strBytes)
{
    return strBytes.find_first_not_of(strBytes.empty() ? '\0' : strBytes[0]) == std::string::npos;
}

}  // namespace

class FirstStart : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(FirstStart, WizardCalibratesAutomaticallyIntoTheModule)
{
    const ScreenSize size = GetParam();
    Rig rig(Desktop::xvfb(size.nWidth, size.nHeight), scenario(Home::wideModule(0), "FreshState = 1\n"));
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    const std::string strFactory = readFile(rig.home.eepromFile());

    rig.program.start();
    ASSERT_TRUE(rig.desk().waitWindow("Setup Wizard.*1 of 3", 20000)) << rig.program.log().tail(20);
    printFigure("first start: wizard open after", msSince(rig.program.started()) / 1000.0, "s");
    const CalibrationRun calibration = calibrateFromWizard(rig);
    ASSERT_TRUE(calibration.bSuccess);
    printFigure("automatic calibration: success, button to tracking", calibration.dSeconds, "s");

    // One module: the calibration lives in its user area, not in param.ini.
    const std::string strArea = userArea(readFile(rig.home.eepromFile()));
    ASSERT_FALSE(strArea.empty());
    EXPECT_FALSE(blank(strArea));
    EXPECT_NE(strArea, userArea(strFactory));

    const MappingError error = measureGrid(rig, 0, 0, size.nWidth, size.nHeight);
    printFigure("mapping error over 20 x 12, mean", error.dMean, "px");
    printFigure("mapping error over 20 x 12, p95", error.dP95, "px");
    printFigure("mapping error over 20 x 12, max", error.dMax, "px");
    EXPECT_EQ(error.nMissed, 0);
    EXPECT_EQ(error.nPoints, 240);
    // What is left: where the binary pen spot's centroid falls within its
    // pixels, and the lens model's residue; a screen pixel is a smaller part
    // of a camera pixel on the larger screen.
    EXPECT_LT(error.dMean, size.dMeanBoundPx);
    EXPECT_LT(error.dMax, size.dMaxBoundPx);

    if (size.bPenCheck) {
        const double dHeightMm = penCheckFromTheTray(rig, size.nWidth, size.nHeight);
        printFigure("pen check: emitter height found (the pen's is 6 mm)", dHeightMm, "mm");
        EXPECT_GT(dHeightMm, 0.0);
        const MappingError checked = measureGrid(rig, 0, 0, size.nWidth, size.nHeight, 10, 6);
        printFigure("after the pen check: mapping error over 10 x 6, mean", checked.dMean, "px");
        printFigure("after the pen check: mapping error over 10 x 6, p95", checked.dP95, "px");
        printFigure("after the pen check: mapping error over 10 x 6, max", checked.dMax, "px");
        EXPECT_EQ(checked.nPoints, 60);
        EXPECT_LT(checked.dMean, size.dMeanBoundPx);
    }

    // The session's end runs the quit sequence; the calibrated state then
    // serves the scenarios that start from a stored calibration.
    EXPECT_EQ(rig.program.terminate(), 0);
    if (size.nWidth == 1280 && !HasFailure())
        rig.home.saveStateTo(SLATE_E2E_CALIBRATED);
}

// Measured: 1280 x 800 mean 0.81-0.90, p95 2.0-2.2, max 3.2 px; 1920 x 1080
// mean 1.19-1.25, p95 2.8-3.0, max 4.2 px.
INSTANTIATE_TEST_SUITE_P(Screens, FirstStart,
                         ::testing::Values(ScreenSize{1280, 800, 1.3, 5.0}, ScreenSize{1920, 1080, 1.8, 6.0, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.nWidth) + "x" + std::to_string(info.param.nHeight);
                         });

// Two projectors side by side, one module looking at each monitor: both
// calibrate from the first-run wizard, the calibration goes to param.ini,
// and each pen reaches its own monitor.
TEST(TwoProjectors, BothCalibrateAndEachPenReachesItsMonitor)
{
    Rig rig(Desktop::monitors({"1280x800", "1280x800+1280+0"}),
            scenario(Home::wideModule(0) + Home::wideModule(1), "FreshState = 1\nModules = 2\n"));
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    rig.program.start();
    ASSERT_TRUE(rig.desk().waitWindow("Setup Wizard.*1 of 3", 20000)) << rig.program.log().tail(20);
    const CalibrationRun calibration = calibrateFromWizard(rig);
    ASSERT_TRUE(calibration.bSuccess);
    printFigure("two projectors: automatic calibration, button to tracking", calibration.dSeconds, "s");
    EXPECT_EQ(rig.program.log().count("auto calibration success"), 2);
    EXPECT_TRUE(std::filesystem::exists(rig.home.configFolder() + "/param.ini"));

    for (int nModule = 0; nModule < 2; ++nModule) {
        SCOPED_TRACE("monitor " + std::to_string(nModule));
        const MappingError error = measureGrid(rig, 1280 * nModule, 0, 1280, 800, 5, 3);
        printFigure("two projectors: mapping error on monitor " + std::to_string(nModule) + " (5 x 3), mean",
                    error.dMean, "px");
        printFigure("two projectors: mapping error on monitor " + std::to_string(nModule) + " (5 x 3), max",
                    error.dMax, "px");
        EXPECT_EQ(error.nPoints, 15);
        EXPECT_LT(error.dMax, 10.0);  // measured 6.0 on each
    }
}
