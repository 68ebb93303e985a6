// What slate-session reports and makes: the summary, the frames as
// pictures, a cut that still replays, the writes of two sessions compared.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "session-fixtures.h"
#include "session-tool.h"
#include "test-tempdir.h"

using namespace slate;
using namespace slate::session;
using namespace slate::test;

namespace {

// Builds the ten bytes for one lit run, given in picture coordinates. The column is stored one
// lower and the row one higher, high byte first: runRecord(100, 50, 20) gives 24 37 00 63 00 33 00
// 14 25 26. The column must be at least 1, as 0 would wrap to FF FF.
std::vector<std::uint8_t> runRecord(int nFirstColumn, int nRow, int nLength)
{
    const int nStart = nFirstColumn - 1, nRowField = nRow + 1;
    return {0x24, 0x37, std::uint8_t(nStart >> 8), std::uint8_t(nStart), std::uint8_t(nRowField >> 8),
            std::uint8_t(nRowField), std::uint8_t(nLength >> 8), std::uint8_t(nLength), 0x25, 0x26};
}

// Has the same ten-byte layout as a run, told apart by its second byte.
const std::vector<std::uint8_t> kEndOfFrame = {0x24, 0x38, 0, 1, 0, 1, 0, 0, 0x25, 0x26};

// The small session, then a spot frame with one run, a switch to grey
// output and one grey frame (a gradient) that comes in two reads.
std::vector<Event> streamSession()
{
    std::vector<Event> events = smallSession();
    events.pop_back();  // the close comes last
    std::vector<std::uint8_t> spots = runRecord(100, 50, 20);
    spots.insert(spots.end(), kEndOfFrame.begin(), kEndOfFrame.end());
    // The run and the end mark make 20 bytes. The second argument of call() is the time in
    // milliseconds, as the cut and the duration below show.
    events.push_back(call(CallKind::Read, 50, 1, spots, 20, 20));
    events.push_back(call(CallKind::Write, 60, 1, packet(0x06, 0, 0, 1), 6, 6));
    std::vector<std::uint8_t> grey = {0x24, 0x26, 0x24, 0x26, 0x24, 0x26, 0x24, 0x26};
    // The value is a third of the column, so column 300 holds 100 and the last one, 639, holds
    // 213, which still fits a byte.
    for (int i = 0; i < 640 * 480; ++i)
        grey.push_back(std::uint8_t(i % 640 / 3));
    // Half of 8 + 307200 bytes is 153604. The first read therefore ends four pixels before the end
    // of a row, and the frame has to be joined in the middle of it.
    const std::size_t nHalf = grey.size() / 2;
    events.push_back(call(CallKind::Read, 80, 1, {grey.begin(), grey.begin() + std::ptrdiff_t(nHalf)}));
    events.push_back(call(CallKind::Read, 95, 1, {grey.begin() + std::ptrdiff_t(nHalf), grey.end()}));
    events.push_back(call(CallKind::Close, 100));
    return events;
}

}  // namespace

TEST(SessionTool, InfoNamesTheModuleTheModesAndTheirBytes)
{
    const SessionInfo info = summarize(streamSession());
    ASSERT_EQ(info.modules.size(), 1u);
    const ModuleInfo& m = info.modules[0];
    EXPECT_EQ(m.strSerial, "SER0001");
    // Two writes come from the small session and one is the switch at 60 ms.
    EXPECT_EQ(m.nWrites, 3u);
    // Every read follows the switch to grey output (the second write).
    EXPECT_EQ(m.bytesPerMode.at(StreamMode::Grey), 2u + 20u + 8u + 640u * 480u);
    EXPECT_EQ(info.nDurationNs, 100'000'000u);
    const std::string text = formatInfo(info);
    EXPECT_NE(text.find("modules: SER0001"), std::string::npos) << text;
    EXPECT_NE(text.find("mode 1 (grey)"), std::string::npos) << text;
    EXPECT_NE(text.find("duration 0.100 s"), std::string::npos) << text;
}

