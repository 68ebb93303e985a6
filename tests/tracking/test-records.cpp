#include <gtest/gtest.h>

#include "tracking-reception.h"
#include "test-spot-records.h"

using namespace slate;

namespace {

using test::Record;
using test::runRecord;

struct Fed {
    std::vector<RecordKind> kinds;  // complete records only
    std::vector<SpotRun> runs;
};

Fed feed(RecordParser& parser, const Record& bytes)
{
    Fed fed;
    for (std::uint8_t b : bytes) {
        const RecordKind kind = feedRecordByte(parser, b);
        if (kind == RecordKind::None)
            continue;
        fed.kinds.push_back(kind);
        if (kind == RecordKind::Run)
            fed.runs.push_back(decodeRunRecord(parser));
    }
    return fed;
}

cv::Mat blankSpotImage()
{
    return cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0));
}

TEST(SpotRecords, RunRecordLightsItsColumns)
{
    for (int nRowBytes : {1, 0}) {  // row value 1 and row value 0 both land on row 0
        RecordParser parser;
        const Fed fed = feed(parser, runRecord(9, nRowBytes, 3));
        ASSERT_EQ(fed.kinds, std::vector{RecordKind::Run});
        cv::Mat spot = blankSpotImage();
        paintRunRecord(parser, spot);
        EXPECT_EQ(cv::countNonZero(spot), 3);
        for (int x : {10, 11, 12})
            EXPECT_EQ(spot.at<std::uint8_t>(0, x), 255) << x;
    }
}

TEST(SpotRecords, RunsOffTheImageAreClippedOrIgnored)
{
    struct Case {
        const char* name;
        int nStart, nRow, nLength;
        int nLit;
        int nLitRow;
    };
    const Case cases[] = {
        {"last row", 0, 480, 2, 2, 479},
        {"below the image", 0, 481, 2, 0, -1},
        {"clipped at the right edge", 635, 10, 20, 4, 9},
        {"starts past the edge", 639, 10, 5, 0, -1},
        {"empty run", 20, 10, 0, 0, -1},
    };
    for (const Case& c : cases) {
        RecordParser parser;
        ASSERT_EQ(feed(parser, runRecord(c.nStart, c.nRow, c.nLength)).runs.size(), 1u) << c.name;
        cv::Mat spot = blankSpotImage();
        const cv::Rect lit = paintRunRecord(parser, spot);
        EXPECT_EQ(cv::countNonZero(spot), c.nLit) << c.name;
        EXPECT_EQ(lit.area(), c.nLit) << c.name;
        if (c.nLit > 0) {
            EXPECT_EQ(cv::countNonZero(spot.row(c.nLitRow)), c.nLit) << c.name;
            EXPECT_EQ(cv::countNonZero(spot(lit)), c.nLit) << c.name;
        }
    }
}

TEST(SpotRecords, EndOfFrameRecord)
{
    RecordParser parser;
    const Fed fed = feed(parser, {0x24, 0x38, 1, 2, 3, 4, 5, 6, 0x25, 0x26});
    EXPECT_EQ(fed.kinds, std::vector{RecordKind::EndOfFrame});
    EXPECT_EQ(parser.nIndex, 0);
}

TEST(SpotRecords, MalformedRecordsAreDroppedAndTheParserWaitsForTheNextDollar)
{
    struct Case {
        const char* name;
        Record bad;
    };
    const Case cases[] = {
        {"byte 9 not &", {0x24, 0x37, 0, 9, 0, 1, 0, 3, 0x25, 0x41}},
        {"byte 8 not %", {0x24, 0x37, 0, 9, 0, 1, 0, 3, 0x41, 0x26}},
        {"type 6", {0x24, 0x36}},
        {"type 9", {0x24, 0x39}},
        {"type 0", {0x24, 0x00}},
        {"noise before a record", {0x41, 0x26, 0x25, 0x37}},
    };
    for (const Case& c : cases) {
        RecordParser parser;
        Record bytes = c.bad;
        const Record good = runRecord(40, 7, 2);
        bytes.insert(bytes.end(), good.begin(), good.end());
        const Fed fed = feed(parser, bytes);
        ASSERT_EQ(fed.runs.size(), 1u) << c.name;
        EXPECT_EQ(fed.runs[0].nX0, 41) << c.name;
        EXPECT_EQ(fed.runs[0].nRow, 6) << c.name;
        EXPECT_EQ(fed.runs[0].nLength, 2) << c.name;
    }
}

TEST(SpotRecords, ByteEndingABadRecordIsNotTakenAsANewStart)
{
    // "$$7...": the second "$" is taken as the type byte and ends the record;
    // byte 9 "$" likewise. Neither starts a record of its own.
    for (Record bytes : {Record{0x24}, Record{0x24, 0x37, 0, 0, 0, 0, 0, 0, 0x25}}) {
        RecordParser parser;
        const Record good = runRecord(1, 1, 1);
        bytes.insert(bytes.end(), good.begin(), good.end());
        EXPECT_TRUE(feed(parser, bytes).kinds.empty());
    }
}

}  // namespace
