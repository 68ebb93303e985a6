#pragma once
// The module's firmware as far as the wire shows it: six-byte command
// packets ('$', command, three parameters, '&') parsed from the write stream,
// the sensor register file and its write log, the output mode, the stream
// switch, the firmware version answer and the threshold map upload.

#include <cstdint>
#include <vector>

#include "sim-sensor.h"
#include "sim-stream.h"

namespace slate::sim {

struct Packet {
    std::uint8_t nCommand = 0;
    std::uint8_t nP1 = 0;
    std::uint8_t nP2 = 0;
    std::uint8_t nP3 = 0;
};

// Parameters may themselves be '$' or '&', so a packet is always six bytes
// and only its end mark decides; after a bad end mark the parser resumes at
// the next '$' inside the bytes it held. Packets split across writes join.
class PacketParser {
public:
    void feed(const std::uint8_t* pData, std::size_t nLength, std::vector<Packet>& packets);
    void reset() { m_nHeld = 0; }
    std::uint64_t skippedBytes() const { return m_nSkipped; }

private:
    std::uint8_t m_held[6] = {};
    int m_nHeld = 0;
    std::uint64_t m_nSkipped = 0;
};

enum class OutputMode : std::uint8_t { Spot0 = 0, Image = 1, Spot4 = 4 };

struct RegisterWrite {
    std::uint8_t nAddress = 0;
    std::uint8_t nValue = 0;
};

// A packet a real module would refuse, and why.
struct RejectedPacket {
    Packet packet;
    const char* pReason = "";
};

struct FirmwareEffects {
    bool bStreamStarted = false;
    bool bStreamStopped = false;
    bool bFlush = false;              // command 0x02: drop what is not yet sent
    int nVersionRequests = 0;         // command 0x09: two bytes to answer each
};

class Firmware {
public:
    static constexpr std::size_t kWriteLogLimit = 100000;

    Firmware(std::uint8_t nVersionMajor, std::uint8_t nVersionMinor);

    // Power-on state: registers at their defaults, stream off, output mode 0,
    // every block of the threshold map disabled.
    void powerOn();
    void execute(const Packet& packet, FirmwareEffects& effects);

    bool isStreaming() const { return m_bStreaming; }
    OutputMode outputMode() const { return m_eOutputMode; }
    bool isImageOutput() const { return m_eOutputMode == OutputMode::Image; }
    const RegisterFile& registers() const { return m_registers; }
    // Every register write since power-on, oldest first; past the limit the
    // oldest entries go (writesDropped counts them).
    const std::vector<RegisterWrite>& writeLog() const { return m_writeLog; }
    std::uint64_t writesDropped() const { return m_nWritesDropped; }
    const ThresholdMap& thresholdMap() const { return m_map; }
    // Changes with every cell written, so encoders know when to refresh.
    std::uint64_t mapVersion() const { return m_nMapVersion; }
    std::uint8_t versionMajor() const { return m_nVersionMajor; }
    std::uint8_t versionMinor() const { return m_nVersionMinor; }
    std::uint64_t packetCount() const { return m_nPackets; }
    std::uint64_t ignoredPackets() const { return m_nIgnored; }
    // Packets refused since power-on (a register packet whose first
    // parameter is not 0, an unknown command, a parameter out of range),
    // oldest first, bounded like the write log.
    const std::vector<RejectedPacket>& rejectLog() const { return m_rejects; }

private:
    std::uint8_t m_nVersionMajor;
    std::uint8_t m_nVersionMinor;
    RegisterFile m_registers{};
    std::vector<RegisterWrite> m_writeLog;
    std::uint64_t m_nWritesDropped = 0;
    bool m_bStreaming = false;
    OutputMode m_eOutputMode = OutputMode::Spot0;
    ThresholdMap m_map{};
    int m_nColumnPair = -1;
    std::uint64_t m_nMapVersion = 0;
    std::uint64_t m_nPackets = 0;
    std::uint64_t m_nIgnored = 0;
    std::vector<RejectedPacket> m_rejects;

    void reject(const Packet& packet, const char* pReason);
};

}  // namespace slate::sim
