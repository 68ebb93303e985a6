// The replay as a device on a hand-made session: the device list and EEPROM
// as recorded, reads held back until the writes before them were sent and
// then on the recorded timeline, writes compared.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "session-fixtures.h"
#include "session-replayer.h"

using namespace slate;
using namespace slate::session;
using namespace slate::test;

namespace {

class ReplayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(replayer.load(encodeSession(smallSession(), true), strError)) << strError;
        FT_DWORD nCount = 0;
        ASSERT_EQ(replayer.createDeviceInfoList(&nCount), FT_OK);
        EXPECT_EQ(nCount, 1u);
        ASSERT_EQ(replayer.open(0, &h), FT_OK);
    }
    FT_STATUS send(const std::vector<std::uint8_t>& bytes)
    {
        std::vector<std::uint8_t> copy = bytes;
        FT_DWORD nWritten = 0;
        return replayer.write(h, copy.data(), FT_DWORD(copy.size()), &nWritten);
    }
    Replayer replayer;
    FT_HANDLE h = nullptr;
};

}  // namespace

TEST_F(ReplayerTest, TheEepromAnswersAsRecorded)
{
    char manufacturer[32] = {}, id[16] = {}, description[64] = {}, serial[16] = {};
    FT_PROGRAM_DATA data{};
    data.Manufacturer = manufacturer;
    data.ManufacturerId = id;
    data.Description = description;
    data.SerialNumber = serial;
    ASSERT_EQ(replayer.eeRead(h, &data), FT_OK);
    EXPECT_EQ(data.VendorId, 0x0403);
    EXPECT_EQ(data.ProductId, 0x6014);
    EXPECT_STREQ(serial, "SER0001");
    EXPECT_STREQ(description, "Slatework IR Camera");
    EXPECT_EQ(data.SerialNumber, serial);
    FT_WORD nWord = 0;
    ASSERT_EQ(replayer.readEE(h, 7, &nWord), FT_OK);
    EXPECT_EQ(nWord, 0xBEEF);
    // Asked again, the last answer holds; a word never read was never recorded.
    ASSERT_EQ(replayer.readEE(h, 7, &nWord), FT_OK);
    EXPECT_EQ(nWord, 0xBEEF);
    EXPECT_EQ(replayer.readEE(h, 8, &nWord), FT_EEPROM_READ_FAILED);
}

TEST_F(ReplayerTest, AReadIsAnsweredOnlyAfterTheWritesBeforeItAndOnTheRecordedTimeline)
{
    ASSERT_EQ(replayer.setTimeouts(h, 1, 1000), FT_OK);
    std::uint8_t buffer[4] = {};
    FT_DWORD nRead = 99;
    // Long after the recorded reply, but the program has not asked yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_EQ(replayer.read(h, buffer, 2, &nRead), FT_OK);
    EXPECT_EQ(nRead, 0u);

    ASSERT_EQ(send(packet(0x09, 0, 0, 0)), FT_OK);
    ASSERT_EQ(send(packet(0x06, 0, 0, 1)), FT_OK);
    const auto sent = std::chrono::steady_clock::now();
    FT_DWORD nQueued = 99;
    ASSERT_EQ(replayer.getQueueStatus(h, &nQueued), FT_OK);
    EXPECT_EQ(nQueued, 0u);  // the reply came 20 ms after the command
    // A read without a timeout waits for it.
    ASSERT_EQ(replayer.setTimeouts(h, 0, 1000), FT_OK);
    ASSERT_EQ(replayer.read(h, buffer, 2, &nRead), FT_OK);
    const auto nWaitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_EQ(nRead, 2u);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x23);
    EXPECT_GE(nWaitedMs, 18);
    // The recording has nothing more: a read without a timeout does not hang.
    ASSERT_EQ(replayer.read(h, buffer, 2, &nRead), FT_OK);
    EXPECT_EQ(nRead, 0u);
    EXPECT_TRUE(replayer.streamsCaughtUp());
    EXPECT_EQ(replayer.report().nMismatches, 0u);
    EXPECT_EQ(replayer.report().nCompared, 2u);
}

TEST_F(ReplayerTest, WritesThatDifferAreCountedAndTheFirstFewKeptInFull)
{
    ASSERT_EQ(send(packet(0x09, 0, 0, 7)), FT_OK);
    ASSERT_EQ(send(packet(0x06, 0, 0, 1)), FT_OK);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(send(packet(0x01, 0, 0, 1)), FT_OK);  // beyond the recording
    const ReplayReport report = replayer.report();
    EXPECT_EQ(report.nCompared, 10u);
    EXPECT_EQ(report.nMismatches, 9u);
    ASSERT_EQ(report.firstMismatches.size(), Replayer::kMismatchesInFull);
    EXPECT_EQ(report.firstMismatches[0],
              "open #1, call #1 (Write): the recording has Write, recorded 6 bytes [24 09 00 00 00 26] "
              "against 6 bytes [24 09 00 00 07 26], first difference at byte 4");
    EXPECT_NE(report.firstMismatches[1].find("beyond the end of the recording"), std::string::npos);
}

TEST_F(ReplayerTest, AClosedHandleIsRefusedAndOpensBeyondTheRecordingFindNothing)
{
    ASSERT_EQ(replayer.close(h), FT_OK);
    FT_DWORD nRead = 0;
    std::uint8_t b = 0;
    EXPECT_EQ(replayer.read(h, &b, 1, &nRead), FT_INVALID_HANDLE);
    EXPECT_EQ(replayer.read(reinterpret_cast<FT_HANDLE>(0x1234), &b, 1, &nRead), FT_INVALID_HANDLE);
    FT_HANDLE hAgain = nullptr;
    EXPECT_EQ(replayer.open(0, &hAgain), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(replayer.report().nExtraOpens, 1u);
}

// A damaged or hand-made session with overlong strings fills the program's
// buffers to their documented sizes and no further.
TEST(Replayer, OverlongStringsStopAtTheDocumentedBufferSizes)
{
    std::vector<Event> events = smallSession();
    events[2].strings = {std::string(200, 'm'), std::string(200, 'i'), std::string(200, 'd'), std::string(200, 's')};
    Replayer replayer;
    std::string strError;
    ASSERT_TRUE(replayer.load(encodeSession(events, false), strError)) << strError;
    FT_HANDLE h = nullptr;
    ASSERT_EQ(replayer.open(0, &h), FT_OK);
    struct Guarded {
        char text[64];
        char guard[16];
    };
    Guarded buffers[4] = {};
    for (Guarded& b : buffers)
        std::memset(b.guard, 0x7E, sizeof(b.guard));
    FT_PROGRAM_DATA data{};
    data.Manufacturer = buffers[0].text;
    data.ManufacturerId = buffers[1].text;
    data.Description = buffers[2].text;
    data.SerialNumber = buffers[3].text;
    ASSERT_EQ(replayer.eeRead(h, &data), FT_OK);
    EXPECT_EQ(std::strlen(buffers[0].text), 31u);
    EXPECT_EQ(std::strlen(buffers[1].text), 15u);
    EXPECT_EQ(std::strlen(buffers[2].text), 63u);
    EXPECT_EQ(std::strlen(buffers[3].text), 15u);
    for (const Guarded& b : buffers)
        EXPECT_EQ(std::string(b.guard, sizeof(b.guard)), std::string(16, '\x7E'));
}
