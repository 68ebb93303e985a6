/*
 * Tests how a byte stream read in pieces is cut into frames at an eight-byte marker and gathered
 * into images. The parser tests call parsePiece directly and look at the piece record and at the
 * reception state, which carries a partly matched marker from one piece to the next. A randomised
 * test runs the whole piece loop and compares its frames with a slow reference search. The rest
 * check that the assembler accepts only frames of exactly one image, how the piece loop ends and
 * how the link is drained before use.
 */
#include <random>

#include <gtest/gtest.h>

#include "tracking-reception.h"
#include "tracking-test-stream.h"

using namespace slate;
using test::Bytes;

namespace {

// The default value 0x41 is not in the marker, which consists of 0x24 and 0x26 in turn, so filler
// can never start or continue a match.
Bytes filler(int n, std::uint8_t nValue = 0x41)
{
    return Bytes(std::size_t(n), nValue);
}

// One reception state and one piece record serve all parse() calls of a test, so a second call
// sees what the first one carried over.
struct ParseFixture : ::testing::Test {
    ReceptionState reception;
    PieceRecord piece;

    int parse(const Bytes& bytes)
    {
        // parsePiece takes the number of bytes from the record, so it has to be set before the
        // call.
        piece.nRead = int(bytes.size());
        return parsePiece(bytes.data(), piece, reception);
    }
    Bytes payload() const
    {
        // The payload belongs to the current frame and starts after the marker if the piece holds
        // one. tail() gives the bytes before the marker, which still belong to the frame that ends
        // there.
        return Bytes(piece.data.begin() + piece.nPos, piece.data.begin() + piece.nPos + piece.nSize);
    }
    Bytes tail() const
    {
        return Bytes(piece.data.begin() + piece.nTailPos,
                     piece.data.begin() + piece.nTailPos + piece.nTailSize);
    }
};

TEST_F(ParseFixture, MarkerSplitThreePlusFiveIsRecognised)
{
    // 637 filler bytes and three marker bytes make a full piece of 640. The parser cannot tell yet
    // whether the last three are data.
    Bytes first = filler(637, 0x10);
    first.insert(first.end(), {0x24, 0x26, 0x24});
    ASSERT_EQ(parse(first), 0);
    EXPECT_FALSE(reception.bFrameStart);
    EXPECT_EQ(reception.nSyncMatch, 3);
    EXPECT_EQ(payload(), filler(637, 0x10));  // the partial marker is held back

    // The other five marker bytes complete the match, so the payload begins at position 5 and 635
    // bytes remain of the 640.
    Bytes second = {0x26, 0x24, 0x26, 0x24, 0x26};
    test::appendBytes(second, filler(635, 0x20));
    ASSERT_EQ(parse(second), 0);
    EXPECT_TRUE(reception.bFrameStart);
    EXPECT_EQ(piece.nStartMatch, 3);
    EXPECT_EQ(piece.nTailSize, 0);  // the old frame ended with the first piece
    EXPECT_EQ(piece.nPos, 5);
    EXPECT_EQ(payload(), filler(635, 0x20));
    EXPECT_EQ(reception.nSyncMatch, 0);
}

TEST_F(ParseFixture, BrokenCarriedMatchIsDeliveredFirst)
{
    Bytes first = filler(637);
    first.insert(first.end(), {0x24, 0x26, 0x24});
    ASSERT_EQ(parse(first), 0);

    // 0x58 does not continue the match, so the three bytes held back were data after all. They go
    // in front of the new piece, which makes 3 + 640 = 643 bytes, more than one read delivers.
    Bytes second = {0x58};
    test::appendBytes(second, filler(639, 0x30));
    ASSERT_EQ(parse(second), 0);
    EXPECT_FALSE(reception.bFrameStart);
    EXPECT_EQ(piece.nDelRecoverySize, 3);
    EXPECT_EQ(piece.nPos, 0);
    ASSERT_EQ(piece.nSize, 643);
    Bytes expected = {0x24, 0x26, 0x24, 0x58};
    test::appendBytes(expected, filler(639, 0x30));
    EXPECT_EQ(payload(), expected);
}

TEST_F(ParseFixture, BrokenMatchEndingInDollarRestartsTheSearch)
{
    // "$&$" then "$" breaks the carried match but starts a new one that completes.
    reception.nSyncMatch = 3;
    // The first 0x24 does not fit after the carried "$&$", so those three bytes become the old
    // frame's tail. The same 0x24 starts a new match that completes at the eighth byte. What
    // follows is payload, including the 0x24 before 0x77, since the search has stopped.
    Bytes piece1 = {0x24, 0x26, 0x24, 0x26, 0x24, 0x26, 0x24, 0x26, 0x24, 0x77};
    ASSERT_EQ(parse(piece1), 0);
    EXPECT_TRUE(reception.bFrameStart);
    EXPECT_EQ(tail(), (Bytes{0x24, 0x26, 0x24}));
    EXPECT_EQ(piece.nDelRecoverySize, 3);
    EXPECT_EQ(piece.nPos, 8);
    EXPECT_EQ(payload(), (Bytes{0x24, 0x77}));
}

TEST_F(ParseFixture, OnlyTheFirstMarkerOfAPieceCounts)
{
    Bytes bytes = {0x01, 0x02};
    test::appendBytes(bytes, test::markerBytes());
    bytes.insert(bytes.end(), {0x03, 0x04});
    test::appendBytes(bytes, test::markerBytes());
    bytes.insert(bytes.end(), {0x24, 0x26});  // would be a partial match if searched
    ASSERT_EQ(parse(bytes), 0);
    EXPECT_TRUE(reception.bFrameStart);
    EXPECT_EQ(tail(), (Bytes{0x01, 0x02}));
    // Two data bytes and eight marker bytes come before the payload. The second marker and the
    // final "$&" stay in it as plain data, and no partial match is carried on.
    EXPECT_EQ(piece.nPos, 10);
    EXPECT_EQ(payload(), Bytes(bytes.begin() + 10, bytes.end()));
    EXPECT_EQ(reception.nSyncMatch, 0);
}

TEST_F(ParseFixture, ImpossibleReadSizesAreErrors)
{
    // One byte longer than a piece, so the buffer really holds as many bytes as the larger read
    // size claims.
    const Bytes bytes = filler(kPieceBytes + 1);
    for (int nRead : {kPieceBytes + 1, -1}) {
        // Set to true first, so the check below shows that the failing call itself clears it.
        reception.bFrameStart = true;
        piece.nRead = nRead;
        EXPECT_EQ(parsePiece(bytes.data(), piece, reception), -1) << nRead;
        EXPECT_FALSE(reception.bFrameStart);
    }
}

TEST_F(ParseFixture, OutOfRangeCarriedMatchStartsAfresh)
{
    // A carried match can be 0 to 7 bytes long, as eight complete the marker. With 9 treated as 0,
    // the 0x26 is plain data and the 0x24 begins a new match of length 1.
    reception.nSyncMatch = 9;
    ASSERT_EQ(parse({0x26, 0x24}), 0);
    EXPECT_EQ(piece.nStartMatch, 0);
    EXPECT_EQ(payload(), (Bytes{0x26}));
    EXPECT_EQ(reception.nSyncMatch, 1);
}

// The same search done the slow, obvious way over the whole stream, knowing
// where the pieces end (a piece is not searched past its first marker).
std::vector<Bytes> referenceFrames(const Bytes& stream, const std::vector<int>& pieceSizes)
{
    // Starts with one empty frame, which takes the bytes that come before the first marker.
    std::vector<Bytes> frames{Bytes{}};
    // Lives outside the loop over the pieces, so a marker split between two pieces is still found.
    // What it holds at the very end is not returned.
    Bytes held;
    std::size_t nAt = 0;
    for (int nSize : pieceSizes) {
        bool bFound = false;
        for (int k = 0; k < nSize; ++k) {
            const std::uint8_t b = stream[nAt++];
            if (bFound) {
                frames.back().push_back(b);
                continue;
            }
            held.push_back(b);
            // Gives up bytes from the front until the rest is a beginning of the marker again.
            // With "$&$" held and another "$" arriving, three bytes go to the frame and the last
            // "$" stays as a new start. held never outgrows the marker, because it is emptied at
            // full length.
            while (!held.empty() &&
                   !std::equal(held.begin(), held.end(), kFrameMarker.begin())) {
                frames.back().push_back(held.front());
                held.erase(held.begin());
            }
            if (held.size() == kFrameMarker.size()) {
                held.clear();
                frames.emplace_back();
                bFound = true;
            }
        }
    }
    return frames;
}

TEST(PieceLoop, EveryNonMarkerByteArrivesOnceInOrderWhateverThePieceBoundaries)
{
    std::mt19937 rng(20240917);
    for (int nRound = 0; nRound < 300; ++nRound) {
        // Payload rich in marker fragments: whole markers, partial ones and
        // lone "$" / "&" among ordinary bytes.
        Bytes stream;
        const int nTokens = 20 + int(rng() % 400);
        for (int t = 0; t < nTokens; ++t) {
            switch (rng() % 6) {
            case 0:
                test::appendBytes(stream, test::markerBytes());
                break;
            case 1:
                // Copies the first one to seven marker bytes, so never a whole marker. The next
                // token may complete it by chance, which the reference handles in the same way.
                stream.insert(stream.end(), kFrameMarker.begin(),
                              kFrameMarker.begin() + 1 + rng() % 7);
                break;
            case 2:
                for (int n = 1 + int(rng() % 10); n > 0; --n)
                    stream.push_back(rng() % 2 ? 0x24 : 0x26);
                break;
            default:
                for (int n = int(rng() % (rng() % 8 ? 30 : 200)); n > 0; --n)
                    stream.push_back(std::uint8_t(rng()));
            }
        }
        // Reads of a full piece mostly, some short and some empty.
        std::vector<int> chunks;
        std::vector<int> pieces;
        for (std::size_t nLeft = stream.size(); nLeft > 0;) {
            int n = rng() % 3 ? kPieceBytes : int(rng() % (kPieceBytes + 1));
            if (rng() % 4 == 0)
                n = int(rng() % 12);
            // The last read is cut to what is left, so the sizes add up to the length of the
            // stream. A size of 0 makes no progress but is kept, to cover empty reads.
            n = int(std::min<std::size_t>(std::size_t(n), nLeft));
            chunks.push_back(n);
            pieces.push_back(n);
            nLeft -= std::size_t(n);
        }

        test::ScriptedStream source(stream, chunks);
        // State, assembler and collector last for the whole stream, so matches and frames carry
        // across pieces as well as across passes of the loop.
        ReceptionState reception;
        FrameAssembler frame;
        test::FrameCollector collected{&reception};
        test::readAll(source, reception, frame, collected.handler());

        // What is still held as a partial marker at the very end is not data yet.
        const std::vector<Bytes> expected = referenceFrames(stream, pieces);
        ASSERT_EQ(collected.frames, expected) << "round " << nRound;
    }
}

struct FrameStream {
    Bytes bytes;
    std::vector<Bytes> whole;  // the frames of exactly 307200 bytes, in order
};

Bytes frameOf(int nLength, std::uint8_t nSeed)
{
    Bytes b(static_cast<std::size_t>(nLength));
    // The seed shifts the pattern, so frames of different seeds differ in content and a mix-up
    // between them would be noticed.
    for (int i = 0; i < nLength; ++i)
        b[std::size_t(i)] = std::uint8_t((i * 7 + nSeed) % 251);  // steps of 7: no "$&" in it
    return b;
}

int processedFrames(const Bytes& stream, std::vector<Bytes>* pFrames = nullptr)
{
    test::ScriptedStream source(stream);
    ReceptionState reception;
    FrameAssembler frame;
    int nProcessed = 0;
    const GreyImageHandler handler = [&](int, const std::uint8_t* p, int n) {
        if (!acceptGreyPiece(frame, reception, p, n))
            return;
        ++nProcessed;
        // The frame is copied at once, because the same assembler goes on to collect the next one.
        if (pFrames)
            pFrames->emplace_back(frame.data(), frame.data() + kFrameBytes);
    };
    test::readAll(source, reception, frame, handler);
    return nProcessed;
}

TEST(FrameAssembly, OnlyFramesOfExactlyOneImageAreProcessed)
{
    const Bytes good1 = frameOf(kFrameBytes, 1);
    const Bytes good2 = frameOf(kFrameBytes, 2);
    Bytes stream;
    for (const Bytes& f : {good1, frameOf(kFrameBytes - 1, 3), frameOf(kFrameBytes + 1, 4), good2}) {
        test::appendBytes(stream, test::markerBytes());
        test::appendBytes(stream, f);
    }
    // A frame's length is settled only when the next marker ends it, so the last frame needs a
    // marker behind it too.
    test::appendBytes(stream, test::markerBytes());

    std::vector<Bytes> frames;
    EXPECT_EQ(processedFrames(stream, &frames), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], good1);
    EXPECT_EQ(frames[1], good2);
}

