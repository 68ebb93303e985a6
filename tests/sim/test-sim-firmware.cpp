// The module firmware: packet parsing from the write stream, the commands,
// and the stream encoders.

#include <gtest/gtest.h>

#include "sim-firmware.h"
#include "sim-stream.h"

namespace slate::sim {
namespace {

// Feeds everything in one call. The parser belongs to the caller, so its skipped byte count can
// still be read afterwards.
std::vector<Packet> parseAll(PacketParser& parser, const std::vector<std::uint8_t>& bytes)
{
    std::vector<Packet> packets;
    parser.feed(bytes.data(), bytes.size(), packets);
    return packets;
}

TEST(SimPacketParser, JoinsPacketsSplitAcrossWrites)
{
    // A packet is six bytes: 0x24, the command, three parameters, 0x26. The first write ends after
    // the first parameter, so the parser has to keep three bytes until the next feed.
    PacketParser parser;
    std::vector<Packet> packets;
    const std::uint8_t first[] = {0x24, 0x03, 0x00};
    const std::uint8_t second[] = {0x13, 0x88, 0x26, 0x24, 0x09};
    parser.feed(first, sizeof first, packets);
    EXPECT_TRUE(packets.empty());
    parser.feed(second, sizeof second, packets);
    // The trailing 0x24 0x09 begins another packet and stays pending; it must not come out half
    // filled.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].nCommand, 0x03);
    EXPECT_EQ(packets[0].nP2, 0x13);
    EXPECT_EQ(packets[0].nP3, 0x88);
}

TEST(SimPacketParser, SkipsBadBytesUntilTheNextStartMark)
{
    PacketParser parser;
    // Noise, then a packet whose end mark is wrong but which holds the start
    // of a good one, then parameters that are themselves '$' and '&'.
    const auto packets = parseAll(parser, {0x00, 0x26, 0x41, 0x24, 0x03, 0x24, 0x01, 0x00, 0x00, 0x01, 0x26,
                                           0x24, 0x03, 0x24, 0x26, 0x24, 0x26});
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].nCommand, 0x01);
    EXPECT_EQ(packets[0].nP3, 0x01);
    EXPECT_EQ(packets[1].nCommand, 0x03);
    EXPECT_EQ(packets[1].nP1, 0x24);
    EXPECT_EQ(packets[1].nP2, 0x26);
    EXPECT_EQ(packets[1].nP3, 0x24);
    // The three noise bytes count first. The packet from the first 0x24 has 0x00 where 0x26
    // belongs, so only its start mark is dropped and the search goes on: 0x03 is skipped too, and
    // the next 0x24 begins the good packet. That makes 3 + 2 = 5. Dropping all six bytes at once
    // would lose the good packet.
    EXPECT_EQ(parser.skippedBytes(), 5u);
}

// The register keeps the last value written, while the log keeps every write: 0x13 ends at 0x8A,
// yet its earlier 0x88 is still entry 0.
TEST(SimFirmware, RegisterWritesLandInOrder)
{
    Firmware firmware(1, 0x23);
    FirmwareEffects effects;
    firmware.execute({0x03, 0, 0x13, 0x88}, effects);
    firmware.execute({0x03, 0, 0x00, 0x1F}, effects);
    firmware.execute({0x03, 0, 0x13, 0x8A}, effects);
    EXPECT_EQ(firmware.registers()[0x13], 0x8A);
    EXPECT_EQ(firmware.registers()[0x00], 0x1F);
    ASSERT_EQ(firmware.writeLog().size(), 3u);
    EXPECT_EQ(firmware.writeLog()[0].nAddress, 0x13);
    EXPECT_EQ(firmware.writeLog()[0].nValue, 0x88);
    EXPECT_EQ(firmware.writeLog()[2].nValue, 0x8A);
}

TEST(SimFirmware, PowerOnValuesMatchTheSensorDefaults)
{
    Firmware firmware(1, 0x23);
    const RegisterFile& regs = firmware.registers();
    EXPECT_EQ(regs[0x13], 0x8B);
    EXPECT_EQ(regs[0x14], 0x40);
    EXPECT_EQ(regs[0x3E], 0xE2);
    EXPECT_EQ(regs[0x63], 0xF0);
    EXPECT_EQ(regs[0x64], 0xBF);
    EXPECT_EQ(regs[0xA6], 0x20);
    EXPECT_EQ(regs[0xAC], 0xFF);
    // After power-on the module sends nothing until told to, and its output mode is a spot mode,
    // so a program that wants images must choose them first.
    EXPECT_FALSE(firmware.isStreaming());
    EXPECT_EQ(firmware.outputMode(), OutputMode::Spot0);
}

