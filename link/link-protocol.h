#pragma once
// Pure pieces of the camera-module protocol: the six-byte command packet, the
// command numbers, the firmware-version text, the sensor gain table and the
// bridge EEPROM checksum. No I/O here.

#include <array>
#include <cstdint>
#include <span>

#include <QString>

#include "platform-d2xx-types.h"

namespace slate {

// The link speaks D2XX status values: 0 is success.
using LinkStatus = FT_STATUS;
inline constexpr LinkStatus kLinkOk = FT_OK;
// What a wrapper returns, without calling anything, for an unbound entry point.
inline constexpr LinkStatus kLinkUnbound = 1;
// verifyEepromChecksum results besides kLinkOk.
inline constexpr LinkStatus kChecksumReadFailed = 11;
inline constexpr LinkStatus kChecksumRepaired = 13;
// The module's user area cannot hold the calibration block; nothing was
// read or written.
inline constexpr LinkStatus kUserAreaTooSmall = 20;
// A drain of the module's input took longer than its bound: a driver call
// hung or the module never fell quiet, and the module counts as lost.
inline constexpr LinkStatus kDrainOverran = 21;
// A read on the GUI thread's behalf did not come back within its bound; it
// ends when the handle is closed, and the module counts as lost.
inline constexpr LinkStatus kReadHung = 22;

// Command numbers (byte 1 of a packet).
inline constexpr std::uint8_t kCmdStream = 0x01;          // third parameter 1 starts, 0 stops
inline constexpr std::uint8_t kCmdFlush = 0x02;           // sent with 0xFF right after a stop
inline constexpr std::uint8_t kCmdWriteRegister = 0x03;   // 0, address, value
inline constexpr std::uint8_t kCmdOutputMode = 0x06;      // 0, 0, output mode
inline constexpr std::uint8_t kCmdFirmwareVersion = 0x09; // answered with two bytes
inline constexpr std::uint8_t kCmdThresholdColumn = 0x10; // 0, 0, column pair
inline constexpr std::uint8_t kCmdThresholdCells = 0x11;  // row, column 2c + 1, column 2c

// Sent as the third parameter of kCmdFlush.
inline constexpr std::uint8_t kFlushParameter = 0xFF;

// Fixed waits and bounds of the exchange.
inline constexpr int kPacketWaitMs = 10;  // after a packet, unless a step says otherwise
inline constexpr int kStopDrainWaitMs = 100;
// Past this a drain, or a read made for the GUI thread, is taken as hung, as
// the worker's reads are.
inline constexpr int kDrainBoundMs = 2000;
inline constexpr int kGuiReadBoundMs = 2000;

inline constexpr std::uint8_t kPacketStart = 0x24;  // '$'
inline constexpr std::uint8_t kPacketEnd = 0x26;    // '&'
inline constexpr int kPacketBytes = 6;

using CommandPacket = std::array<std::uint8_t, kPacketBytes>;

// Parameters are cut to their low 8 bits.
CommandPacket buildCommandPacket(int nCommand, int nFirst, int nSecond, int nThird);

// The module answers the version query with two bytes that read as decimal
// digits when printed in hexadecimal: 0x23 is 23, 0x1A is 1 (the digits up to
// the first letter), 0xAB is 0.
int firmwareVersionNumber(std::uint8_t nByte);
// "major.minor" from the two answer bytes.
QString firmwareVersionText(std::uint8_t nMajor, std::uint8_t nMinor);

// Values of sensor register 0x00 for the gain steps, index 0..79. Indices
// above the table use its last entry, negative ones give 0.
inline constexpr int kGainTableSize = 80;
std::uint8_t gainTableValue(int nIndex);

// FTDI's checksum over the bridge EEPROM: words 0..126, compared with 127.
inline constexpr int kBridgeEepromWords = 128;
std::uint16_t bridgeEepromChecksum(std::span<const std::uint16_t> words);

}  // namespace slate