TEST(FrameAssembly, OneByteTooLongIsDroppedEvenWhenTheImageEndsOnAPieceBoundary)
{
    // The marker ends the first piece, so the first 307200 bytes of the long
    // frame fill 480 whole pieces and the extra byte comes with the tail.
    Bytes stream = filler(kPieceBytes - kMarkerBytes);
    test::appendBytes(stream, test::markerBytes());
    test::appendBytes(stream, frameOf(kFrameBytes + 1, 5));
    test::appendBytes(stream, test::markerBytes());
    EXPECT_EQ(processedFrames(stream), 0);

    // The same layout with the right length is taken.
    Bytes exact = filler(kPieceBytes - kMarkerBytes);
    test::appendBytes(exact, test::markerBytes());
    test::appendBytes(exact, frameOf(kFrameBytes, 5));
    test::appendBytes(exact, test::markerBytes());
    EXPECT_EQ(processedFrames(exact), 1);
}

TEST(FrameAssembly, AssemblerOperations)
{
    FrameAssembler frame;
    EXPECT_EQ(frame.remaining(), kFrameBytes);
    const Bytes rows = frameOf(kFrameBytes, 9);
    frame.append(rows.data(), kFrameBytes - 1);
    EXPECT_FALSE(frame.isFull());
    // Five bytes are asked for, but there is room for one, and rows has just one left from here.
    // The append must cut the length before it reads.
    frame.append(rows.data() + kFrameBytes - 1, 5);  // only the one byte that fits
    EXPECT_TRUE(frame.isExactFrame());
    EXPECT_EQ(frame.remaining(), 0);

    cv::Mat grey;
    cv::Mat colour;
    frame.toImage(grey);
    frame.toColourImage(colour);
    ASSERT_EQ(grey.type(), CV_8UC1);
    ASSERT_EQ(colour.type(), CV_8UC3);
    // The image is stored row by row, so pixel (123, 321) comes from byte 321 x 640 + 123 =
    // 205563. In the colour image all three channels carry the grey value.
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 1}, {123, 321}, {639, 479}}) {
        const std::uint8_t v = rows[std::size_t(y * kFrameWidth + x)];
        EXPECT_EQ(grey.at<std::uint8_t>(y, x), v);
        EXPECT_EQ(colour.at<cv::Vec3b>(y, x), cv::Vec3b(v, v, v));
    }

    // A spoiled frame counts as full but not as exact, so it takes no more bytes and is not
    // accepted as an image. Appending leaves it spoiled, and reset makes it usable again.
    frame.spoil();
    EXPECT_TRUE(frame.isFull());
    EXPECT_FALSE(frame.isExactFrame());
    frame.append(rows.data(), 10);
    EXPECT_EQ(frame.position(), FrameAssembler::kSpoiled);
    frame.reset();
    EXPECT_EQ(frame.position(), 0u);
}

