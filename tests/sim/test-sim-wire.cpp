// What the module sends and when: grey frames, spot runs, the version
// answer, the receive buffer, and the state kept across restarts.

#include <gtest/gtest.h>

#include <cmath>

#include "sim-stream.h"
#include "test-sim-helpers.h"
#include "test-tempdir.h"

namespace slate::sim {
namespace {

using test::SimRig;

// Pen position in screen pixels. The tests convert it with cameraFromScreen before they compare it
// with camera data.
constexpr double kPenX = 800.0;
constexpr double kPenY = 400.0;

// A threshold map with one byte per block, 160 blocks to a row and 121 rows, so block (bx, by) is
// at by * 160 + bx. A block covers 4 by 4 camera pixels.
std::vector<std::uint8_t> allBlocks(std::uint8_t nValue)
{
    return std::vector<std::uint8_t>(160 * 121, nValue);
}

// The pieces are far smaller than a frame, so each frame spans hundreds of reads. A byte lost or
// repeated between two reads would change a frame's length.
TEST(SimWire, GreyFrameReadInPiecesIsMarkerAndExactFrame)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    ASSERT_NE(handle, nullptr);
    rig.startImage(handle);
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> piece(640);
    const std::int64_t nEndNs = rig.clock().nowNs() + 1000 * kNsPerMs;
    while (rig.clock().nowNs() < nEndNs) {
        FT_DWORD nRead = 0;
        ASSERT_EQ(rig.d2xx().read(handle, piece.data(), 640, &nRead), FT_OK);
        ASSERT_LE(nRead, 640u);
        // Only the first nRead bytes are new. The rest of piece still holds data from an earlier
        // read.
        stream.insert(stream.end(), piece.begin(), piece.begin() + nRead);
    }
    const auto frames = test::splitGreyFrames(stream);
    // One second of a 60 fps stream, nothing dropped.
    EXPECT_GE(frames.size(), 58u);
    EXPECT_LE(frames.size(), 60u);
    for (const auto& frame : frames)
        EXPECT_EQ(frame.size(), static_cast<std::size_t>(kFrameBytes));
    EXPECT_EQ(rig.module().stats().nBytesDropped, 0u);
}

TEST(SimWire, BytesArriveInUsbTransfers)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    // Mid-frame the queue only ever holds whole 64 KiB transfers.
    for (int i = 0; i < 40; ++i) {
        rig.clock().advanceMs(1);
        FT_DWORD nQueued = 0;
        ASSERT_EQ(rig.d2xx().getQueueStatus(handle, &nQueued), FT_OK);
        // Four transfers are 262144 bytes and a frame has about 307200, so from 300000 on the end
        // of the frame may be in the queue and the multiple-of-65536 rule no longer holds.
        if (nQueued >= 300000)
            break;
        EXPECT_EQ(nQueued % 65536, 0u) << i;
    }
}

// The pen is placed in screen coordinates and found again in the camera image. The expected point
// comes from the module's own optics, so the test does not depend on a particular pose.
TEST(SimWire, PenShowsAtThePoseCameraPoint)
{
    SimRig rig;
    rig.projector().scene().spotDown(SpotKind::Pen, 1, kPenX, kPenY);
    FT_HANDLE handle = rig.open();
    rig.startImage(handle, 0x00);
    const auto frames = test::splitGreyFrames(rig.readFor(handle, 100));
    ASSERT_FALSE(frames.empty());
    double dTruthX = 0.0;
    double dTruthY = 0.0;
    ASSERT_TRUE(rig.module().optics().cameraFromScreen(kPenX, kPenY, dTruthX, dTruthY));
    double dX = 0.0;
    double dY = 0.0;
    ASSERT_TRUE(test::brightCentroid(frames.back(), 120, dX, dY));
    // Half a camera pixel is allowed here. The way back below is measured in screen pixels,
    // several of which fall on one camera pixel, so its tolerance is wider.
    EXPECT_NEAR(dX, dTruthX, 0.5);
    EXPECT_NEAR(dY, dTruthY, 0.5);
    // The ground truth maps that camera point back onto the pen.
    double dScreenX = 0.0;
    double dScreenY = 0.0;
    ASSERT_TRUE(rig.module().optics().screenFromCamera(dX, dY, dScreenX, dScreenY));
    EXPECT_NEAR(dScreenX, kPenX, 10);
    EXPECT_NEAR(dScreenY, kPenY, 10);
}

