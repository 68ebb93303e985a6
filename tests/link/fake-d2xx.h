#pragma once
// A D2XX library made of data, for tests: it hands its entry points to the
// link through a LibraryLoader, logs every call with its arguments and bytes,
// answers from scripted device data, and shares its log with a sleeper so the
// order of packets and waits can be checked. One instance at a time.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform-d2xx-types.h"
#include "platform-library.h"
#include "platform-sleeper.h"

namespace slate::test {

struct FakeEvent {
    std::string strCall;  // entry-point name, or "sleep"
    int nDevice = -1;     // device behind the handle; -1 for none or unknown
    std::vector<std::uint32_t> Args;
    std::vector<std::uint8_t> Bytes;  // bytes handed in (FT_Write, FT_EE_UAWrite)
};

struct FakeDevice {
    FakeDevice();

    std::uint16_t nVendorId = 0x0403;
    std::uint16_t nProductId = 0x6014;
    std::string strSerial = "FK000001";
    // Bridge EEPROM; built with a valid checksum in word 127.
    std::array<std::uint16_t, 128> EepromWords{};
    std::vector<std::uint8_t> UserArea = std::vector<std::uint8_t>(256, 0);
    // What the module sends: one chunk (or the front of one) per FT_Read.
    std::deque<std::vector<std::uint8_t>> ReadChunks;
    // Queued into ReadChunks when a packet with that command number is written.
    std::map<std::uint8_t, std::vector<std::uint8_t>> Replies;
    // Every read delivers a full buffer, as a module that never stops sending;
    // its queue grows by a buffer at each count.
    bool bChatty = false;
    FT_DWORD nChattyQueued = 0;

    // Recomputes word 127 from words 0..126.
    void sealChecksum();
};

class FakeD2xx {
public:
    FakeD2xx();  // one device, every entry point present
    ~FakeD2xx();
    FakeD2xx(const FakeD2xx&) = delete;
    FakeD2xx& operator=(const FakeD2xx&) = delete;

    // ---- the library itself
    bool bLibraryPresent = true;
    void removeEntryPoint(const std::string& strName) { m_Removed.insert(strName); }
    bool isPresent(const std::string& strName) const;
    std::unique_ptr<LibraryLoader> loader();
    // Names the link looked up, in order.
    std::vector<std::string> resolvedNames;

    // ---- devices
    std::vector<FakeDevice> devices{1};
    FT_HANDLE handle(int nDevice) const;
    int deviceOf(FT_HANDLE hDevice) const;

    // ---- scripted statuses per entry point
    void failNext(const std::string& strCall, int nTimes, FT_STATUS nStatus = FT_IO_ERROR);
    void failAlways(const std::string& strCall, FT_STATUS nStatus = FT_IO_ERROR);

    // ---- the log
    Sleeper& sleeper() { return m_Sleeper; }
    std::vector<FakeEvent> events;
    void clearLog() { events.clear(); }
    std::vector<std::string> calls() const;
    int count(const std::string& strCall) const;
    std::vector<int> sleeps() const;
    // Concatenated FT_Write bytes sent to a device.
    std::vector<std::uint8_t> writtenBytes(int nDevice) const;

    // The program-data record as the caller handed it to FT_EE_Read, and
    // whether its four string buffers arrived zeroed.
    FT_PROGRAM_DATA ProgramDataIn{};
    bool bProgramStringsZeroed = false;

    // ---- used by the entry points
    static FakeD2xx& current();
    FT_STATUS enter(const char* pCall, FT_HANDLE hDevice, std::vector<std::uint32_t> args,
                    std::vector<std::uint8_t> bytes = {});
    FakeDevice* deviceFor(FT_HANDLE hDevice);

private:
    class LogSleeper final : public Sleeper {
    public:
        explicit LogSleeper(FakeD2xx& fake) : m_Fake(fake) {}
        void sleepMs(int nMs) override;

    private:
        FakeD2xx& m_Fake;
    };

    struct Script {
        int nTimes = 0;  // -1: always
        FT_STATUS nStatus = FT_OK;
    };

    std::set<std::string> m_Removed;
    std::map<std::string, Script> m_Scripts;
    LogSleeper m_Sleeper{*this};
};

}  // namespace slate::test
