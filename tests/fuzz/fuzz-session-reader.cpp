// Session files with any content: reading never crashes, a file that reads
// writes back to one that reads the same, and the replay loads what the
// reader accepts (and refuses what it refuses).

#include <string>
#include <vector>

#include "fuzz-target.h"
#include "session-format.h"
#include "session-replayer.h"

using namespace slate::session;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string_view bytes(reinterpret_cast<const char*>(pData), nSize);
    std::vector<Event> events;
    const ReadResult result = readSession(bytes, events);
    FUZZ_CHECK(result.bOk == result.strError.empty());
    Replayer replayer;
    std::string strError;
    FUZZ_CHECK(replayer.load(bytes, strError) == result.bOk);
    if (!result.bOk)
        return 0;
    std::vector<Event> again;
    FUZZ_CHECK(readSession(encodeSession(events, false), again).bOk);
    FUZZ_CHECK(again.size() == events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        FUZZ_CHECK(again[i].eKind == events[i].eKind && again[i].nTimeNs == events[i].nTimeNs);
        FUZZ_CHECK(again[i].bytes == events[i].bytes && again[i].strings == events[i].strings);
    }
    return 0;
}
