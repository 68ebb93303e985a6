#pragma once
// The bridge's 128-word EEPROM: configuration words, USB string descriptors,
// the user area behind them, and FTDI's checksum in the last word.
//
// Our layout (bytes): 0-1 chip configuration, 2-3 vendor id, 4-5 product id,
// 6-7 release, 8-9 power, 10-11 options; words 7, 8, 9, 10 point at the
// manufacturer, description, serial and manufacturer-id descriptors (low
// byte offset, high byte length); descriptors from byte 26 on; the user area
// from the first even byte after the last descriptor up to byte 253; the
// checksum in bytes 254-255. Words are little-endian in the state file.

#include <array>
#include <cstdint>
#include <string>

#include "platform-d2xx-types.h"
#include "sim-scenario.h"

namespace slate::sim {

constexpr int kEepromWords = 128;
constexpr int kEepromBytes = kEepromWords * 2;
constexpr int kChecksumWordIndex = kEepromWords - 1;

class BridgeEeprom {
public:
    static BridgeEeprom makeDefault(const ModuleScenario& scenario, const std::string& strSerial);
    // False for data of the wrong size; the image is then left as it was.
    bool loadBytes(const std::string& strBytes);
    std::string toBytes() const;

    std::uint16_t word(int nIndex) const { return m_words[static_cast<std::size_t>(nIndex)]; }
    void setWord(int nIndex, std::uint16_t nValue) { m_words[static_cast<std::size_t>(nIndex)] = nValue; }

    std::uint16_t computeChecksum() const;
    bool isChecksumValid() const { return computeChecksum() == m_words[kChecksumWordIndex]; }
    void updateChecksum() { m_words[kChecksumWordIndex] = computeChecksum(); }
    void corruptChecksum();

    int userAreaOffset() const;
    int userAreaSize() const { return kChecksumWordIndex * 2 - userAreaOffset(); }
    // Writes keep the checksum valid, as the vendor library does.
    bool writeUserArea(const std::uint8_t* pData, int nLength);
    bool readUserArea(std::uint8_t* pData, int nLength) const;

    std::uint16_t vendorId() const { return m_words[1]; }
    std::uint16_t productId() const { return m_words[2]; }
    std::string manufacturer() const { return descriptorText(7); }
    std::string description() const { return descriptorText(8); }
    std::string serial() const { return descriptorText(9); }
    std::string manufacturerId() const { return descriptorText(10); }

    // Fills the program-data record as FT_EE_Read does; the caller has
    // checked the signatures. String pointers that are null are skipped.
    void fillProgramData(FT_PROGRAM_DATA& data) const;

private:
    std::uint8_t byteAt(int nOffset) const;
    void setByte(int nOffset, std::uint8_t nValue);
    // Descriptor named by word nPointerWord, validated; false when absent or
    // out of bounds.
    bool descriptorBounds(int nPointerWord, int& nOffset, int& nLength) const;
    std::string descriptorText(int nPointerWord) const;

    std::array<std::uint16_t, kEepromWords> m_words{};
};

}  // namespace slate::sim