TEST(PieceLoop, EndsOnReadErrorShortReadParseErrorOrAfterAHundredPieces)
{
    ReceptionState reception;
    FrameAssembler frame;
    int nCalls = 0;
    const GreyImageHandler count = [&](int, const std::uint8_t*, int) { ++nCalls; };

    int nReads = 0;
    // Fills each request completely, so nothing but the limit on pieces can end the loop.
    const LinkReadFn endless = [&](FT_HANDLE, void*, FT_DWORD n, FT_DWORD* pRead) {
        ++nReads;
        *pRead = n;
        return FT_STATUS(FT_OK);
    };
    EXPECT_EQ(runPieceLoop(endless, nullptr, 0, reception, frame, count), PieceLoopEnd::PieceLimit);
    EXPECT_EQ(nReads, kPiecesPerPass);

    const LinkReadFn failing = [](FT_HANDLE, void*, FT_DWORD, FT_DWORD* pRead) {
        *pRead = 0;
        return FT_STATUS(FT_IO_ERROR);
    };
    // The endless reads have counted up the handler calls, so the count starts again at 0. It has
    // to stay there for the failing and the oversized read, since neither may hand on data.
    nCalls = 0;
    EXPECT_EQ(runPieceLoop(failing, nullptr, 0, reception, frame, count), PieceLoopEnd::ReadError);
    EXPECT_EQ(nCalls, 0);

    // Claims one byte more than was asked for, which parsePiece refuses as an impossible size.
    const LinkReadFn tooMuch = [](FT_HANDLE, void*, FT_DWORD n, FT_DWORD* pRead) {
        *pRead = n + 1;
        return FT_STATUS(FT_OK);
    };
    EXPECT_EQ(runPieceLoop(tooMuch, nullptr, 0, reception, frame, count), PieceLoopEnd::ParseError);
    EXPECT_EQ(nCalls, 0);

    // 100 bytes are less than a piece, so the loop ends after this one read instead of asking
    // again.
    test::ScriptedStream shortStream(filler(100));
    EXPECT_EQ(runPieceLoop(shortStream.reader(), nullptr, 0, reception, frame, count),
              PieceLoopEnd::ShortRead);
    EXPECT_EQ(shortStream.reads(), 1);
    EXPECT_EQ(nCalls, 1);  // the short piece is still handed on
}