TEST(SimWire, SpotRunsCoverThePenWithOneEndRecordPerFrame)
{
    SimRig rig;
    rig.projector().scene().spotDown(SpotKind::Pen, 1, kPenX, kPenY);
    FT_HANDLE handle = rig.open();
    // The map must be uploaded before the spots are read: without one, frames end but carry no
    // runs.
    rig.uploadMap(handle, allBlocks(100));
    rig.startSpots(handle);
    // The counter is read after the start command, so the difference covers only frames begun
    // during the read below.
    const std::uint64_t nFramesBefore = rig.module().stats().nFramesStarted;
    const auto frames = test::parseSpotFrames(rig.readFor(handle, 200, 1));
    const std::uint64_t nFramesStarted = rig.module().stats().nFramesStarted - nFramesBefore;
    // Every started frame but the one in flight has ended.
    ASSERT_GE(frames.size(), 10u);
    // With 12 frames started, 11 or 12 end records are accepted: one frame may still be on its
    // way, but none may end twice.
    EXPECT_GE(frames.size() + 1, nFramesStarted);
    EXPECT_LE(frames.size(), nFramesStarted);

    double dCx = 0.0;
    double dCy = 0.0;
    rig.module().optics().cameraFromScreen(kPenX, kPenY, dCx, dCy);
    const int nCx = static_cast<int>(std::lround(dCx));
    const int nCy = static_cast<int>(std::lround(dCy));
    for (const test::SpotFrame& frame : frames) {
        bool bCovered = false;
        for (const test::Run& run : frame.runs) {
            // Every run must lie within 4 rows of the pen centre and reach to within 4 columns of
            // it, so a stray run elsewhere fails the test.
            EXPECT_LE(std::abs(run.nY - nCy), 4);
            EXPECT_LE(run.nX0, nCx + 4);
            EXPECT_GE(run.nX0 + run.nLength, nCx - 4);
            // A run covers nX0 up to but not including nX0 + nLength: start 200 and length 5 mean
            // columns 200 to 204. One run in the frame has to contain the exact centre.
            bCovered |= run.nY == nCy && run.nX0 <= nCx && nCx < run.nX0 + run.nLength;
        }
        EXPECT_TRUE(bCovered);
    }
}

TEST(SimWire, DisabledBlockSuppressesItsPixels)
{
    SimRig rig;
    rig.projector().scene().spotDown(SpotKind::Pen, 1, kPenX, kPenY);
    // The second pen lies outside the disabled area. Its runs prove that the detector works and
    // that the first pen is missing because of the map.
    rig.projector().scene().spotDown(SpotKind::Pen, 2, 400, 300);
    FT_HANDLE handle = rig.open();
    double dCx = 0.0;
    double dCy = 0.0;
    rig.module().optics().cameraFromScreen(kPenX, kPenY, dCx, dCy);
    std::vector<std::uint8_t> map = allBlocks(100);
    // Switches off 5 by 5 blocks around the first pen with the value 255. A centre row of 101.3 is
    // in block row 25, so block rows 23 to 27, camera rows 92 to 111, are disabled. The pen must
    // be at least two blocks from the map's edge, or the index leaves the intended area.
    for (int by = static_cast<int>(dCy) / 4 - 2; by <= static_cast<int>(dCy) / 4 + 2; ++by)
        for (int bx = static_cast<int>(dCx) / 4 - 2; bx <= static_cast<int>(dCx) / 4 + 2; ++bx)
            map[static_cast<std::size_t>(by * 160 + bx)] = 255;
    rig.uploadMap(handle, map);
    rig.startSpots(handle);
    const auto frames = test::parseSpotFrames(rig.readFor(handle, 100, 1));
    ASSERT_FALSE(frames.empty());
    for (const test::SpotFrame& frame : frames) {
        EXPECT_FALSE(frame.runs.empty());  // the other pen
        for (const test::Run& run : frame.runs)
            EXPECT_GT(std::abs(run.nY - dCy) + std::abs(run.nX0 - dCx), 12);
    }
}

