#pragma once
// What slate-session does with a session, as functions the tests call too.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QString>

#include "session-format.h"

namespace slate::session {

// The module's stream kinds, as the output-mode command selects them.
enum class StreamMode : std::uint8_t { Spots = 0, Grey = 1, SpotsFiltered = 4 };
const char* toString(StreamMode eMode);

struct ModuleInfo {
    int nOpen = 0;  // 1 for the session's first open
    std::string strSerial, strDescription;
    std::uint64_t nOpenedNs = 0, nClosedNs = 0;
    std::size_t nWrites = 0;
    std::uint64_t nWrittenBytes = 0, nReadBytes = 0;
    std::map<StreamMode, std::uint64_t> bytesPerMode;  // read bytes while that mode was set
};

struct SessionInfo {
    std::uint64_t nDurationNs = 0;
    std::size_t nEvents = 0;
    std::vector<ModuleInfo> modules;  // one per successful open
    std::map<std::string, std::size_t> callCounts;
};
SessionInfo summarize(const std::vector<Event>& events);
std::string formatInfo(const SessionInfo& info);

// Writes each grey frame as a PNG and each spot frame as a picture of its
// runs (white on black) into strFolder, at most nLimit of each kind per
// module. Returns the number of files, -1 with strError on failure.
int writeFrames(const std::vector<Event>& events, const QString& strFolder, int nLimit, std::string& strError);

// The part from nFromNs to nToNs, its clock starting at nFromNs. The opens,
// settings, EEPROM and device-list calls and the program's writes before it
// stay (at time 0), so the cut still replays; reads before it go.
std::vector<Event> cutSession(const std::vector<Event>& events, std::uint64_t nFromNs, std::uint64_t nToNs);

// The program's writes of two sessions compared, open by open, in order.
struct WriteDiff {
    std::size_t nCompared = 0;
    std::size_t nDiffering = 0;
    std::vector<std::string> firstDifferences;  // the first few in full
};
WriteDiff diffWrites(const std::vector<Event>& a, const std::vector<Event>& b);

}  // namespace slate::session