TEST(SimFirmware, StreamOutputModeFlushAndVersion)
{
    Firmware firmware(1, 0x23);
    // execute() changes the firmware's own state and marks in this structure what its caller has
    // to do, such as flushing or answering a version request.
    FirmwareEffects effects;
    firmware.execute({0x06, 0, 0, 1}, effects);
    EXPECT_TRUE(firmware.isImageOutput());
    firmware.execute({0x06, 0, 0, 3}, effects);  // not a mode: ignored
    EXPECT_TRUE(firmware.isImageOutput());
    firmware.execute({0x01, 0, 0, 1}, effects);
    EXPECT_TRUE(effects.bStreamStarted);
    EXPECT_TRUE(firmware.isStreaming());
    // Marks add up over several calls, so they are cleared here. The next three commands then
    // share one structure, and each must leave the marks of the others in place.
    effects = {};
    firmware.execute({0x01, 0, 0, 0}, effects);
    firmware.execute({0x02, 0, 0, 0xFF}, effects);
    firmware.execute({0x09, 0, 0, 0}, effects);
    EXPECT_TRUE(effects.bStreamStopped);
    EXPECT_TRUE(effects.bFlush);
    EXPECT_EQ(effects.nVersionRequests, 1);
    EXPECT_FALSE(firmware.isStreaming());
}

TEST(SimFirmware, ThresholdUploadFillsTheMap)
{
    Firmware firmware(1, 0x23);
    FirmwareEffects effects;
    // Column pair 5, row 120 (the extra row), then out-of-range cells.
    firmware.execute({0x10, 0, 0, 5}, effects);
    // A cell packet holds the row, then the odd column, then the even one. With pair 5 chosen,
    // 0xA1 goes to column 2 * 5 + 1 = 11 and 0xA0 to column 10.
    firmware.execute({0x11, 7, 0xA1, 0xA0}, effects);
    firmware.execute({0x11, 120, 0x11, 0x10}, effects);
    firmware.execute({0x11, 121, 0x00, 0x00}, effects);
    // Pair 80 is out of range and also cancels the earlier choice of pair 5. Otherwise the next
    // cell would write 0x00 to row 8, column 10, which must still be disabled.
    firmware.execute({0x10, 0, 0, 80}, effects);
    firmware.execute({0x11, 8, 0x00, 0x00}, effects);
    const ThresholdMap& map = firmware.thresholdMap();
    EXPECT_EQ(map[7 * kMapColumns + 11], 0xA1);
    EXPECT_EQ(map[7 * kMapColumns + 10], 0xA0);
    EXPECT_EQ(map[120 * kMapColumns + 10], 0x10);
    EXPECT_EQ(map[8 * kMapColumns + 10], kBlockDisabled);
    // Row 121, pair 80, and the cell that then had no pair.
    EXPECT_EQ(firmware.ignoredPackets(), 3u);
}

// What a real module refuses is not carried out and is logged with its
// bytes and a reason, among them a register packet whose first parameter is
// not 0.
TEST(SimFirmware, RefusedPacketsAreLoggedAndNotCarriedOut)
{
    Firmware firmware(1, 0x23);
    FirmwareEffects effects;
    firmware.execute({0x03, 0, 0x00, 0x17}, effects);
    firmware.execute({0x03, 1, 0x00, 0x77}, effects);
    firmware.execute({0x06, 0, 0, 2}, effects);
    firmware.execute({0x42, 1, 2, 3}, effects);
    // No column pair has been chosen since power-on, so the row number alone cannot place the
    // cell.
    firmware.execute({0x11, 3, 0, 0}, effects);
    EXPECT_EQ(firmware.registers()[0x00], 0x17);
    // The refused register packet is missing from the write log too, so each packet is found in
    // one log or the other, not in both.
    ASSERT_EQ(firmware.writeLog().size(), 1u);
    const auto& log = firmware.rejectLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].packet.nCommand, 0x03);
    EXPECT_EQ(log[0].packet.nP1, 1);
    EXPECT_EQ(log[0].packet.nP3, 0x77);
    EXPECT_STREQ(log[0].pReason, "register packet with first parameter not 0");
    EXPECT_STREQ(log[1].pReason, "unknown output mode");
    EXPECT_STREQ(log[2].pReason, "unknown command");
    EXPECT_STREQ(log[3].pReason, "row cell without a column pair");
    EXPECT_EQ(firmware.outputMode(), OutputMode::Spot0);
    // Power-on clears the log of refusals as well, so entries from before a replug do not mix with
    // later ones.
    firmware.powerOn();
    EXPECT_TRUE(firmware.rejectLog().empty());
}

