#pragma once
// Plays a recorded session back as the device: the device list and the
// EEPROM as they were, the read stream on its recorded timeline relative to
// the program's writes, and every write compared with the recording.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "session-d2xx.h"
#include "session-format.h"

namespace slate::session {

struct ReplayReport {
    std::size_t nCompared = 0;     // writes, purges, resets and EEPROM writes the program made
    std::size_t nMismatches = 0;   // of them, those that differ from the recording
    std::vector<std::string> firstMismatches;  // the first few, in full
    std::size_t nExtraOpens = 0;   // opens beyond the recording's
};

class Replayer {
public:
    // How many mismatches are kept in full.
    static constexpr std::size_t kMismatchesInFull = 5;

    // false and a message when the session cannot be read.
    bool load(std::string_view bytes, std::string& strError);
    bool loadFile(const std::string& strPath, std::string& strError);

    ReplayReport report() const;
    // The recording's end, and where the replay stands on the recording's clock.
    std::uint64_t recordedEndNs() const { return m_nEndNs; }
    std::uint64_t recordedNowNs();
    // Every module's stream delivered as far as the program's writes let it
    // (what the recording read after writes still to come waits for them).
    bool streamsCaughtUp() const;
    // Each mismatch as it happens, besides the report (stderr for the library).
    std::function<void(const std::string&)> fnLog;

    // open, openEx, ... writeEE: the D2XX entry points (session-d2xx.h).
    SLATE_SESSION_D2XX_METHODS

private:
    // Bytes that came in one read, or in reads close together.
    struct Chunk {
        std::uint64_t nTimeNs;
        std::uint32_t nOffset, nLength;
        std::uint32_t nGate;  // outbound calls recorded before it
    };
    // What the program sent: a write, a purge or a reset.
    struct Outbound {
        CallKind eKind;
        FT_STATUS nStatus;
        std::uint64_t nTimeNs;
        std::uint32_t nOffset, nLength;
        std::uint64_t nValue;  // written count, or purge mask
    };
    // One open of the recording and everything on its handle.
    struct Opened {
        Event open;
        std::vector<std::uint8_t> readBytes;
        std::vector<Chunk> chunks;
        std::vector<std::uint8_t> sentBytes;
        std::vector<Outbound> outbound;
        std::vector<Event> calls;  // settings and EEPROM, in order
        FT_STATUS nCloseStatus = FT_OK;
        bool bHasFailure = false;  // reads fail from here on (unplugged)
        Chunk failure{};
        FT_STATUS nFailureStatus = FT_OK;
        // replay state
        bool bOpen = false;
        std::uint64_t nOpenedAtNs = 0;
        std::size_t nChunk = 0, nChunkPos = 0;
        std::vector<std::uint64_t> sentAtNs;  // replay time of each outbound call
        std::map<std::uint64_t, std::size_t> callCursor;
        FT_ULONG nReadTimeoutMs = 0;
    };

    std::uint64_t nowNs();
    Opened* opened(FT_HANDLE h);
    std::uint64_t deliverAtNs(const Opened& o, const Chunk& c) const;
    bool failed(const Opened& o, std::uint64_t nNow) const;
    FT_STATUS outbound(FT_HANDLE h, CallKind eKind, const std::uint8_t* pData, std::uint32_t nLength,
                       std::uint64_t nValue, std::uint64_t* pWritten);
    const Event* nextCall(Opened& o, CallKind eKind, std::uint64_t nKey);
    const Event* latestDeviceCall(CallKind eKind, std::uint64_t nFlags);
    FT_STATUS openNext(CallKind eKind, FT_HANDLE* pHandle);
    void mismatch(const std::string& strText);
    void anchor(std::uint64_t nRecordedNs, std::uint64_t nReplayNs);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Opened> m_opened;
    std::vector<Event> m_deviceCalls;  // device lists, in order
    std::uint64_t m_nEndNs = 0;
    std::size_t m_nNextOpen = 0;
    bool m_bStarted = false;
    std::chrono::steady_clock::time_point m_start;
    std::uint64_t m_nAnchorRecordedNs = 0, m_nAnchorReplayNs = 0;
    ReplayReport m_report;
};

// The replay's own entry points over the active replayer (one per process).
void setActiveReplayer(Replayer* pReplayer);
D2xxTable replayerEntries();

}  // namespace slate::session
