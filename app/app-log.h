#pragma once
// The program's log on standard error. A line repeated again and again (a
// flood of client messages, a device that keeps failing) is written a few
// times per window, then counted; the count is written when the window ends.

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace slate {

class LogRepeatLimit {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kLinesPerWindow = 20;
    static constexpr std::chrono::milliseconds kWindow{10000};
    // Texts remembered at once; the oldest windows are closed beyond it.
    static constexpr std::size_t kTextsKept = 512;

    // The lines to write for this one, in order: summaries of texts whose
    // window has ended, then the line itself unless it is left out.
    std::vector<std::string> admit(const std::string& strLine, Clock::time_point now);
    // Summaries of every text with lines left out (at exit).
    std::vector<std::string> flush();

    static std::string summary(const std::string& strLine, std::uint64_t nLeftOut);

private:
    struct Seen {
        Clock::time_point windowStart;
        int nWritten = 0;
        std::uint64_t nLeftOut = 0;
    };
    void closeEndedWindows(Clock::time_point now, std::vector<std::string>& out);

    std::unordered_map<std::string, Seen> m_Seen;
};

// Routes Qt's messages through one LogRepeatLimit to standard error.
void installLogRepeatLimit();

}  // namespace slate
