// Scenario files: keys, defaults, and bad input that must not break a run.

#include <gtest/gtest.h>

#include "sim-scenario.h"

namespace slate::sim {
namespace {

// Empty text is a valid scenario and yields one module without a warning. moduleSerial takes the
// module and its index: with no Serial key, index 0 gives SWVP0001, so the number in the serial is
// the index plus one.
TEST(SimScenario, DefaultsDescribeOneFloorModule)
{
    std::vector<std::string> warnings;
    const Scenario scenario = parseScenario("", warnings);
    ASSERT_EQ(scenario.modules.size(), 1u);
    const ModuleScenario& m = scenario.modules[0];
    EXPECT_EQ(moduleSerial(m, 0), "SWVP0001");
    EXPECT_EQ(m.nFirmwareMajor, 0x01);
    EXPECT_EQ(m.nFirmwareMinor, 0x23);
    EXPECT_DOUBLE_EQ(m.dFrameRate, 60.0);
    EXPECT_EQ(m.eMount, Mount::Floor);
    EXPECT_FALSE(scenario.bDemo);
    EXPECT_TRUE(warnings.empty());
}

// Three parses share one warnings list. The second must leave it empty, or the count of four at
// the end would no longer belong to the last text alone.
TEST(SimScenario, EffectsAreOnByDefaultAndIdealTurnsThemOffButForExplicitKeys)
{
    std::vector<std::string> warnings;
    // Only three effects are named here. The pen height, hot pixel and USB stall checks below show
    // that naming some keys leaves the unnamed effects at their defaults, which are on.
    const Scenario realistic = parseScenario("[Module0]\nShotNoise = 0.2\nTearing = 0\nAmbientWindow = right\n", warnings);
    const ModuleScenario& r = realistic.modules[0];
    EXPECT_DOUBLE_EQ(r.effects.dShotNoise, 0.2);
    EXPECT_FALSE(r.effects.bTearing);
    EXPECT_FALSE(r.effects.bWindowLeft);
    EXPECT_GT(r.effects.dPenHeightMm, 0.0);
    EXPECT_GT(r.effects.nHotPixels, 0);
    EXPECT_GT(r.effects.dUsbStallsPerMinute, 0.0);

    // Keys before and after Ideal both win over it, in any section order.
    const Scenario ideal = parseScenario(
        "[Module1]\nPenHeightMm = 4\nIdeal = 1\nNoise = 1.5\n[Module0]\nLensType = 1\nSetupSeed = 9\n"
        "[VirtualProjector]\nIdeal = yes\n",
        warnings);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_EQ(ideal.modules.size(), 2u);
    for (const ModuleScenario& m : ideal.modules) {
        EXPECT_DOUBLE_EQ(m.effects.dShotNoise, 0.0);
        EXPECT_FALSE(m.effects.bTearing);
        EXPECT_EQ(m.effects.nGainSettleFrames, 0);
        EXPECT_DOUBLE_EQ(m.effects.dFrameJitterUs, 0.0);
    }
    // Ideal sets the noise to 0 where no Noise key exists, as in module 0. Module 1 keeps its 1.5,
    // written after its own Ideal, and its pen height of 4, written before it.
    EXPECT_DOUBLE_EQ(ideal.modules[0].dNoise, 0.0);
    EXPECT_EQ(ideal.modules[0].nLensType, 1);
    EXPECT_EQ(ideal.modules[0].nSetupSeed, 9u);
    EXPECT_DOUBLE_EQ(ideal.modules[1].dNoise, 1.5);
    EXPECT_DOUBLE_EQ(ideal.modules[1].effects.dPenHeightMm, 4.0);
    EXPECT_EQ(ideal.modules[1].monitor.nX, 1920);

    // Each of the four values breaks a different rule: a lens type above 2, a negative count, an
    // unknown side and a word that is not a boolean. Each adds one warning.
    parseScenario("[Module0]\nLensType = 3\nHotPixels = -1\nAmbientWindow = up\nIdeal = maybe\n", warnings);
    EXPECT_EQ(warnings.size(), 4u);
}

TEST(SimScenario, ReadsModuleSections)
{
    std::vector<std::string> warnings;
    // Module1 stands before Module0 on purpose: a section's index, not its place in the text,
    // decides which entry it fills. The text also mixes hex and decimal numbers, lists with and
    // without spaces after the comma, and three spellings of a boolean.
    const Scenario scenario = parseScenario(
        "; two projectors\n"
        "[VirtualProjector]\nDemo = 1\nCapture = off\n"
        "[Module1]\nSerial = PJ-B\nFirmware = 0x02, 0x05\nFrameRate = 30\nMonitor = 1920,0,1280,800\n"
        "Mount = ceiling-rear\nTopLeft = 100, 20.5\nDistortionK1 = -0.1\nProductId = 0x6001\nSeed = 77\n"
        "[Module0]\nNoise = 0\nChecksumWrong = yes\n",
        warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_EQ(scenario.modules.size(), 2u);
    EXPECT_TRUE(scenario.bDemo);
    EXPECT_FALSE(scenario.bCapture);
    const ModuleScenario& m1 = scenario.modules[1];
    EXPECT_EQ(m1.strSerial, "PJ-B");
    EXPECT_EQ(m1.nFirmwareMajor, 2);
    EXPECT_EQ(m1.nFirmwareMinor, 5);
    EXPECT_DOUBLE_EQ(m1.dFrameRate, 30.0);
    EXPECT_EQ(m1.monitor.nX, 1920);
    EXPECT_EQ(m1.monitor.nWidth, 1280);
    EXPECT_EQ(m1.eMount, Mount::CeilingRear);
    EXPECT_DOUBLE_EQ(m1.corners[0].dY, 20.5);
    EXPECT_DOUBLE_EQ(m1.dDistortionK1, -0.1);
    EXPECT_EQ(m1.nProductId, 0x6001);
    EXPECT_EQ(m1.nSeed, 77u);
    EXPECT_TRUE(scenario.modules[0].bChecksumWrong);
    EXPECT_DOUBLE_EQ(scenario.modules[0].dNoise, 0.0);
}

// A Modules count without any module section is enough to create both modules. Their monitors,
// serials and locations must differ, or the two devices could not be told apart.
TEST(SimScenario, SecondModuleDefaultsToTheNextMonitor)
{
    std::vector<std::string> warnings;
    const Scenario scenario = parseScenario("[VirtualProjector]\nModules = 2\n", warnings);
    ASSERT_EQ(scenario.modules.size(), 2u);
    EXPECT_EQ(scenario.modules[1].monitor.nX, 1920);
    EXPECT_EQ(moduleSerial(scenario.modules[1], 1), "SWVP0002");
    EXPECT_NE(moduleLocation(scenario.modules[0], 0), moduleLocation(scenario.modules[1], 1));
}

// One bad text and the name of its case. The name becomes part of the test name, so it must be
// unique and made of letters, digits or underscores.
struct BadLine {
    const char* pName;
    const char* pText;
};

// GoogleTest finds this function by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const BadLine& line, std::ostream* pOut)
{
    *pOut << line.pName;
}

class SimScenarioBadInput : public ::testing::TestWithParam<BadLine> {};

TEST_P(SimScenarioBadInput, WarnsAndKeepsTheDefault)
{
    std::vector<std::string> warnings;
    const Scenario scenario = parseScenario(GetParam().pText, warnings);
    EXPECT_FALSE(warnings.empty());
    // The list stays at one module even for [Module7]: a section out of range must not enlarge it.
    ASSERT_EQ(scenario.modules.size(), 1u);
    // A default-constructed module is the reference, so these checks follow when a default
    // changes. The serial is compared with a literal, which exposes a "Serial = X" that leaks into
    // module 0 from a broken header or from outside a section.
    const ModuleScenario defaults;
    const ModuleScenario& m = scenario.modules[0];
    EXPECT_EQ(moduleSerial(m, 0), "SWVP0001");
    EXPECT_DOUBLE_EQ(m.dFrameRate, defaults.dFrameRate);
    EXPECT_EQ(m.monitor.nWidth, defaults.monitor.nWidth);
    EXPECT_EQ(m.nFirmwareMinor, defaults.nFirmwareMinor);
}

// Each text has one fault. The long serial has 17 characters. Firmware 0x100 does not fit a byte,
// and since the minor number must keep its default instead of becoming 1, the whole pair is
// rejected, not just its first half.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimScenarioBadInput,
    ::testing::Values(BadLine{"FrameRateZero", "[Module0]\nFrameRate = 0\n"},
                      BadLine{"FrameRateText", "[Module0]\nFrameRate = fast\n"},
                      BadLine{"SerialTooLong", "[Module0]\nSerial = ABCDEFGHIJKLMNOPQ\n"},
                      BadLine{"SerialControlChars", "[Module0]\nSerial = A\tB\n"},
                      BadLine{"MonitorNegativeSize", "[Module0]\nMonitor = 0,0,-5,10\n"},
                      BadLine{"FirmwareOverflow", "[Module0]\nFirmware = 0x100, 1\n"},
                      BadLine{"ModuleOutOfRange", "[Module7]\nSerial = X\n"},
                      BadLine{"UnknownKey", "[Module0]\nSpeed = 3\n"},
                      BadLine{"NoEquals", "[Module0]\nSerial\n"},
                      BadLine{"BrokenHeader", "[Module0\nSerial = X\n"},
                      BadLine{"KeyOutsideSection", "Serial = X\n"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return info.param.pName; });

// A file that cannot be opened counts as one warning, not a failure: the run goes on with the
// single default module.
TEST(SimScenario, MissingFileGivesDefaults)
{
    std::vector<std::string> warnings;
    const Scenario scenario = loadScenarioFile("/nonexistent/scenario.ini", warnings);
    EXPECT_EQ(scenario.modules.size(), 1u);
    EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace slate::sim
