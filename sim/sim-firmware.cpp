/*
 * Turns the byte stream written to the module into packets and applies them to its state.
 * PacketParser::feed assembles packets across calls; Firmware::execute then updates registers,
 * output mode, stream switch and threshold map, and reports through FirmwareEffects what the
 * caller has to act on. The map upload takes two steps: a column-pair packet selects where the
 * row-cell packets after it write. Refused packets are counted and logged with a reason.
 */
#include "sim-firmware.h"

#include <algorithm>

namespace slate::sim {

namespace {

constexpr std::uint8_t kStartMark = 0x24;
constexpr std::uint8_t kEndMark = 0x26;
constexpr int kPacketBytes = 6;

constexpr std::uint8_t kCmdStream = 0x01;
constexpr std::uint8_t kCmdFlush = 0x02;
constexpr std::uint8_t kCmdRegister = 0x03;
constexpr std::uint8_t kCmdOutputMode = 0x06;
constexpr std::uint8_t kCmdVersion = 0x09;
constexpr std::uint8_t kCmdColumnPair = 0x10;
constexpr std::uint8_t kCmdRowCell = 0x11;
constexpr int kColumnPairs = kMapColumns / 2;

struct RegisterDefault {
    std::uint8_t nAddress;
    std::uint8_t nValue;
};

// The sensor's power-on values of the registers the program keeps an image
// of; everything else starts at zero.
constexpr RegisterDefault kPowerOnRegisters[] = {
    {0x13, 0x8B}, {0x14, 0x40}, {0x3E, 0xE2}, {0x46, 0x00},
    {0x63, 0xF0}, {0x64, 0xBF}, {0xA6, 0x20}, {0xAC, 0xFF},
};

}  // namespace

// Appends to packets without clearing it, and keeps an unfinished packet in m_held for the next
// call.
void PacketParser::feed(const std::uint8_t* pData, std::size_t nLength, std::vector<Packet>& packets)
{
    for (std::size_t i = 0; i < nLength; ++i) {
        const std::uint8_t nByte = pData[i];
        if (m_nHeld == 0) {
            if (nByte == kStartMark)
                m_held[m_nHeld++] = nByte;
            else
                ++m_nSkipped;
            continue;
        }
        m_held[m_nHeld++] = nByte;
        if (m_nHeld < kPacketBytes)
            continue;
        if (m_held[5] == kEndMark) {
            packets.push_back({m_held[1], m_held[2], m_held[3], m_held[4]});
            m_nHeld = 0;
            continue;
        }
        // Bad end mark: drop the start mark and rescan what we held.
        int nNext = 1;
        // The search starts at 1 because the mark at 0 has just failed. For 24 01 24 03 00 13
        // (hex) it stops at 2: two bytes are skipped, four move to the front, and two more
        // complete the next try. With no other mark all six are dropped.
        while (nNext < kPacketBytes && m_held[nNext] != kStartMark)
            ++nNext;
        m_nSkipped += static_cast<std::uint64_t>(nNext);
        std::copy(m_held + nNext, m_held + kPacketBytes, m_held);
        m_nHeld = kPacketBytes - nNext;
    }
}

Firmware::Firmware(std::uint8_t nVersionMajor, std::uint8_t nVersionMinor)
    : m_nVersionMajor(nVersionMajor), m_nVersionMinor(nVersionMinor)
{
    powerOn();
}

// Clears the logs and the dropped-writes count, but the packet and ignored counts run on.
void Firmware::powerOn()
{
    m_registers.fill(0);
    for (const RegisterDefault& reg : kPowerOnRegisters)
        m_registers[reg.nAddress] = reg.nValue;
    m_writeLog.clear();
    m_rejects.clear();
    m_nWritesDropped = 0;
    m_bStreaming = false;
    m_eOutputMode = OutputMode::Spot0;
    m_map.fill(kBlockDisabled);
    // Raised rather than reset, so a reader that remembers an earlier version notices the cleared
    // map.
    ++m_nMapVersion;
    m_nColumnPair = -1;
}

void Firmware::execute(const Packet& packet, FirmwareEffects& effects)
{
    // Counted before any check, so refused packets are included.
    ++m_nPackets;
    switch (packet.nCommand) {
    case kCmdStream:
        if (packet.nP3 == 1) {
            // Only a real change is reported; a repeated start sets nothing. Effects are set or
            // added to but not cleared here, so one record can gather several packets.
            if (!m_bStreaming)
                effects.bStreamStarted = true;
            m_bStreaming = true;
        } else {
            if (m_bStreaming)
                effects.bStreamStopped = true;
            m_bStreaming = false;
        }
        return;
    case kCmdFlush:
        effects.bFlush = true;
        return;
    case kCmdRegister:
        // The sensor bus takes writes to device 0 only.
        if (packet.nP1 != 0) {
            reject(packet, "register packet with first parameter not 0");
            return;
        }
        m_registers[packet.nP2] = packet.nP3;
        if (m_writeLog.size() >= kWriteLogLimit) {
            // Dropping a tenth at once, 10000 entries, means the costly shift of the vector
            // happens once per 10000 writes instead of at each one.
            const std::size_t nDrop = kWriteLogLimit / 10;
            m_writeLog.erase(m_writeLog.begin(), m_writeLog.begin() + static_cast<std::ptrdiff_t>(nDrop));
            m_nWritesDropped += nDrop;
        }
        m_writeLog.push_back({packet.nP2, packet.nP3});
        return;
    case kCmdOutputMode:
        if (packet.nP3 == 0 || packet.nP3 == 1 || packet.nP3 == 4)
            m_eOutputMode = static_cast<OutputMode>(packet.nP3);
        else
            reject(packet, "unknown output mode");
        return;
    case kCmdVersion:
        ++effects.nVersionRequests;
        return;
    case kCmdColumnPair:
        // A bad pair also cancels the earlier selection, so the row cells that follow are refused
        // instead of landing in the old columns.
        m_nColumnPair = packet.nP3 < kColumnPairs ? packet.nP3 : -1;
        if (m_nColumnPair < 0)
            reject(packet, "column pair out of range");
        return;
    case kCmdRowCell:
        if (m_nColumnPair < 0 || packet.nP1 >= kMapRows) {
            reject(packet, m_nColumnPair < 0 ? "row cell without a column pair" : "row out of range");
            return;
        }
        // The second parameter goes to the odd column and the third to the even one: with pair 3
        // and row 2, nP2 lands in column 7 and nP3 in column 6.
        m_map[packet.nP1 * kMapColumns + 2 * m_nColumnPair + 1] = packet.nP2;
        m_map[packet.nP1 * kMapColumns + 2 * m_nColumnPair] = packet.nP3;
        ++m_nMapVersion;
        return;
    default:
        reject(packet, "unknown command");
        return;
    }
}

void Firmware::reject(const Packet& packet, const char* pReason)
{
    ++m_nIgnored;
    if (m_rejects.size() >= kWriteLogLimit)
        m_rejects.erase(m_rejects.begin(), m_rejects.begin() + static_cast<std::ptrdiff_t>(kWriteLogLimit / 10));
    // Only the pointer is kept, so the reason must outlive the log, as the string literals passed
    // here do.
    m_rejects.push_back({packet, pReason});
}

}  // namespace slate::sim
