#pragma once
// Passes every D2XX call to the real library unchanged and writes it down:
// arguments, result, data and the time it returned.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "session-d2xx.h"
#include "session-format.h"

namespace slate::session {

class Recorder {
public:
    // Writes to the descriptor (taken over), or keeps the session in memory
    // when it is -1.
    Recorder(const D2xxTable& real, int fd);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates the file for a new session: never an existing file and never
    // through a symbolic link, readable by its owner only.
    static int createSessionFile(const std::string& strPath, std::string& strError);

    // The whole session so far (memory mode).
    std::string sessionBytes() const;
    void flush();

    // open, openEx, ... writeEE: the D2XX entry points (session-d2xx.h).
    SLATE_SESSION_D2XX_METHODS

private:
    std::uint64_t nowNs() const;
    std::uint32_t handleId(FT_HANDLE h);
    std::uint32_t addHandle(FT_HANDLE h);
    void record(Event& event, std::uint64_t nStartNs, std::span<const std::uint8_t> bytes = {},
                std::span<const std::string_view> strings = {});
    void writeOut();
    // The calls that carry only numbers: the real call, timed and written down
    // with its status.
    template <typename Call>
    FT_STATUS recordCall(Event event, Call&& fnCall);

    D2xxTable m_real;
    int m_fd;
    std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::string m_buffer;  // unwritten records (file mode) or the whole session (memory mode)
    std::uint64_t m_nPreviousNs = 0;
    std::uint64_t m_nLastFlushNs = 0;
    bool m_bWriteFailed = false;
    std::unordered_map<FT_HANDLE, std::uint32_t> m_handles;
    std::uint32_t m_nNextHandle = 1;
};

// The recorder's own entry points over the active recorder (one per
// process); with none active every call fails with FT_DEVICE_NOT_FOUND.
void setActiveRecorder(Recorder* pRecorder);
D2xxTable recorderEntries();

}  // namespace slate::session