TEST(SimStream, GreyFrameIsMarkerAndImage)
{
    std::vector<std::uint8_t> image(kFrameBytes, 0x55);
    std::vector<std::uint8_t> out;
    appendGreyFrame(image.data(), out);
    ASSERT_EQ(out.size(), 8u + kFrameBytes);
    EXPECT_TRUE(std::equal(kFrameMarker.begin(), kFrameMarker.end(), out.begin()));
    EXPECT_EQ(out.back(), 0x55);
}

TEST(SimStream, SpotRunsAgainstBlockThresholds)
{
    std::vector<std::uint8_t> image(kFrameBytes, 10);
    // Row 0, columns 9..12 bright; row 5 columns 0..3 (run at column 0);
    // row 9 columns 20..23 in a disabled block.
    for (int x = 9; x <= 12; ++x)
        image[static_cast<std::size_t>(x)] = 200;
    for (int x = 0; x <= 3; ++x)
        image[static_cast<std::size_t>(5 * 640 + x)] = 200;
    for (int x = 20; x <= 23; ++x)
        image[static_cast<std::size_t>(9 * 640 + x)] = 255;
    ThresholdMap map;
    map.fill(100);
    // Blocks are 4 by 4 pixels: row 9 / 4 = 2 and column 20 / 4 = 5. The pixels there are 255, so
    // even full brightness gives no run in a disabled block.
    map[2 * kMapColumns + 5] = kBlockDisabled;  // rows 8..11, columns 20..23
    std::vector<std::uint8_t> out;
    EXPECT_EQ(appendSpotRuns(image.data(), map, 7, out), 2);
    // Two run records and the end record, 10 bytes each. The returned count leaves the end record
    // out.
    ASSERT_EQ(out.size(), 30u);
    const std::vector<std::uint8_t> first(out.begin(), out.begin() + 10);
    // The start is sent as the column before the run, 9 - 1 = 8, the row as 0 + 1 = 1, and the
    // length as 4, each with the high byte first.
    EXPECT_EQ(first, (std::vector<std::uint8_t>{0x24, 0x37, 0x00, 0x08, 0x00, 0x01, 0x00, 0x04, 0x25, 0x26}));
    // A run from column 0 cannot be told; it is reported from column 1.
    const std::vector<std::uint8_t> second(out.begin() + 10, out.begin() + 20);
    // Columns 0 to 3 become start 0, which stands for column 1, and the length shrinks from 4 to
    // 3. The row is 5 + 1 = 6.
    EXPECT_EQ(second, (std::vector<std::uint8_t>{0x24, 0x37, 0x00, 0x00, 0x00, 0x06, 0x00, 0x03, 0x25, 0x26}));
    EXPECT_EQ(out[20], 0x24);
    EXPECT_EQ(out[21], 0x38);
    EXPECT_EQ(out[29], 0x26);
}

TEST(SimStream, ThresholdIsStrictlyBrighterThan)
{
    std::vector<std::uint8_t> image(kFrameBytes, 100);
    ThresholdMap map;
    map.fill(100);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(appendSpotRuns(image.data(), map, 0, out), 0);
    map.fill(99);
    out.clear();
    // Every pixel is now above its threshold, and a run ends with its row, so the 480 rows give
    // one run each.
    EXPECT_EQ(appendSpotRuns(image.data(), map, 0, out), 480);
}

}  // namespace
}  // namespace slate::sim
