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

    FT_STATUS open(int nDevice, FT_HANDLE* pHandle);
    FT_STATUS openEx(void* pArg, FT_DWORD nFlags, FT_HANDLE* pHandle);
    FT_STATUS setBaudRate(FT_HANDLE h, FT_ULONG nBaud);
    FT_STATUS listDevices(void* pArg1, void* pArg2, FT_DWORD nFlags);
    FT_STATUS close(FT_HANDLE h);
    FT_STATUS read(FT_HANDLE h, void* pBuffer, FT_DWORD nToRead, FT_DWORD* pRead);
    FT_STATUS write(FT_HANDLE h, void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten);
    FT_STATUS resetDevice(FT_HANDLE h);
    FT_STATUS purge(FT_HANDLE h, FT_ULONG nMask);
    FT_STATUS setTimeouts(FT_HANDLE h, FT_ULONG nReadMs, FT_ULONG nWriteMs);
    FT_STATUS getQueueStatus(FT_HANDLE h, FT_DWORD* pBytes);
    FT_STATUS setUsbParameters(FT_HANDLE h, FT_ULONG nIn, FT_ULONG nOut);
    FT_STATUS getLatencyTimer(FT_HANDLE h, FT_UCHAR* pMs);
    FT_STATUS setLatencyTimer(FT_HANDLE h, FT_UCHAR nMs);
    FT_STATUS setFlowControl(FT_HANDLE h, FT_WORD nFlow, FT_UCHAR nXon, FT_UCHAR nXoff);
    FT_STATUS createDeviceInfoList(FT_DWORD* pCount);
    FT_STATUS eeUaSize(FT_HANDLE h, FT_DWORD* pSize);
    FT_STATUS eeUaWrite(FT_HANDLE h, FT_UCHAR* pData, FT_DWORD nLength);
    FT_STATUS eeUaRead(FT_HANDLE h, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead);
    FT_STATUS eeRead(FT_HANDLE h, FT_PROGRAM_DATA* pData);
    FT_STATUS readEE(FT_HANDLE h, FT_DWORD nWord, FT_WORD* pValue);
    FT_STATUS writeEE(FT_HANDLE h, FT_DWORD nWord, FT_WORD nValue);

private:
    std::uint64_t nowNs() const;
    std::uint32_t handleId(FT_HANDLE h);
    std::uint32_t addHandle(FT_HANDLE h);
    void record(Event& event, std::uint64_t nStartNs, std::span<const std::uint8_t> bytes = {},
                std::span<const std::string_view> strings = {});
    void writeOut();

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