TEST(SessionTool, FramesBecomePictures)
{
    TempFolder folder;
    std::vector<Event> events = streamSession();
    // The spot frame before the switch to grey output.
    events.insert(events.begin() + 6, call(CallKind::Read, 8, 1, [] {
        std::vector<std::uint8_t> b = runRecord(100, 50, 20);
        b.insert(b.end(), kEndOfFrame.begin(), kEndOfFrame.end());
        return b;
    }()));
    std::string strError;
    const QString strOut = folder.path() + "/frames";
    // Two pictures and not three: the spot bytes at 50 ms arrive after the switch to grey output
    // and make no picture.
    ASSERT_EQ(writeFrames(events, strOut, 10, strError), 2) << strError;
    const QImage spots(strOut + "/open1-spots-00001.png");
    ASSERT_FALSE(spots.isNull());
    // The run of 20 starts at column 100, so 119 is its last lit pixel and 120 is dark. An error
    // of one in the stored column or row would show at these edges.
    EXPECT_EQ(qGray(spots.pixel(100, 50)), 255);
    EXPECT_EQ(qGray(spots.pixel(119, 50)), 255);
    EXPECT_EQ(qGray(spots.pixel(120, 50)), 0);
    EXPECT_EQ(qGray(spots.pixel(100, 51)), 0);
    const QImage grey(strOut + "/open1-grey-00001.png");
    ASSERT_EQ(grey.size(), QSize(640, 480));
    EXPECT_EQ(qGray(grey.pixel(300, 200)), 100);
}

TEST(SessionTool, ACutKeepsTheSetUpAndTheWritesAndDropsTheEarlierReads)
{
    const std::vector<Event> events = streamSession();
    // The window runs from 40 to 90 ms. The reads at 50 and 80 ms and the write at 60 ms lie
    // inside; the read at 95 ms and the close at 100 ms fall away.
    const std::vector<Event> cut = cutSession(events, 40'000'000, 90'000'000);
    std::vector<CallKind> kinds;
    for (const Event& e : cut)
        kinds.push_back(e.eKind);
    EXPECT_EQ(kinds, (std::vector<CallKind>{CallKind::CreateDeviceInfoList, CallKind::Open, CallKind::EeRead,
                                            CallKind::ReadEE, CallKind::SetTimeouts, CallKind::Write,
                                            CallKind::Write, CallKind::Read, CallKind::Write, CallKind::Read}));
    EXPECT_EQ(cut.front().nTimeNs, 0u);
    // Times are counted from the start of the window, so the read at 80 ms now stands at 40 ms,
    // while the set-up kept from before it starts at 0.
    EXPECT_EQ(cut.back().nTimeNs, 40'000'000u);
    std::vector<Event> back;
    ASSERT_TRUE(readSession(encodeSession(cut, true), back).bOk);
}

TEST(SessionTool, DiffFindsTheWritesThatDiffer)
{
    const std::vector<Event> a = streamSession();
    EXPECT_EQ(diffWrites(a, a).nDiffering, 0u);
    std::vector<Event> b = a;
    // Changes byte 4 of the second write from 01 to 04.
    b[7].bytes[4] = 4;
    // Goes in before the close, as a write that the first session does not have.
    b.insert(b.end() - 1, call(CallKind::Write, 99, 1, packet(0x01, 0, 0, 0), 6, 6));
    const WriteDiff diff = diffWrites(a, b);
    // Three pairs and the one write without a partner, which counts as compared and as differing.
    EXPECT_EQ(diff.nCompared, 4u);
    EXPECT_EQ(diff.nDiffering, 2u);
    ASSERT_EQ(diff.firstDifferences.size(), 2u);
    EXPECT_NE(diff.firstDifferences[0].find("open 1 write 2"), std::string::npos) << diff.firstDifferences[0];
    EXPECT_NE(diff.firstDifferences[0].find("6 bytes [24 06 00 00 01 26] against 6 bytes [24 06 00 00 04 26], "
                                            "first difference at byte 4"),
              std::string::npos)
        << diff.firstDifferences[0];
    EXPECT_NE(diff.firstDifferences[1].find("only in the second"), std::string::npos);
}
