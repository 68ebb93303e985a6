/*
 * Checks the helpers of the link protocol against fixed answers: packet framing, version text, the
 * gain table and the EEPROM checksum. No device or fake is involved and no state is shared, so the
 * tests can run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link-protocol.h"

using namespace slate;

TEST(CommandPacket, FramesTheCommandAndCutsParametersToEightBits)
{
    EXPECT_EQ(buildCommandPacket(0x03, 0, 0x13, 0x88),
              (CommandPacket{0x24, 0x03, 0x00, 0x13, 0x88, 0x26}));
    // Cutting keeps the low byte: 0x103 becomes 0x03, -1 becomes 0xFF and 256 becomes 0x00.
    EXPECT_EQ(buildCommandPacket(0x103, 0x1FF, -1, 256),
              (CommandPacket{0x24, 0x03, 0xFF, 0xFF, 0x00, 0x26}));
}

TEST(FirmwareVersion, BytesReadAsTheirHexDigits)
{
    struct Row {
        std::uint8_t nMajor, nMinor;
        const char* pText;
    };
    const Row rows[] = {
        {0x02, 0x05, "2.5"},
        {0x01, 0x23, "1.23"},
        {0x01, 0x17, "1.17"},
        {0x1A, 0x00, "1.0"},   // digits up to the first letter
        {0xA5, 0x0B, "0.0"},   // no leading digit at all
        {0x99, 0x10, "99.10"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(firmwareVersionText(row.nMajor, row.nMinor).toStdString(), row.pText)
            << std::hex << int(row.nMajor) << ' ' << int(row.nMinor);
}

TEST(GainTable, BandsOfSixteenAndClampedEnds)
{
    // Index 55 lies in the band 48..63, which starts at 0x70, so it gives 0x70 + 7 = 0x77.
    const std::pair<int, int> rows[] = {
        {0, 0x00},  {15, 0x0F}, {16, 0x10}, {31, 0x1F}, {32, 0x30}, {47, 0x3F}, {48, 0x70},
        {55, 0x77}, {63, 0x7F}, {64, 0xF0}, {79, 0xFF}, {80, 0xFF}, {100, 0xFF}, {-1, 0x00},
    };
    for (auto [nIndex, nValue] : rows)
        EXPECT_EQ(gainTableValue(nIndex), nValue) << "index " << nIndex;
}

TEST(BridgeChecksum, KnownAnswers)
{
    std::vector<std::uint16_t> words(kBridgeEepromWords, 0);
    // Even an all-zero block has a nonzero checksum.
    EXPECT_EQ(bridgeEepromChecksum(words), 0x5555);
    words[0] = 0x0403;
    words[1] = 0x6014;
    words[2] = 0x0900;
    words[3] = 0xA0C5;
    EXPECT_EQ(bridgeEepromChecksum(words), 0x947D);
    // Word 127 holds the checksum itself and takes no part in it.
    words[127] = 0xBEEF;
    EXPECT_EQ(bridgeEepromChecksum(words), 0x947D);
}
