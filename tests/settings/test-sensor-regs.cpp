/*
 * Checks SensorRegImage, which keeps register values in memory and whose update calls change some
 * bits and return true only if the value moved. The updates run on one image, so each expectation
 * builds on the calls before it.
 */
#include <gtest/gtest.h>

#include "settings-sensor-regs.h"

using namespace slate;

TEST(SensorRegs, StartValuesAndUnknownAddress)
{
    const SensorRegImage regs;
    const std::pair<int, int> start[] = {{0x13, 0x8B}, {0x14, 0x40}, {0x3E, 0xE2}, {0x46, 0x00},
                                         {0x63, 0xF0}, {0x64, 0xBF}, {0xA6, 0x20}, {0xAC, 0xFF}};
    for (auto [addr, val] : start)
        EXPECT_EQ(regs.value(addr), val) << std::hex << addr;
    EXPECT_EQ(regs.value(0x00), 0);
}

TEST(SensorRegs, UpdatesReportChangeOnlyWhenTheValueMoves)
{
    SensorRegImage regs;
    // 0x8B to 0x88 clears bits 1 and 0; the second call finds them clear.
    EXPECT_TRUE(regs.update13());
    EXPECT_EQ(regs.value(0x13), 0x88);
    EXPECT_FALSE(regs.update13());

    EXPECT_FALSE(regs.update14());  // 0x40 already has bits 6..4 = 4
    EXPECT_TRUE(regs.update3E());
    EXPECT_FALSE(regs.update3E());

    EXPECT_TRUE(regs.update46(true));
    EXPECT_EQ(regs.value(0x46), 0x01);
    EXPECT_FALSE(regs.update46(true));

    // Bits 7 and 6 follow the flag: 0xF0, 0x30 and back.
    EXPECT_TRUE(regs.update63(false));
    EXPECT_EQ(regs.value(0x63), 0x30);
    EXPECT_TRUE(regs.update63(true));
    EXPECT_EQ(regs.value(0x63), 0xF0);

    EXPECT_FALSE(regs.update64(true));  // 0xBF: bit 2 and bits 1..0 already set
    EXPECT_TRUE(regs.update64(false));
    EXPECT_EQ(regs.value(0x64), 0xBB);

    EXPECT_FALSE(regs.updateA6(false));
    EXPECT_TRUE(regs.updateA6(true));
    EXPECT_EQ(regs.value(0xA6), 0x24);

    // The argument lands in the upper four bits and the lower four stay: 0xFF, 0x7F, 0x2F.
    EXPECT_TRUE(regs.updateAC(0x7));
    EXPECT_EQ(regs.value(0xAC), 0x7F);
    EXPECT_TRUE(regs.updateAC(0x2));
    EXPECT_EQ(regs.value(0xAC), 0x2F);
    EXPECT_FALSE(regs.updateAC(0x2));
}
