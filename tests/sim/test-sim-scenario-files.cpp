// The scenario files shipped with the virtual projector parse cleanly.

#include <gtest/gtest.h>

#include "sim-scenario.h"

namespace slate::sim {
namespace {

TEST(SimScenarioFiles, ShippedScenariosParseWithoutWarnings)
{
    for (const char* pName : {"demo.ini", "two-projectors.ini", "faulty.ini"}) {
        std::vector<std::string> warnings;
        const Scenario scenario = loadScenarioFile(std::string(SLATE_VP_SCENARIOS) + "/" + pName, warnings);
        EXPECT_TRUE(warnings.empty()) << pName << ": " << warnings.front();
        EXPECT_FALSE(scenario.modules.empty());
    }
}

}  // namespace
}  // namespace slate::sim
