/*
 * Feeds hand-made and random bytes to the spot record parser and checks the runs, end-of-frame
 * marks and painted pixels that result. The tests on single records go through feed(), which
 * pushes one byte at a time and decodes a run as soon as its last byte completes it; the painting
 * tests then hand the same parser on to paintRunRecord(). The last test takes the byte-wise parser
 * as its reference and requires parseRecords() to give the same runs and frame ends when the bytes
 * arrive in pieces of random size.
 */
#include <algorithm>
#include <random>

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

// Decoding happens inside the loop because decodeRunRecord() reads the record out of the parser
// itself, so it has to run before further bytes change the parser's state. After the last byte the
// parser still holds its record, which the painting tests rely on.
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

// Every pixel starts at zero, so a non-zero count after painting is the number of pixels painted.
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
        // The first lit column is the start value plus one: start 9 with length 3 covers 10, 11
        // and 12.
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
        // Read only when nLit is above 0; -1 marks the cases that light no row.
        int nLitRow;
    };
    // Image column is start + 1 and image row is row - 1. Start 635 begins at column 636, so of 20
    // pixels only 636 to 639 fit; start 639 would begin at column 640 and lights nothing.
    const Case cases[] = {
        {"last row", 0, 480, 2, 2, 479},
        {"below the image", 0, 481, 2, 0, -1},
        {"clipped at the right edge", 635, 10, 20, 4, 9},
        {"starts past the edge", 639, 10, 5, 0, -1},
        {"empty run", 20, 10, 0, 0, -1},
    };
    for (const Case& c : cases) {
        RecordParser parser;
        // A run outside the image is still a complete record: the parser reports it, and it is the
        // painting that cuts it.
        ASSERT_EQ(feed(parser, runRecord(c.nStart, c.nRow, c.nLength)).runs.size(), 1u) << c.name;
        cv::Mat spot = blankSpotImage();
        const cv::Rect lit = paintRunRecord(parser, spot);
        EXPECT_EQ(cv::countNonZero(spot), c.nLit) << c.name;
        // The returned rectangle covers just the lit pixels, so its area is the clipped length, or
        // 0 when nothing was painted.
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
    // No bad sequence has a second 0x24, so the good record's own "$" is the first byte that can
    // start anything new.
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
        // Decodes to column 41 and row 6, while the bad run records carry start 9, so the one run
        // found can only be this one.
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
        // With 1 for all three values the record has no 0x24 after its first byte, so once that
        // byte is swallowed nothing left can start a record.
        const Record good = runRecord(1, 1, 1);
        bytes.insert(bytes.end(), good.begin(), good.end());
        EXPECT_TRUE(feed(parser, bytes).kinds.empty());
    }
}

}  // namespace

// A piece at a time gives the records byte by byte gives: on streams of
// good records mixed with every way a record can go wrong, cut anywhere.
TEST(SpotRecords, PiecesGiveTheRecordsOfTheByteWiseParser)
{
    std::mt19937 rng(11);
    const auto byte = [&rng] { return std::uint8_t(rng()); };
    for (int nStream = 0; nStream < 300; ++nStream) {
        Record stream;
        const int nParts = 1 + int(rng() % 60);
        for (int k = 0; k < nParts; ++k) {
            Record part = runRecord(int(rng() % 700), int(rng() % 500), int(rng() % 40));
            // Two of the eight outcomes leave the record good. A random type or closing byte may
            // happen to be valid, which does not matter: the expectation comes from the byte-wise
            // parser, not from the case chosen.
            switch (rng() % 8) {
            case 0:
                part[1] = 0x38;  // end of frame
                break;
            case 1:
                part[1] = byte();  // bad type
                break;
            case 2:
                part[8 + rng() % 2] = byte();  // bad closing bytes
                break;
            case 3:
                // Leaves 0 to kRecordBytes - 1 bytes, so the next part's "$" can be taken as a
                // byte of this one.
                part.resize(rng() % kRecordBytes);  // cut short
                break;
            case 4:
                part = {0x24, 0x24, 0x37};  // a "$" that eats the next one
                break;
            case 5:
                for (int i = 0; i < 5; ++i)
                    part.push_back(byte());
                break;
            default:
                break;
            }
            stream.insert(stream.end(), part.begin(), part.end());
        }

        RecordParser byteWise;
        std::vector<std::pair<RecordKind, int>> expected;  // kind and the byte count after it
        std::vector<SpotRun> expectedRuns;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            const RecordKind kind = feedRecordByte(byteWise, stream[i]);
            if (kind != RecordKind::None)
                expected.emplace_back(kind, int(i) + 1);
            if (kind == RecordKind::Run)
                expectedRuns.push_back(decodeRunRecord(byteWise));
        }

        RecordParser parser;
        std::vector<std::pair<RecordKind, int>> got;
        std::vector<SpotRun> gotRuns;
        int nAt = 0;
        while (nAt < int(stream.size())) {
            // Pieces of 1 to 40 bytes can end inside a record or hold several, so parser state has
            // to carry over from one call to the next.
            const int nPiece = std::min(int(stream.size()) - nAt, 1 + int(rng() % 40));
            int nUsed = 0;
            // parseRecords() returns at an end of frame even with bytes left, so it is called
            // again for the rest. This loop ends only if each call uses at least one byte.
            while (nUsed < nPiece) {
                bool bEnd = false;
                const int nBase = nAt + nUsed;
                nUsed += parseRecords(parser, stream.data() + nBase, nPiece - nUsed, bEnd,
                                      [&](const SpotRun& run) {
                                          gotRuns.push_back(run);
                                          // The callback is not told where the run ended, so
                                          // positions are compared for end-of-frame records alone.
                                          got.emplace_back(RecordKind::Run, -1);
                                      });
                if (bEnd)
                    got.emplace_back(RecordKind::EndOfFrame, nAt + nUsed);
            }
            nAt += nPiece;
        }
        ASSERT_EQ(got.size(), expected.size()) << nStream;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].first, expected[i].first) << nStream << " record " << i;
            if (got[i].first == RecordKind::EndOfFrame) {
                ASSERT_EQ(got[i].second, expected[i].second) << nStream << " record " << i;
            }
        }
        ASSERT_EQ(gotRuns.size(), expectedRuns.size()) << nStream;
        for (std::size_t i = 0; i < gotRuns.size(); ++i) {
            EXPECT_EQ(gotRuns[i].nX0, expectedRuns[i].nX0);
            EXPECT_EQ(gotRuns[i].nRow, expectedRuns[i].nRow);
            EXPECT_EQ(gotRuns[i].nLength, expectedRuns[i].nLength);
        }
        // A stream can stop inside a record; both parsers must then be waiting at the same byte.
        EXPECT_EQ(parser.nIndex, byteWise.nIndex) << nStream;
    }
}
