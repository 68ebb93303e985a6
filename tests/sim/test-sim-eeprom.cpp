// The bridge EEPROM image: checksum, strings, user area and its bounds.

#include <gtest/gtest.h>

#include "sim-eeprom.h"
#include "test-sim-helpers.h"
#include "test-sim-program-data.h"

namespace slate::sim {
namespace {

// FTDI's checksum, written out independently of the image class.
std::uint16_t referenceChecksum(const BridgeEeprom& eeprom)
{
    // Starts from 0xAAAA, and for each word applies exclusive or and then rotates left by one bit.
    // A first word of 0 turns 0xAAAA into 0x5555.
    std::uint16_t n = 0xAAAA;
    // Word 127 is left out because it holds the checksum itself.
    for (int i = 0; i < 127; ++i) {
        n ^= eeprom.word(i);
        // The shift is done in int, so the cast cuts the bit that leaves at the top, and n >> 15
        // brings it back in at the bottom.
        n = static_cast<std::uint16_t>((n << 1) | (n >> 15));
    }
    return n;
}

TEST(SimEeprom, FactoryImageDescribesTheBridge)
{
    const BridgeEeprom eeprom = BridgeEeprom::makeDefault(ModuleScenario{}, "SWVP0001");
    EXPECT_EQ(eeprom.vendorId(), 0x0403);
    EXPECT_EQ(eeprom.productId(), 0x6014);
    EXPECT_EQ(eeprom.serial(), "SWVP0001");
    EXPECT_EQ(eeprom.description(), "Slatework IR Camera");
    EXPECT_EQ(eeprom.manufacturer(), "Slatework");
    EXPECT_TRUE(eeprom.isChecksumValid());
    EXPECT_EQ(eeprom.word(127), referenceChecksum(eeprom));
    EXPECT_EQ(eeprom.userAreaSize(), 144);  // the size the README gives
}

TEST(SimEeprom, UserAreaWritesKeepTheChecksumAndTheRest)
{
    BridgeEeprom eeprom = BridgeEeprom::makeDefault(ModuleScenario{}, "SWVP0001");
    std::vector<std::uint8_t> block(100);
    for (int i = 0; i < 100; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 1);
    ASSERT_TRUE(eeprom.writeUserArea(block.data(), 100));
    const std::uint8_t flags[10] = {2, 1, 0, 16, 3, 0, 1, 0, 0, 0};
    // The second write is shorter on purpose: it may replace bytes 0 to 9 only, and bytes 10 to 99
    // must still hold the first block.
    ASSERT_TRUE(eeprom.writeUserArea(flags, 10));
    EXPECT_TRUE(eeprom.isChecksumValid());
    std::vector<std::uint8_t> back(100);
    ASSERT_TRUE(eeprom.readUserArea(back.data(), 100));
    EXPECT_TRUE(std::equal(flags, flags + 10, back.begin()));
    EXPECT_TRUE(std::equal(block.begin() + 10, block.end(), back.begin() + 10));
    EXPECT_EQ(eeprom.serial(), "SWVP0001");  // the strings are untouched
}

// A description of 63 and a manufacturer of 31 characters push the user area below 100 bytes. One
// byte too many is refused, and filling the area to its last byte must not run into the strings.
TEST(SimEeprom, UserAreaBoundsFollowTheStrings)
{
    ModuleScenario longNames;
    longNames.strDescription = std::string(63, 'D');
    longNames.strManufacturer = std::string(31, 'M');
    BridgeEeprom eeprom = BridgeEeprom::makeDefault(longNames, "SWVP0001");
    const int nSize = eeprom.userAreaSize();
    EXPECT_LT(nSize, 100);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(nSize) + 1, 0xEE);
    EXPECT_FALSE(eeprom.writeUserArea(data.data(), nSize + 1));
    EXPECT_TRUE(eeprom.writeUserArea(data.data(), nSize));
    EXPECT_EQ(eeprom.description(), longNames.strDescription);
}

// The bridge answers the size for its own strings, as FTDI's chip does.
TEST(SimEeprom, UserAreaSizeAnsweredByTheBridgeFollowsItsStrings)
{
    // Asks through the D2XX call and compares with the image's own figure, so the two cannot drift
    // apart.
    auto answered = [](const std::string& strDescription) {
        Scenario scenario = test::quietScenario();
        scenario.modules[0].strDescription = strDescription;
        test::SimRig rig(scenario);
        FT_HANDLE handle = rig.open();
        FT_DWORD nSize = 0;
        EXPECT_EQ(rig.d2xx().eeUaSize(handle, &nSize), FT_OK);
        EXPECT_EQ(static_cast<int>(nSize), rig.module().eeprom().userAreaSize());
        return nSize;
    };
    EXPECT_EQ(answered("Slatework IR Camera"), 144u);
    // The usual description has 19 characters. Forty are 21 more at two bytes each, which leaves
    // 144 - 42 = 102 bytes.
    EXPECT_EQ(answered(std::string(40, 'D')), 144u - 2 * (40 - 19));
}

TEST(SimEeprom, CorruptAndRepairChecksum)
{
    BridgeEeprom eeprom = BridgeEeprom::makeDefault(ModuleScenario{}, "X");
    eeprom.corruptChecksum();
    EXPECT_FALSE(eeprom.isChecksumValid());
    // Stores the independently computed value, so the image's own check has to agree with it.
    eeprom.setWord(127, referenceChecksum(eeprom));
    EXPECT_TRUE(eeprom.isChecksumValid());
}

TEST(SimEeprom, BytesRoundTripAndForeignDataIsRefused)
{
    BridgeEeprom eeprom = BridgeEeprom::makeDefault(ModuleScenario{}, "SWVP0009");
    BridgeEeprom copy = BridgeEeprom::makeDefault(ModuleScenario{}, "OTHER");
    ASSERT_TRUE(copy.loadBytes(eeprom.toBytes()));
    EXPECT_EQ(copy.serial(), "SWVP0009");
    // Data of the wrong length is refused, and the image keeps what it held before.
    EXPECT_FALSE(copy.loadBytes("short"));
    EXPECT_EQ(copy.serial(), "SWVP0009");

    // Garbage words: pointers out of bounds give empty strings, never a crash.
    BridgeEeprom wild = eeprom;
    // These words now point far outside the image. The serial must read as empty, and the user
    // area offset still has to come out as a usable value, 26.
    for (int i = 7; i <= 10; ++i)
        wild.setWord(i, 0xFFFF);
    EXPECT_EQ(wild.serial(), "");
    EXPECT_EQ(wild.userAreaOffset(), 26);
}

// The image writes the strings through pointers in FT_PROGRAM_DATA, so the test's record supplies
// the memory behind them and is read back directly.
TEST(SimEeprom, ProgramDataFillsTheCallersBuffers)
{
    const BridgeEeprom eeprom = BridgeEeprom::makeDefault(ModuleScenario{}, "SWVP0001");
    test::ProgramDataRecord record;
    FT_PROGRAM_DATA& data = record.data;
    eeprom.fillProgramData(data);
    EXPECT_EQ(data.VendorId, 0x0403);
    EXPECT_EQ(data.ProductId, 0x6014);
    EXPECT_STREQ(record.serial, "SWVP0001");
    EXPECT_STREQ(record.manufacturerId, "SW");
    EXPECT_EQ(data.IsFifoH, 1);
}

}  // namespace
}  // namespace slate::sim
