/*
 * Builds, loads and reads the EEPROM image as 16-bit words with a byte view on top. makeDefault
 * places the descriptors one after another and finishes with the checksum; the text readers and
 * the user area both go through descriptorBounds, so a damaged pointer word counts as an absent
 * descriptor. The start of the user area is not stored but derived from the pointer words on each
 * call, so changing those words moves it. Loading and single-word writes leave the checksum alone,
 * so an image with a wrong one can be kept.
 */
#include "sim-eeprom.h"

#include <algorithm>
#include <cstring>

namespace slate::sim {

namespace {

constexpr int kDescriptorAreaStart = 26;
constexpr int kFirstPointerWord = 7;
constexpr int kLastPointerWord = 10;
constexpr std::uint8_t kStringDescriptorType = 0x03;
constexpr std::uint16_t kChipConfigFifo = 0x0001;   // 245 FIFO
constexpr std::uint16_t kRelease = 0x0900;
constexpr std::uint16_t kPowerBusPowered90mA = 0x2D80;
constexpr std::uint16_t kOptionSerialEnabled = 0x0008;
constexpr std::uint16_t kChecksumSeed = 0xAAAA;
constexpr std::uint16_t kChecksumSpoiler = 0x5A5A;
constexpr std::size_t kManufacturerBytes = 32;
constexpr std::size_t kManufacturerIdBytes = 16;
constexpr std::size_t kDescriptionBytes = 64;
constexpr std::size_t kSerialBytes = 16;
constexpr FT_WORD kMaxPowerMa = 90;

// Cuts the text to fit and terminates it: a 20-character serial in a 16-byte buffer keeps 15
// characters. nCapacity must be at least 1, because the subtraction would wrap at 0.
void copyText(const std::string& str, char* pOut, std::size_t nCapacity)
{
    if (!pOut)
        return;
    const std::size_t n = std::min(str.size(), nCapacity - 1);
    std::memcpy(pOut, str.data(), n);
    pOut[n] = '\0';
}

}  // namespace

BridgeEeprom BridgeEeprom::makeDefault(const ModuleScenario& scenario, const std::string& strSerial)
{
    BridgeEeprom eeprom;
    eeprom.m_words[0] = kChipConfigFifo;
    eeprom.m_words[1] = scenario.nVendorId;
    eeprom.m_words[2] = scenario.nProductId;
    eeprom.m_words[3] = kRelease;
    eeprom.m_words[4] = kPowerBusPowered90mA;
    eeprom.m_words[5] = kOptionSerialEnabled;
    // The order must match words 7 to 10, since the accessors read each text by its fixed pointer
    // word.
    const std::string* const texts[] = {&scenario.strManufacturer, &scenario.strDescription, &strSerial,
                                        &scenario.strManufacturerId};
    int nOffset = kDescriptorAreaStart;
    for (int i = 0; i < 4; ++i) {
        const std::string& str = *texts[i];
        // Two header bytes plus two per character, so "ABC" takes 8 bytes.
        const int nLength = 2 + 2 * static_cast<int>(str.size());
        // The first text that does not fit also ends the placing of those after it. The limit of
        // 254 bytes keeps every length within the pointer's high byte.
        if (nOffset + nLength > kChecksumWordIndex * 2)
            break;  // no room: the descriptor stays absent
        // An 8-byte descriptor at offset 26 gives 0x081A.
        eeprom.m_words[static_cast<std::size_t>(kFirstPointerWord + i)] =
            static_cast<std::uint16_t>(nOffset | (nLength << 8));
        eeprom.setByte(nOffset, static_cast<std::uint8_t>(nLength));
        eeprom.setByte(nOffset + 1, kStringDescriptorType);
        for (std::size_t c = 0; c < str.size(); ++c) {
            eeprom.setByte(nOffset + 2 + 2 * static_cast<int>(c), static_cast<std::uint8_t>(str[c]));
            // Characters are stored as 16-bit units with a zero high byte. A string byte of 0x80
            // or more is stored too, but descriptorText reads it back as '?'.
            eeprom.setByte(nOffset + 3 + 2 * static_cast<int>(c), 0);
        }
        nOffset += nLength;
    }
    // Must come last, as the sum covers every word before it.
    eeprom.updateChecksum();
    return eeprom;
}

bool BridgeEeprom::loadBytes(const std::string& strBytes)
{
    if (strBytes.size() != static_cast<std::size_t>(kEepromBytes))
        return false;
    for (int i = 0; i < kEepromWords; ++i) {
        // The unsigned casts stop a char of 0x80 or more from being sign-extended over the other
        // half of the word.
        const auto nLow = static_cast<std::uint8_t>(strBytes[static_cast<std::size_t>(2 * i)]);
        const auto nHigh = static_cast<std::uint8_t>(strBytes[static_cast<std::size_t>(2 * i + 1)]);
        m_words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(nLow | (nHigh << 8));
    }
    return true;
}

std::string BridgeEeprom::toBytes() const
{
    std::string str(static_cast<std::size_t>(kEepromBytes), '\0');
    for (int i = 0; i < kEepromBytes; ++i)
        str[static_cast<std::size_t>(i)] = static_cast<char>(byteAt(i));
    return str;
}

// Mixes in each word by XOR, then rotates the sum left by one bit, so the order of the words
// matters. With a first word of 0x0001 the seed 0xAAAA becomes 0xAAAB and then 0x5557.
std::uint16_t BridgeEeprom::computeChecksum() const
{
    std::uint16_t nSum = kChecksumSeed;
    for (int i = 0; i < kChecksumWordIndex; ++i) {
        nSum = static_cast<std::uint16_t>(nSum ^ m_words[static_cast<std::size_t>(i)]);
        nSum = static_cast<std::uint16_t>((nSum << 1) | (nSum >> 15));
    }
    return nSum;
}

// XOR with a nonzero constant differs from the right sum for any image. It starts from the
// computed sum, not the stored one, so a second call does not undo the first.
void BridgeEeprom::corruptChecksum()
{
    m_words[kChecksumWordIndex] = static_cast<std::uint16_t>(computeChecksum() ^ kChecksumSpoiler);
}

std::uint8_t BridgeEeprom::byteAt(int nOffset) const
{
    const std::uint16_t nWord = m_words[static_cast<std::size_t>(nOffset / 2)];
    return static_cast<std::uint8_t>(nOffset % 2 == 0 ? nWord & 0xFF : nWord >> 8);
}

void BridgeEeprom::setByte(int nOffset, std::uint8_t nValue)
{
    std::uint16_t& nWord = m_words[static_cast<std::size_t>(nOffset / 2)];
    nWord = nOffset % 2 == 0 ? static_cast<std::uint16_t>((nWord & 0xFF00) | nValue)
                             : static_cast<std::uint16_t>((nWord & 0x00FF) | (nValue << 8));
}

// Both outputs are set even when the result is false, so callers must test it first. 0x081A gives
// offset 26 and length 8; a zero word fails on its length.
bool BridgeEeprom::descriptorBounds(int nPointerWord, int& nOffset, int& nLength) const
{
    const std::uint16_t nPointer = m_words[static_cast<std::size_t>(nPointerWord)];
    nOffset = nPointer & 0xFF;
    nLength = nPointer >> 8;
    return nLength >= 2 && nOffset >= kDescriptorAreaStart && nOffset + nLength <= kChecksumWordIndex * 2;
}

std::string BridgeEeprom::descriptorText(int nPointerWord) const
{
    int nOffset = 0;
    int nLength = 0;
    if (!descriptorBounds(nPointerWord, nOffset, nLength))
        return {};
    std::string str;
    // Skips the two header bytes; with an odd length the last lone byte is not read.
    for (int i = nOffset + 2; i + 1 < nOffset + nLength; i += 2) {
        const std::uint8_t c = byteAt(i);
        if (c == 0)
            break;
        str.push_back(byteAt(i + 1) == 0 && c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return str;
}

// Takes the furthest end among the valid descriptors, so their order in memory does not matter.
int BridgeEeprom::userAreaOffset() const
{
    int nEnd = kDescriptorAreaStart;
    for (int w = kFirstPointerWord; w <= kLastPointerWord; ++w) {
        int nOffset = 0;
        int nLength = 0;
        if (descriptorBounds(w, nOffset, nLength))
            nEnd = std::max(nEnd, nOffset + nLength);
    }
    // Rounds up to an even byte: 33 becomes 34, and 34 stays. The end is at most 254, so the user
    // area's size cannot go negative.
    return (nEnd + 1) & ~1;
}

bool BridgeEeprom::writeUserArea(const std::uint8_t* pData, int nLength)
{
    // Checked before the first byte is stored, so a refused write leaves the image unchanged.
    if (nLength < 0 || nLength > userAreaSize())
        return false;
    const int nStart = userAreaOffset();
    for (int i = 0; i < nLength; ++i)
        setByte(nStart + i, pData[i]);
    updateChecksum();
    return true;
}

bool BridgeEeprom::readUserArea(std::uint8_t* pData, int nLength) const
{
    if (nLength < 0 || nLength > userAreaSize())
        return false;
    const int nStart = userAreaOffset();
    for (int i = 0; i < nLength; ++i)
        pData[i] = byteAt(nStart + i);
    return true;
}

void BridgeEeprom::fillProgramData(FT_PROGRAM_DATA& data) const
{
    data.VendorId = vendorId();
    data.ProductId = productId();
    copyText(manufacturer(), data.Manufacturer, kManufacturerBytes);
    copyText(manufacturerId(), data.ManufacturerId, kManufacturerIdBytes);
    copyText(description(), data.Description, kDescriptionBytes);
    copyText(serial(), data.SerialNumber, kSerialBytes);
    // From here on the values are fixed, not decoded from the image, so a change to the power or
    // option words does not show in them.
    data.MaxPower = kMaxPowerMa;
    data.PnP = 1;
    data.SelfPowered = 0;
    data.RemoteWakeup = 0;
    data.SerNumEnableH = 1;
    data.IsFifoH = 1;
    data.PowerSaveEnableH = 0;
}

}  // namespace slate::sim
