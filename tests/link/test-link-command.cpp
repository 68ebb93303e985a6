/*
 * Checks the traffic between link and module: command packets with their retries, the input drain,
 * and the firmware version query, which uses both. Waits go into the same log as driver calls, so
 * one comparison covers the order of writes, purges, polls and pauses. The devices are not opened
 * first, because the link takes each camera's handle from the store, which the fixture has filled
 * for cameras 0 and 1.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link-fixture.h"

using namespace slate;
using namespace slate::test;

using Command = LinkFixture;

TEST_F(Command, PacketGoesOutOnTheCameraHandleThenTheWait)
{
    EXPECT_TRUE(link().sendCommand(0, 0x03, 0, 0x13, 0x88, 10));
    ASSERT_EQ(fake.calls(), (std::vector<std::string>{"FT_Write", "sleep"}));
    EXPECT_EQ(fake.events[0].nDevice, 0);
    // The four arguments after the camera index go out in order between a fixed first byte 0x24
    // and last byte 0x26. The final argument, 10, is the wait and is not sent.
    EXPECT_EQ(fake.events[0].Bytes, (std::vector<std::uint8_t>{0x24, 0x03, 0x00, 0x13, 0x88, 0x26}));
    EXPECT_EQ(fake.sleeps(), std::vector<int>{10});
}

TEST_F(Command, UsesTheStoreHandleOfThatCameraAndNoWaitForZero)
{
    store.setDeviceHandle(1, fake.handle(0));  // swapped order after discovery
    store.setDeviceHandle(0, fake.handle(1));
    EXPECT_TRUE(link().sendCommand(1, 0x01, 0, 0, 1, 0));
    ASSERT_EQ(fake.calls(), std::vector<std::string>{"FT_Write"});
    // Camera 1 now carries device 0's handle, so the write must show device 0: the camera index
    // alone does not pick the device.
    EXPECT_EQ(fake.events[0].nDevice, 0);
}

TEST_F(Command, RefusedWritesCostTenAttemptsAndNineWaits)
{
    fake.failAlways("FT_Write");
    EXPECT_FALSE(link().sendCommand(0, 0x06, 0, 0, 4, 25));
    EXPECT_EQ(fake.count("FT_Write"), 10);
    // Parentheses matter: this is nine waits of 10 ms, one between each pair of attempts. The
    // command's own 25 ms follows even after failure, 115 ms in all.
    std::vector<int> expected(9, 10);
    expected.push_back(25);
    EXPECT_EQ(fake.sleeps(), expected);
}

TEST_F(Command, StopsAtTheFirstWriteThatSucceeds)
{
    fake.failNext("FT_Write", 3);
    EXPECT_TRUE(link().sendCommand(0, 0x06, 0, 0, 4, 0));
    // Three refused writes cost three waits; the fourth succeeds and, with a wait of 0, ends the
    // log.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"FT_Write", "sleep", "FT_Write", "sleep",
                                                      "FT_Write", "sleep", "FT_Write"}));
}

TEST_F(Command, NoCameraNoPacket)
{
    // Camera 2 has no handle in the store and -1 is no camera. Both fail before the retry loop, so
    // not even the requested 10 ms wait is logged.
    EXPECT_FALSE(link().sendCommand(2, 0x01, 0, 0, 1, 10));
    EXPECT_FALSE(link().sendCommand(-1, 0x01, 0, 0, 1, 10));
    EXPECT_TRUE(fake.events.empty());
}

// ---- drain

using Drain = LinkFixture;

using DrainEnd = ProjectorLink::DrainEnd;

// The drain runs on the GUI thread: it never reads, since a hung read would
// hold the program with it.
TEST_F(Drain, AStoppedModuleIsPurgedWatchedUntilQuietAndPurgedAgain)
{
    EXPECT_EQ(link().drainInput(0, 100, DrainEnd::Quiet), kLinkOk);
    // After the first purge, two queue counts 2 ms apart find nothing new, and the second purge
    // closes the drain.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"sleep", "FT_Purge", "FT_GetQueueStatus", "sleep",
                                                      "FT_GetQueueStatus", "FT_Purge"}));
    EXPECT_EQ(fake.sleeps(), (std::vector<int>{100, 2}));
    EXPECT_EQ(fake.events[1].Args, std::vector<std::uint32_t>{FT_PURGE_RX});
}

// A replayed session compares the purges in order: what happens to be
// queued must not change them.
TEST_F(Drain, TheModuleSeesTheSamePurgesWhateverIsQueued)
{
    for (const DrainEnd eEnd : {DrainEnd::Quiet, DrainEnd::Purged}) {
        std::vector<int> purges;
        for (const bool bQueued : {false, true}) {
            fake.clearLog();
            if (bQueued)
                fake.devices[0].ReadChunks = {std::vector<std::uint8_t>(70000, 1), {2, 3}};
            EXPECT_EQ(link().drainInput(0, 0, eEnd), kLinkOk);
            // The queued bytes are gone although nothing was read, so the purge dropped them.
            EXPECT_TRUE(fake.devices[0].ReadChunks.empty());
            EXPECT_EQ(fake.count("FT_Read"), 0);
            purges.push_back(fake.count("FT_Purge"));
        }
        // Two equal entries, one for the empty and one for the filled queue: two purges each for
        // Quiet, one each for Purged.
        EXPECT_EQ(purges, (std::vector<int>(2, eEnd == DrainEnd::Quiet ? 2 : 1)));
    }
}

// A module that keeps sending after its stop is not waited for longer than
// the bound: the mode change fails, so the module is connected again.
TEST_F(Drain, AModuleThatNeverFallsQuietFailsTheModeChange)
{
    fake.devices[0].bChatty = true;
    EXPECT_EQ(link().drainInput(0, 0, DrainEnd::Quiet), kDrainOverran);
    // The closing purge is not reached once the watch has run out, after about 2 seconds (1000
    // polls of 2 ms).
    EXPECT_EQ(fake.count("FT_Purge"), 1);
    EXPECT_EQ(fake.count("FT_Read"), 0);
    EXPECT_EQ(fake.count("FT_GetQueueStatus"), 1000) << "the bound in 2 ms polls";
    EXPECT_EQ(link().drainInput(0, 0, DrainEnd::Purged), kLinkOk) << "a running stream is purged once";
}

TEST_F(Drain, AFailedDriverCallEndsItWithItsStatus)
{
    struct Row {
        const char* pCall;
        int nPurges;
    };
    // Both rows expect one purge: a failing purge is itself counted, and a failing queue count
    // comes after the first purge but ends the drain before the second.
    for (const Row& row : {Row{"FT_Purge", 1}, Row{"FT_GetQueueStatus", 1}}) {
        fake.clearLog();
        fake.devices[0].ReadChunks = {{1, 2, 3}};
        fake.failNext(row.pCall, 1, FT_IO_ERROR);
        EXPECT_EQ(link().drainInput(0, 0, DrainEnd::Quiet), static_cast<LinkStatus>(FT_IO_ERROR)) << row.pCall;
        EXPECT_EQ(fake.count("FT_Purge"), row.nPurges) << row.pCall;
    }
}

// ---- version query

using Version = LinkFixture;

TEST_F(Version, QueryFollowsOutputModeZeroAndAStop)
{
    fake.devices[0].Replies[0x09] = {0x02, 0x05};
    EXPECT_EQ(link().readFirmwareVersion(0).toStdString(), "2.5");
    std::vector<std::vector<std::uint8_t>> packets;
    for (const FakeEvent& e : fake.events) {
        if (e.strCall == "FT_Write")
            packets.push_back(e.Bytes);
    }
    EXPECT_EQ(packets, (std::vector<std::vector<std::uint8_t>>{
                           {0x24, 0x06, 0x00, 0x00, 0x00, 0x26},
                           {0x24, 0x01, 0x00, 0x00, 0x00, 0x26},
                           {0x24, 0x02, 0x00, 0x00, 0xFF, 0x26},
                           {0x24, 0x09, 0x00, 0x00, 0x00, 0x26},
                       }));
    // Between the third packet and the query lies the full Quiet drain, so bytes left from before
    // the stop can't be taken for the answer.
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{"FT_Write", "sleep", "FT_Write", "sleep", "FT_Write", "sleep", "sleep",
                                        "FT_Purge", "FT_GetQueueStatus", "sleep", "FT_GetQueueStatus", "FT_Purge",
                                        "FT_Write", "sleep", "FT_GetQueueStatus", "FT_Read"}));
    EXPECT_EQ(fake.sleeps(), (std::vector<int>{10, 10, 10, 100, 2, 10}));
    EXPECT_EQ(fake.events.back().Args, std::vector<std::uint32_t>{2});
}

TEST_F(Version, AnswerTable)
{
    struct Row {
        std::vector<std::uint8_t> answer;
        const char* pText;
    };
    // Each byte shows as its hex digits without a leading zero, cut at the first letter: 0x23
    // gives 23 and 0x1A gives 1. A missing second byte counts as 0.
    const Row rows[] = {
        {{0x02, 0x05}, "2.5"},
        {{0x01, 0x23}, "1.23"},
        {{0x1A, 0x1A}, "1.1"},
        {{0x03}, "3.0"},  // a short answer is taken after the last poll
    };
    for (const Row& row : rows) {
        fake.devices[0].Replies[0x09] = row.answer;
        EXPECT_EQ(link().readFirmwareVersion(0).toStdString(), row.pText);
    }
}

// Nothing is read before the answer is queued: the GUI thread never waits
// in a read for bytes that may not come.
TEST_F(Version, NoAnswerGivesEmptyTextAfterTwentyPollsWithoutARead)
{
    // Starts from another status, so kLinkOk below can only have been stored by the query.
    LinkStatus nStatus = kLinkUnbound;
    EXPECT_EQ(link().readFirmwareVersion(0, &nStatus).toStdString(), "");
    EXPECT_EQ(nStatus, kLinkOk) << "no answer is not a hung read";
    EXPECT_EQ(fake.count("FT_Read"), 0);
    EXPECT_EQ(fake.count("FT_GetQueueStatus"), 1 + 1 + 20) << "the drain's two, then the polls";
    const std::vector<int> sleeps = fake.sleeps();
    // Each poll has its 10 ms wait, so a silent module costs about 200 ms here.
    EXPECT_EQ(std::count(sleeps.end() - 20, sleeps.end(), 10), 20);
}

TEST_F(Version, FailedPollIsFollowedByAnother)
{
    fake.devices[0].Replies[0x09] = {0x01, 0x17};
    fake.failNext("FT_Read", 2, FT_IO_ERROR);  // the first two polls
    EXPECT_EQ(link().readFirmwareVersion(0).toStdString(), "1.17");
    // A failed read uses up a poll but not the answer, which the third read still gets.
    EXPECT_EQ(fake.count("FT_Read"), 3);
}