TEST(SimWire, NothingIsReportedBeforeAThresholdUpload)
{
    SimRig rig;
    rig.projector().scene().spotDown(SpotKind::Pen, 1, kPenX, kPenY);
    FT_HANDLE handle = rig.open();
    rig.startSpots(handle);
    const auto frames = test::parseSpotFrames(rig.readFor(handle, 100, 1));
    // Frames must still arrive: without this check, a silent module would pass the loop below.
    ASSERT_FALSE(frames.empty());
    for (const test::SpotFrame& frame : frames)
        EXPECT_TRUE(frame.runs.empty());
}

TEST(SimWire, VersionQueryAnswersTwoBytes)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.send(handle, 0x06, 0, 0, 0);
    rig.stop(handle);
    rig.send(handle, 0x09, 0, 0, 0);
    rig.clock().advanceMs(10);
    std::uint8_t answer[2] = {};
    FT_DWORD nRead = 0;
    ASSERT_EQ(rig.d2xx().read(handle, answer, 2, &nRead), FT_OK);
    ASSERT_EQ(nRead, 2u);
    // The major number comes first, then the minor. The values are the firmware defaults of a
    // scenario.
    EXPECT_EQ(answer[0], 0x01);
    EXPECT_EQ(answer[1], 0x23);
}

// A timeout is not an error: the read returns FT_OK with a count of 0.
TEST(SimWire, ReadHonoursTheReadTimeout)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.d2xx().setTimeouts(handle, 7, 1000);
    std::vector<std::uint8_t> buffer(65536);
    // Starts at a value that is not 0, so the check below proves that the read itself stores the
    // count.
    FT_DWORD nRead = 99;
    const std::int64_t nStartNs = rig.clock().nowNs();
    ASSERT_EQ(rig.d2xx().read(handle, buffer.data(), 65536, &nRead), FT_OK);
    EXPECT_EQ(nRead, 0u);
    // The clock is simulated, so the wait can be compared exactly, with no margin for a slow
    // machine.
    EXPECT_EQ(rig.clock().nowNs() - nStartNs, 7 * kNsPerMs);
}

TEST(SimWire, ReadWithoutTimeoutLargerThanTheReceiveBufferCompletes)
{
    // The driver fills the caller's buffer as transfers arrive, so a request
    // larger than its own buffer still completes.
    Scenario scenario = test::quietScenario();
    scenario.modules[0].nRxBufferBytes = 64 * 1024;
    SimRig rig(scenario);
    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    // A read timeout of 0 means no limit: the read returns only when the whole request is filled.
    rig.d2xx().setTimeouts(handle, 0, 1000);
    std::vector<std::uint8_t> buffer(2 * (kFrameMarker.size() + kFrameBytes));
    FT_DWORD nRead = 0;
    ASSERT_EQ(rig.d2xx().read(handle, buffer.data(), static_cast<FT_DWORD>(buffer.size()), &nRead), FT_OK);
    ASSERT_EQ(nRead, buffer.size());
    const auto frames = test::splitGreyFrames(buffer);
    // The buffer has room for two markers and two frames, but only one frame is expected back, as
    // no marker follows the second to close it.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.front().size(), static_cast<std::size_t>(kFrameBytes));
    EXPECT_EQ(rig.module().stats().nBytesDropped, 0u);
}

TEST(SimWire, StopAndFlushEndTheStream)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    // A frame lasts about 16.7 ms at 60 per second, so 25 ms ends halfway through the second one.
    rig.readFor(handle, 25);  // mid-frame
    rig.stop(handle);
    // An empty result shows two things: the module sends nothing new, and the bytes queued before
    // the stop are gone.
    EXPECT_TRUE(rig.readFor(handle, 200).empty());
    EXPECT_FALSE(rig.module().isStreaming());
}

