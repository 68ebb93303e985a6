/*
 * Checks how calibration and check flags are kept in the user area of the module's EEPROM. The
 * codec tests need no device: they turn a ModuleBlock into its 100 bytes and back and pin the
 * position of each value. The ModuleEeprom tests then run ProjectorLink on a fake driver, which
 * carries those bytes between the ConfigStore and the device of camera 0. A transfer asks for the
 * user area's size first and then reads or writes, and a driver call that fails is tried once
 * more.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "link-eeprom-block.h"
#include "link-fixture.h"

using namespace slate;
using namespace slate::test;

namespace {

// Lens 2 with kind 3 stores all sixteen points. The coordinates are whole numbers, so rounding
// leaves them alone, and they need both bytes: each y is above 255, and x is from point 8 on
// (260).
ModuleBlock sixteenPointBlock()
{
    ModuleBlock block;
    block.nLensSelect = 2;
    block.bCheckCeiling = true;
    block.bCheckRear = false;
    block.nCornerCount = 16;
    block.nCalibAction = 3;
    block.bFixedFrame = true;
    for (int k = 0; k < kCalibPointCount; ++k)
        block.Points[k] = {static_cast<float>(100 + 20 * k), static_cast<float>(300 + 11 * k)};
    block.Region = {12, 34, 600, 420};
    return block;
}

}  // namespace

// ---- the codec

TEST(ModuleBlockCodec, PointRoundsHalvesToEvenAndSplitsHighAndLowBytes)
{
    ModuleBlock block = sixteenPointBlock();
    // Halves go to the even neighbour: 300.5 becomes 300, 301.5 becomes 302 and 0.5 becomes 0.
    // Rounding halves up would give 301, 302 and 1.
    block.Points[0] = {300.5f, 700.4f};
    block.Points[1] = {301.5f, 0.5f};
    const ModuleBlockBytes bytes = encodeModuleBlock(block);
    // Point k has its high bytes at 10 + 2k for x and 11 + 2k for y, and each low byte lies 40
    // further on. So x 300 = 0x012C is split over bytes 10 and 50.
    EXPECT_EQ(bytes[10], 0x01);
    EXPECT_EQ(bytes[50], 0x2C);  // x 300
    EXPECT_EQ(bytes[11], 0x02);
    EXPECT_EQ(bytes[51], 0xBC);  // y 700
    EXPECT_EQ(bytes[12] * 256 + bytes[52], 302);
    EXPECT_EQ(bytes[13] * 256 + bytes[53], 0);
}

TEST(ModuleBlockCodec, LayoutOfFlagsRegionAndZeroBytes)
{
    const ModuleBlockBytes bytes = encodeModuleBlock(sixteenPointBlock());
    // The order is lens, ceiling check, rear check, corner count, calibration kind, a zero, fixed
    // frame and three more zeros.
    const std::vector<int> flags(bytes.begin(), bytes.begin() + 10);
    EXPECT_EQ(flags, (std::vector<int>{2, 1, 0, 16, 3, 0, 1, 0, 0, 0}));
    // Unlike the points, the region keeps its bytes together: four high bytes for x, y, width and
    // height, then the four low bytes in the same order.
    EXPECT_EQ((std::vector<int>(bytes.begin() + 82, bytes.begin() + 90)),
              (std::vector<int>{0, 0, 2, 1, 12, 34, 88, 164}));  // 600 = 0x258, 420 = 0x1A4
    EXPECT_TRUE(std::all_of(bytes.begin() + 90, bytes.end(), [](int b) { return b == 0; }));
    // Point 15 is the last of the two areas.
    EXPECT_EQ(bytes[40] * 256 + bytes[80], 400);
    EXPECT_EQ(bytes[41] * 256 + bytes[81], 465);

    // The short flag record must match the first ten bytes of the full block, because it is
    // written over the same place in the user area.
    EXPECT_EQ(encodeModuleFlags(sixteenPointBlock()),
              (ModuleFlagBytes{2, 1, 0, 16, 3, 0, 1, 0, 0, 0}));
}

TEST(ModuleBlockCodec, NinePointGridStoresNineAndLeavesTheRestZero)
{
    ModuleBlock block = sixteenPointBlock();
    block.nLensSelect = 0;
    block.nCalibAction = 2;
    const ModuleBlockBytes bytes = encodeModuleBlock(block);
    EXPECT_EQ(bytes[26] * 256 + bytes[66], 260);  // point 8
    // Points 0 to 8 end at bytes 27 and 67. The areas behind them must stay zero although the
    // block passed in still holds sixteen points.
    EXPECT_TRUE(std::all_of(bytes.begin() + 28, bytes.begin() + 42, [](int b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(bytes.begin() + 68, bytes.begin() + 82, [](int b) { return b == 0; }));
}

TEST(ModuleBlockCodec, NinePointsOnlyForLensZeroWithManualCalibration)
{
    struct Row {
        int nLensSelect, nCalibAction, nPoints;
    };
    // The point count follows from lens and kind together; the stored corner count has no part in
    // it. Each of the two values alone still gives sixteen.
    const Row rows[] = {{0, 2, 9}, {0, 3, 16}, {1, 2, 16}, {2, 2, 16}, {2, 3, 16}, {0, 0, 16}};
    for (const Row& row : rows) {
        EXPECT_EQ(moduleBlockPointCount(row.nLensSelect, row.nCalibAction), row.nPoints)
            << "lens " << row.nLensSelect << ", kind " << row.nCalibAction;
    }
}

TEST(ModuleBlockCodec, CoordinatesOutsideSixteenBitsAreClampedNotWrapped)
{
    ModuleBlock block = sixteenPointBlock();
    // Negative values become 0 and large ones 65535. Wrapping would turn 70000 into 4464, a
    // believable but wrong coordinate.
    block.Points[0] = {-3.0f, 70000.0f};
    block.Region = {-1, 0, 640, 480};
    const DecodedModuleBlock decoded = decodeModuleBlock(encodeModuleBlock(block));
    EXPECT_EQ(decoded.Block.Points[0], (CalPoint{0.0f, 65535.0f}));
    EXPECT_EQ(decoded.Block.Region, (RoiRect{0, 0, 640, 480}));
}

TEST(ModuleBlockCodec, RoundTripOfWholeNumbers)
{
    const DecodedModuleBlock decoded = decodeModuleBlock(encodeModuleBlock(sixteenPointBlock()));
    EXPECT_TRUE(decoded.bHasCalibration);
    EXPECT_EQ(decoded.nPointCount, 16);
    EXPECT_EQ(decoded.Block, sixteenPointBlock());
}

TEST(ModuleBlockCodec, NoCalibrationKindMeansNoPointsAndNoRegion)
{
    // Kinds other than 2 and 3 carry no calibration. The byte is changed after encoding, so valid
    // point bytes are present and the kind alone decides. The flags are still decoded, and the
    // kind is returned as it was read.
    for (int nKind : {0, 1, 4, 255}) {
        ModuleBlockBytes bytes = encodeModuleBlock(sixteenPointBlock());
        bytes[4] = static_cast<std::uint8_t>(nKind);
        const DecodedModuleBlock decoded = decodeModuleBlock(bytes);
        EXPECT_FALSE(decoded.bHasCalibration) << nKind;
        EXPECT_EQ(decoded.Block.nCornerCount, 16);
        EXPECT_EQ(decoded.Block.nCalibAction, nKind);
    }
}

TEST(ModuleBlockCodec, EmptyRegionReadsAsTheUpperHalfOfTheImage)
{
    ModuleBlockBytes bytes{};
    bytes[4] = 2;  // manual, lens 0: nine points
    // Point 8 has x bytes 0x01 at 26 and 0x05 at 66, which make 261. The region bytes stay zero,
    // and an empty region is replaced by 640 x 240 on decoding.
    bytes[10 + 2 * 8] = 0x01;
    bytes[50 + 2 * 8] = 0x05;
    const DecodedModuleBlock decoded = decodeModuleBlock(bytes);
    EXPECT_EQ(decoded.nPointCount, 9);
    EXPECT_EQ(decoded.Block.Points[8], (CalPoint{261.0f, 0.0f}));
    EXPECT_EQ(decoded.Block.Region, (RoiRect{0, 0, 640, 240}));
}

// ---- the user-area I/O

class ModuleEeprom : public LinkFixture {
protected:
    // Lens 1 with kind 2 stores sixteen points, not nine, so a full write carries every image
    // point set here.
    void fillStore()
    {
        store.setLensSelect(1);
        store.setCheckCeiling(false);
        store.setCheckRear(true);
        store.setCalibAction(2);
        store.setFixedFrame(false);
        store.setCornerCount(0, 16);
        for (int k = 0; k < kCalibPointCount; ++k)
            store.setImagePoint(0, k, 50.0f + k, 60.0f + 2 * k);
        store.setRoiRect(0, 5, 6, 630, 470);
    }

    // Holds the settings a module read can change, together with the whole record of camera 0, so
    // one comparison shows whether a failed read altered any of them.
    struct Snapshot {
        int nLens, nCalibAction;
        bool bCeiling, bRear, bFixed;
        CameraRecord camera0;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const
    {
        return {store.lensSelect(), store.calibAction(), store.checkCeiling(), store.checkRear(),
                store.fixedFrame(), store.camera(0)};
    }
};

TEST_F(ModuleEeprom, CalibrationGoesToCameraZeroAsOneHundredBytes)
{
    fillStore();
    EXPECT_EQ(link().writeCalibrationToModule(), kLinkOk);
    ASSERT_EQ(fake.calls(), (std::vector<std::string>{"FT_EE_UASize", "FT_EE_UAWrite"}));
    EXPECT_EQ(fake.events[0].nDevice, 0);
    EXPECT_EQ(fake.events[1].nDevice, 0);
    // The expected bytes come from the same codec, so this test checks that they arrive unchanged
    // and complete. The layout itself is pinned by the codec tests.
    const ModuleBlockBytes expected = encodeModuleBlock(moduleBlockFromStore(store));
    EXPECT_EQ(fake.events[1].Bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

TEST_F(ModuleEeprom, FailedWriteIsRetriedOnceAfterOneMillisecond)
{
    fake.failNext("FT_EE_UAWrite", 1, FT_EEPROM_WRITE_FAILED);
    EXPECT_EQ(link().writeCalibrationToModule(), kLinkOk);
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{"FT_EE_UASize", "FT_EE_UAWrite", "sleep", "FT_EE_UAWrite"}));
    EXPECT_EQ(fake.sleeps(), std::vector<int>{1});

    fake.clearLog();
    // Two attempts are the limit. The driver's status then goes back to the caller, and the user
    // gets no message.
    fake.failAlways("FT_EE_UAWrite", FT_EEPROM_WRITE_FAILED);
    EXPECT_EQ(link().writeCalibrationToModule(), static_cast<LinkStatus>(FT_EEPROM_WRITE_FAILED));
    EXPECT_EQ(fake.count("FT_EE_UAWrite"), 2);
    EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(ModuleEeprom, FlagRecordLeavesTheRestOfTheUserAreaAlone)
{
    std::vector<std::uint8_t>& area = fake.devices[0].UserArea;
    // Neighbouring bytes get different values, so a write that is too long or shifted shows up in
    // the comparison below.
    for (std::size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::vector<std::uint8_t> before = area;
    fillStore();
    EXPECT_EQ(link().writeModuleFlags(), kLinkOk);
    ASSERT_EQ(fake.calls(), (std::vector<std::string>{"FT_EE_UASize", "FT_EE_UAWrite"}));
    EXPECT_EQ(fake.events[1].Args, std::vector<std::uint32_t>{10});
    EXPECT_EQ(std::vector<int>(area.begin(), area.begin() + 10),
              (std::vector<int>{1, 0, 1, 16, 2, 0, 0, 0, 0, 0}));
    // Points and region start at byte 10 and must survive, since the flags can be saved without
    // writing the calibration again.
    EXPECT_TRUE(std::equal(area.begin() + 10, area.end(), before.begin() + 10));
}

TEST_F(ModuleEeprom, WrittenBlockReadsBackIntoAFreshStore)
{
    fillStore();
    ASSERT_EQ(link().writeCalibrationToModule(), kLinkOk);
    const Snapshot written = snapshot();

    // The second store has its own folder and shares only the device handle, so matching values
    // can have come only through the user area. It is declared before its link, which holds a
    // pointer to it, and therefore outlives it.
    TempFolder otherFolder;
    ConfigStore other(Edition::HALVARD, otherFolder.path());
    other.setDeviceHandle(0, fake.handle(0));
    ProjectorLink otherLink(&other, &notifier, fake.loader(), fake.sleeper());
    EXPECT_EQ(otherLink.readCalibrationFromModule(), kLinkOk);
    EXPECT_EQ(other.lensSelect(), written.nLens);
    EXPECT_EQ(other.checkCeiling(), written.bCeiling);
    EXPECT_EQ(other.checkRear(), written.bRear);
    EXPECT_EQ(other.calibAction(), written.nCalibAction);
    EXPECT_EQ(other.camera(0).USImage, written.camera0.USImage);
    EXPECT_EQ(other.roiRect(0), written.camera0.ROIRect);
    EXPECT_EQ(other.cornerCount(0), 16);
}

TEST_F(ModuleEeprom, BlockWithoutCalibrationLoadsFlagsAndCornerCountOnly)
{
    fillStore();
    // Byte 4, the calibration kind, stays 0. That is why the point byte at 10 and the region width
    // byte at 84 are ignored and the store keeps its old points and region, while its kind changes
    // from 2 to 0.
    ModuleBlockBytes bytes{};
    bytes[0] = 2;
    bytes[1] = 1;
    bytes[3] = 9;
    bytes[6] = 1;
    bytes[10] = 0x7F;  // point bytes present but not taken
    bytes[84] = 0x01;
    std::copy(bytes.begin(), bytes.end(), fake.devices[0].UserArea.begin());
    const Snapshot before = snapshot();

    EXPECT_EQ(link().readCalibrationFromModule(), kLinkOk);
    EXPECT_EQ(store.lensSelect(), 2);
    EXPECT_TRUE(store.checkCeiling());
    EXPECT_FALSE(store.checkRear());
    EXPECT_EQ(store.cornerCount(0), 9);
    EXPECT_EQ(store.calibAction(), 0);
    EXPECT_TRUE(store.fixedFrame());
    EXPECT_EQ(store.camera(0).USImage, before.camera0.USImage);
    EXPECT_EQ(store.roiRect(0), before.camera0.ROIRect);
}

TEST_F(ModuleEeprom, NinePointBlockWithEmptyRegion)
{
    fillStore();
    ModuleBlockBytes bytes{};
    bytes[0] = 0;
    bytes[3] = 9;
    bytes[4] = 2;
    for (int k = 0; k < 9; ++k) {
        // The high byte of x is 1 and its low byte is k, which gives 256 + k. The high byte of y
        // stays 0, so y is 100 + k.
        bytes[10 + 2 * k] = 0x01;
        bytes[50 + 2 * k] = static_cast<std::uint8_t>(k);
        bytes[51 + 2 * k] = static_cast<std::uint8_t>(100 + k);
    }
    bytes[28] = 0x02;  // point 9's x: beyond the nine, never read
    std::copy(bytes.begin(), bytes.end(), fake.devices[0].UserArea.begin());
    const Snapshot before = snapshot();

    EXPECT_EQ(link().readCalibrationFromModule(), kLinkOk);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(store.imagePoint(0, k), (CalPoint{256.0f + k, 100.0f + k})) << k;
    // A nine-point block replaces only the points it holds; the remaining seven keep what
    // fillStore put there.
    for (int k = 9; k < kCalibPointCount; ++k)
        EXPECT_EQ(store.imagePoint(0, k), before.camera0.USImage[k]) << k;
    EXPECT_EQ(store.roiRect(0), (RoiRect{0, 0, 640, 240}));
}

TEST_F(ModuleEeprom, FailedReadsLeaveTheStoreUntouched)
{
    fillStore();
    const Snapshot before = snapshot();
    // Both attempts fail, so no block is decoded and not even the flags may reach the store.
    fake.failNext("FT_EE_UARead", 2, FT_EEPROM_READ_FAILED);
    EXPECT_EQ(link().readCalibrationFromModule(), static_cast<LinkStatus>(FT_EEPROM_READ_FAILED));
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{"FT_EE_UASize", "FT_EE_UARead", "sleep", "FT_EE_UARead"}));
    EXPECT_EQ(fake.events[1].Args, std::vector<std::uint32_t>{100});
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ModuleEeprom, OneFailedReadIsRetriedAndLoads)
{
    fillStore();
    ASSERT_EQ(link().writeCalibrationToModule(), kLinkOk);
    // Changes the kind after the write, so the 2 expected at the end can only have come from the
    // module.
    store.setCalibAction(0);
    fake.failNext("FT_EE_UARead", 1, FT_EEPROM_READ_FAILED);
    EXPECT_EQ(link().readCalibrationFromModule(), kLinkOk);
    EXPECT_EQ(store.calibAction(), 2);
}

TEST_F(ModuleEeprom, UnboundUserAreaReportsAtEachAttempt)
{
    fake.removeEntryPoint("FT_EE_UAWrite");  // stops the binding before UARead too
    fillStore();
    const Snapshot before = snapshot();
    // The entry point has to be removed before link() is first called. Messages up to this point
    // are dropped, so the list below holds only those of the two calls, one for each of their two
    // attempts.
    ProjectorLink& l = link();
    notifier.messages.clear();
    EXPECT_EQ(l.readCalibrationFromModule(), kLinkUnbound);
    EXPECT_EQ(l.writeModuleFlags(), kLinkUnbound);
    EXPECT_EQ(notifier.messages, (std::vector<std::string>{
                                     "info: FT_EE_UARead is not valid!", "info: FT_EE_UARead is not valid!",
                                     "info: FT_EE_UAWrite is not valid!", "info: FT_EE_UAWrite is not valid!"}));
    EXPECT_EQ(snapshot(), before);
}

// A user area below the block's size: nothing is written or read, the caller
// learns it from the status, and the user is told once per run.
TEST_F(ModuleEeprom, UserAreaTooSmallForTheBlockIsNeitherWrittenNorRead)
{
    fake.devices[0].UserArea.assign(kModuleBlockBytes - 1, 0x5A);
    fillStore();
    const Snapshot before = snapshot();
    EXPECT_EQ(link().writeCalibrationToModule(), kUserAreaTooSmall);
    // The ten flag bytes would fit into 99, but the size asked for is that of the full block, so
    // this write is refused as well.
    EXPECT_EQ(link().writeModuleFlags(), kUserAreaTooSmall);
    EXPECT_EQ(link().readCalibrationFromModule(), kUserAreaTooSmall);
    EXPECT_EQ(fake.count("FT_EE_UAWrite") + fake.count("FT_EE_UARead"), 0);
    EXPECT_EQ(fake.devices[0].UserArea, std::vector<std::uint8_t>(kModuleBlockBytes - 1, 0x5A));
    EXPECT_EQ(snapshot(), before);
    // Three calls were refused, yet there is a single warning.
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_NE(notifier.messages[0].find("warning: "), std::string::npos);
}

TEST_F(ModuleEeprom, UserAreaOfExactlyTheBlockIsUsed)
{
    // The limit is inclusive: 100 bytes are enough, while the 99 of the test above are not.
    fake.devices[0].UserArea.assign(kModuleBlockBytes, 0);
    fillStore();
    EXPECT_EQ(link().writeCalibrationToModule(), kLinkOk);
    EXPECT_EQ(link().readCalibrationFromModule(), kLinkOk);
    EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(ModuleEeprom, FailedSizeQueryIsRetriedOnceThenReportedWithoutWriting)
{
    fillStore();
    fake.failNext("FT_EE_UASize", 1, FT_IO_ERROR);
    EXPECT_EQ(link().writeCalibrationToModule(), kLinkOk);
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{"FT_EE_UASize", "sleep", "FT_EE_UASize", "FT_EE_UAWrite"}));

    fake.clearLog();
    fake.failAlways("FT_EE_UASize", FT_IO_ERROR);
    EXPECT_EQ(link().writeCalibrationToModule(), static_cast<LinkStatus>(FT_IO_ERROR));
    // Without a known size the write is not attempted, so a failed query cannot lead to a block
    // that overruns the area.
    EXPECT_EQ(fake.count("FT_EE_UAWrite"), 0);
    EXPECT_TRUE(notifier.messages.empty());
}
