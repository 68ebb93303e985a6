// Scenario files with any content: parsing never fails and is repeatable
// (the same text gives the same warnings and the same modules).

#include <string>
#include <vector>

#include "fuzz-target.h"
#include "sim-scenario.h"

using namespace slate::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    std::vector<std::string> first, second;
    const Scenario a = parseScenario(strText, first);
    const Scenario b = parseScenario(strText, second);
    FUZZ_CHECK(first == second);
    FUZZ_CHECK(a.modules.size() == b.modules.size());
    return 0;
}