TEST(SimWire, BoundedReceiveBufferDropsWhatIsNotRead)
{
    Scenario scenario = test::quietScenario();
    scenario.modules[0].nRxBufferBytes = 256 * 1024;
    SimRig rig(scenario);
    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    // A full second passes without a read. About 60 frames are sent while the buffer holds less
    // than one, so more than 50 frames' worth of bytes must be counted as dropped.
    rig.clock().advanceMs(1000);
    FT_DWORD nQueued = 0;
    ASSERT_EQ(rig.d2xx().getQueueStatus(handle, &nQueued), FT_OK);
    EXPECT_EQ(nQueued, 256u * 1024u);
    const ModuleStats stats = rig.module().stats();
    EXPECT_GT(stats.nBytesDropped, 50u * 307200u);
    // Frames that lost bytes come out short; reading on, whole frames return.
    const auto frames = test::splitGreyFrames(rig.readFor(handle, 300));
    ASSERT_GE(frames.size(), 3u);
    // The first frame was cut when the buffer ran full, so its length is wrong. The last one was
    // sent while the test kept reading and has its full length.
    EXPECT_NE(frames.front().size(), static_cast<std::size_t>(kFrameBytes));
    EXPECT_EQ(frames.back().size(), static_cast<std::size_t>(kFrameBytes));
}

TEST(SimWire, RegisterWritesThroughTheWireLandInOrder)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    // 0xAC is written twice with the same value. Both writes must appear in the log, so it records
    // every write and not just changes.
    const std::uint8_t sequence[][2] = {{0x64, 0xBB}, {0xAC, 0x7F}, {0x8E, 0x4E}, {0xAC, 0x7F}, {0x13, 0x88}};
    for (const auto& write : sequence)
        rig.writeRegister(handle, write[0], write[1]);
    const auto log = rig.module().writeLog();
    // The sizes must match exactly, which also shows that opening the device writes no registers
    // of its own.
    ASSERT_EQ(log.size(), std::size(sequence));
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].nAddress, sequence[i][0]);
        EXPECT_EQ(log[i].nValue, sequence[i][1]);
    }
    EXPECT_EQ(rig.module().registers()[0x13], 0x88);
}

TEST(SimWire, UserAreaAndEepromSurviveARestart)
{
    // Declared before the rigs, so the folder outlives both of them. It is the only thing they
    // share.
    slate::test::TempFolder folder;
    const std::string strRoot = folder.path().toStdString();
    const std::uint8_t block[10] = {2, 1, 0, 16, 3, 0, 1, 0, 0, 0};
    {
        // This rig is destroyed at the end of the block, before the second one opens the same
        // folder, as in a real restart.
        SimRig rig(test::quietScenario(), strRoot);
        FT_HANDLE handle = rig.open();
        ASSERT_EQ(rig.d2xx().eeUaWrite(handle, const_cast<std::uint8_t*>(block), 10), FT_OK);
        ASSERT_EQ(rig.d2xx().writeEE(handle, 20, 0xBEEF), FT_OK);
    }
    SimRig rig(test::quietScenario(), strRoot);
    FT_HANDLE handle = rig.open();
    std::uint8_t back[10] = {};
    FT_DWORD nRead = 0;
    ASSERT_EQ(rig.d2xx().eeUaRead(handle, back, 10, &nRead), FT_OK);
    EXPECT_EQ(nRead, 10u);
    EXPECT_TRUE(std::equal(block, block + 10, back));
    FT_WORD nWord = 0;
    ASSERT_EQ(rig.d2xx().readEE(handle, 20, &nWord), FT_OK);
    EXPECT_EQ(nWord, 0xBEEF);
}

