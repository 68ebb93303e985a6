/*
 * Stateless conversions whose results depend on their arguments alone, so they can be called in
 * any order.
 */
#include "link-protocol.h"

#include <algorithm>

namespace slate {

CommandPacket buildCommandPacket(int nCommand, int nFirst, int nSecond, int nThird)
{
    const auto byte = [](int n) { return static_cast<std::uint8_t>(n & 0xFF); };
    return {kPacketStart, byte(nCommand), byte(nFirst), byte(nSecond), byte(nThird), kPacketEnd};
}

int firmwareVersionNumber(std::uint8_t nByte)
{
    // The high nibble goes first: 0x47 gives 4, then 4 * 10 + 7 = 47.
    int nValue = 0;
    for (int nShift = 4; nShift >= 0; nShift -= 4) {
        const int nDigit = (nByte >> nShift) & 0x0F;
        // "%x" drops a leading zero nibble; a zero digit adds nothing either way.
        if (nDigit > 9)
            break;
        nValue = nValue * 10 + nDigit;
    }
    return nValue;
}

QString firmwareVersionText(std::uint8_t nMajor, std::uint8_t nMinor)
{
    return QStringLiteral("%1.%2").arg(firmwareVersionNumber(nMajor)).arg(firmwareVersionNumber(nMinor));
}

std::uint8_t gainTableValue(int nIndex)
{
    if (nIndex < 0)
        return 0x00;
    // Each band of 16 steps sets one more high bit, and the low nibble counts within it: index 35
    // is band 2, so 0x30 | 3 = 0x33.
    static constexpr std::uint8_t kBands[] = {0x00, 0x10, 0x30, 0x70, 0xF0};
    const int nClamped = std::min(nIndex, kGainTableSize - 1);
    return static_cast<std::uint8_t>(kBands[nClamped / 16] | (nClamped % 16));
}

std::uint16_t bridgeEepromChecksum(std::span<const std::uint16_t> words)
{
    std::uint16_t nSum = 0xAAAA;
    // The last word holds the stored sum and stays out; a shorter span is summed as far as it
    // goes.
    const std::size_t nCount = std::min<std::size_t>(words.size(), kBridgeEepromWords - 1);
    for (std::size_t i = 0; i < nCount; ++i) {
        const std::uint16_t nMixed = nSum ^ words[i];
        // Rotates left by one bit: 0xAAAA becomes 0x5555.
        nSum = static_cast<std::uint16_t>((nMixed << 1) | (nMixed >> 15));
    }
    return nSum;
}

}  // namespace slate