TEST(Drain, TenSuccessfulReadsAndFailuresDoNotCount)
{
    ReceptionState reception;
    static std::uint8_t buffer[kDrainReadBytes];
    int nReads = 0;
    bool bFail = false;
    const LinkReadFn read = [&](FT_HANDLE, void*, FT_DWORD n, FT_DWORD* pRead) {
        ++nReads;
        EXPECT_EQ(n, FT_DWORD(kDrainReadBytes));
        *pRead = bFail ? 0 : n;
        return bFail ? FT_STATUS(FT_IO_ERROR) : FT_STATUS(FT_OK);
    };
    // A failed read ends the call at once with false and leaves the count at 0, so a later call
    // still has all its reads to do.
    bFail = true;
    EXPECT_FALSE(drainReception(read, nullptr, reception, buffer));
    EXPECT_EQ(nReads, 1);
    EXPECT_EQ(reception.nDrainCount, 0);

    bFail = false;
    EXPECT_TRUE(drainReception(read, nullptr, reception, buffer));
    EXPECT_EQ(reception.nDrainCount, kDrainReads);
    EXPECT_EQ(nReads, 1 + kDrainReads);
    // The count is kept in the reception state and has reached its goal, so this call returns true
    // without reading.
    EXPECT_TRUE(drainReception(read, nullptr, reception, buffer));
    EXPECT_EQ(nReads, 1 + kDrainReads);
}

}  // namespace