TEST(SimWire, WrongChecksumIsRepairedByWritingTheLastWord)
{
    slate::test::TempFolder folder;
    const std::string strRoot = folder.path().toStdString();
    Scenario scenario = test::quietScenario();
    scenario.modules[0].bChecksumWrong = true;
    {
        SimRig rig(scenario, strRoot);
        FT_HANDLE handle = rig.open();
        // The checksum starts at 0xAAAA. Each of the words 0 to 126 is combined by exclusive or,
        // then the sum is rotated left by one bit. A first word of 0 turns 0xAAAA into 0x5555.
        // Word 127 holds the stored result and is not part of the sum.
        std::uint16_t nSum = 0xAAAA;
        FT_WORD nWord = 0;
        for (FT_DWORD i = 0; i < 127; ++i) {
            ASSERT_EQ(rig.d2xx().readEE(handle, i, &nWord), FT_OK);
            nSum = static_cast<std::uint16_t>(nSum ^ nWord);
            // The shift is done in int, and the cast cuts it back to 16 bits. The top bit comes
            // back in as the lowest one.
            nSum = static_cast<std::uint16_t>((nSum << 1) | (nSum >> 15));
        }
        ASSERT_EQ(rig.d2xx().readEE(handle, 127, &nWord), FT_OK);
        // Confirms that the scenario really starts with a wrong checksum, so the repair below has
        // something to prove.
        ASSERT_NE(nWord, nSum);
        ASSERT_EQ(rig.d2xx().writeEE(handle, 127, nSum), FT_OK);
        EXPECT_TRUE(rig.module().eeprom().isChecksumValid());
    }
    // Cleared so that the restart does not ask for a wrong checksum again.
    scenario.modules[0].bChecksumWrong = false;
    SimRig rig(scenario, strRoot);
    EXPECT_TRUE(rig.module().eeprom().isChecksumValid());
}

TEST(SimWire, SameScenarioAndSeedGiveTheSameFrames)
{
    // Each capture builds a new rig and returns the raw bytes, so the comparison covers markers,
    // timing and pixel values together.
    auto capture = [](std::uint64_t nSeed) {
        Scenario scenario = test::quietScenario(1.5);
        scenario.modules[0].nSeed = nSeed;
        SimRig rig(scenario);
        rig.projector().scene().spotDown(SpotKind::Finger, 3, 1000, 700);
        FT_HANDLE handle = rig.open();
        rig.startImage(handle);
        return rig.readFor(handle, 60);
    };
    const auto first = capture(42);
    // More than two frames must have arrived, or two empty captures would count as equal.
    EXPECT_GT(first.size(), 2u * 307200u);
    EXPECT_EQ(first, capture(42));
    EXPECT_NE(first, capture(43));
}

TEST(SimWire, GainChangesTheProjectedPicture)
{
    SimRig rig;
    cv::Mat white(1080, 1920, CV_8UC1, cv::Scalar(255));
    rig.projector().setScreenPicture(0, white);
    FT_HANDLE handle = rig.open();
    double dCx = 0.0;
    double dCy = 0.0;
    rig.module().optics().cameraFromScreen(960, 540, dCx, dCy);
    // Frames are stored row by row with 640 bytes to a row: row 120, column 320 is byte 77120.
    const std::size_t nAt = static_cast<std::size_t>(std::lround(dCy) * 640 + std::lround(dCx));
    const std::size_t nFloor = 400 * 640 + 320;  // looks below the screen
    auto levelsAt = [&](std::uint8_t nGain) {
        rig.startImage(handle, nGain);
        rig.writeRegister(handle, 0xAC, 0x2F);  // the automatic calibration's settings
        rig.writeRegister(handle, 0x8E, 0xFF);
        const auto frames = test::splitGreyFrames(rig.readFor(handle, 60));
        rig.stop(handle);
        // With no frame, the pair is -1, -1, which fails the brightness checks below instead of
        // reading from an empty list.
        return frames.empty() ? std::pair(-1, -1) : std::pair(int(frames.back()[nAt]), int(frames.back()[nFloor]));
    };
    const auto [nLow, nLowFloor] = levelsAt(0x07);
    const auto [nMid, nMidFloor] = levelsAt(0x17);
    const auto [nHigh, nHighFloor] = levelsAt(0x37);
    EXPECT_GT(nLow, 30);
    EXPECT_LT(nMid, 128);  // usable for the automatic calibration
    // The steps build on each other: a low level of 31 requires at least 52 at the middle gain and
    // then at least 93 at the high one.
    EXPECT_GT(nMid, nLow + 20);
    EXPECT_GT(nHigh, nMid + 40);
    // Off the screen only the black level and the ambient infrared remain.
    EXPECT_LT(nMidFloor, 40);
    // These are whole numbers, so the low gain may equal the middle one here, while the high gain
    // must be strictly brighter.
    EXPECT_LT(nLowFloor, nMidFloor + 1);
    EXPECT_GT(nHighFloor, nMidFloor);
}

}  // namespace
}  // namespace slate::sim
