// The virtual projector's control lines: one answer line for every command
// line, starting with "ok" or "error". Picture loading reads files and is
// left out.

#include <memory>
#include <string>

#include "fuzz-target.h"
#include "sim-clock.h"
#include "sim-control.h"
#include "sim-projector.h"

using namespace slate::sim;

// Runs the input through one long-lived projector, so a line meets whatever state the lines before
// it left, even those of earlier inputs. A failure may therefore need more than the last input to
// show again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static VirtualProjector* pProjector = [] {
        ProjectorOptions options;
        std::vector<std::string> warnings;
        options.scenario = parseScenario("[Module0]\nSerial = FUZZ0001\n[Module1]\nSerial = FUZZ0002\n",
                                         warnings);
        options.pClock = std::make_shared<SteppedClock>();
        return new VirtualProjector(std::move(options));
    }();
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    std::size_t nFrom = 0;
    // The test is <= so that an empty input, or the empty text after a final newline, still runs
    // as an empty line: "a\n" gives "a" and then "".
    while (nFrom <= strInput.size()) {
        std::size_t nEnd = strInput.find('\n', nFrom);
        if (nEnd == std::string::npos)
            nEnd = strInput.size();
        // The tail of an overlong line is dropped, because nFrom moves past the whole line.
        const std::string strLine = strInput.substr(nFrom, std::min(nEnd - nFrom, kMaxControlLineBytes));
        nFrom = nEnd + 1;
        if (strLine.find("picture") != std::string::npos)
            continue;
        const std::string strAnswer = executeControlLine(*pProjector, strLine);
        FUZZ_CHECK(strAnswer.find('\n') == std::string::npos);
        FUZZ_CHECK(strAnswer.rfind("ok", 0) == 0 || strAnswer.rfind("error", 0) == 0);
    }
    return 0;
}
