// Reception and the table upload through the real projector link, bound to
// the recording D2XX table.
#include <gtest/gtest.h>

#include "link-fixture.h"
#include "tracking-test-stream.h"
#include "tracking-threshold.h"

using namespace slate;
using test::Bytes;

namespace {

using LinkWiring = test::LinkFixture;

// With block maxima of 3 throughout, the message on the wire must equal one built from a table
// filled with 91. The bytes must arrive in a single write on device 1, with nothing written to
// device 0.
TEST_F(LinkWiring, ThresholdTableIsOneWriteOnTheCameraHandle)
{
    ThresholdLearner learner(&store, [](int, int, bool, int) { return true; });
    learner.blockMax().setTo(3);
    learner.buildThresholdTable(1, {});

    EXPECT_EQ(learner.sendThresholdTable(1, writeThrough(link())), FT_OK);
    ASSERT_EQ(fake.count("FT_Write"), 1);
    const Bytes written = fake.writtenBytes(1);
    ASSERT_EQ(written.size(), std::size_t(kTableMessageBytes));
    EXPECT_TRUE(fake.writtenBytes(0).empty());

    cv::Mat send(kTableMessageRows, kBlockCols, CV_8UC1, cv::Scalar(91));
    Bytes expected(kTableMessageBytes);
    buildThresholdMessage(send, expected.data());
    EXPECT_EQ(written, expected);
}

TEST_F(LinkWiring, GreyFramesArriveThroughTheLinkInUsbSizedChunks)
{
    Bytes frame1(kFrameBytes);
    Bytes frame2(kFrameBytes);
    // The periods 199 and 211 do not divide the 4096-byte transfer, so a dropped or repeated
    // transfer shifts the pattern, and the two frames cannot be mistaken for each other.
    for (int i = 0; i < kFrameBytes; ++i) {
        frame1[std::size_t(i)] = std::uint8_t(i % 199);
        frame2[std::size_t(i)] = std::uint8_t(i % 211);
    }
    Bytes stream = {1, 2, 3};  // the end of a frame sent before the mode change
    for (const Bytes* pFrame : {&frame1, &frame2}) {
        test::appendBytes(stream, test::markerBytes());
        test::appendBytes(stream, *pFrame);
    }
    test::appendBytes(stream, test::markerBytes());
    // The driver hands over what has arrived: whole 4096-byte transfers here.
    constexpr std::size_t kTransferBytes = 4096;
    // The three leading bytes keep the markers and frames from lining up with the transfers. The
    // last transfer is cut to what is left of the stream.
    for (std::size_t nAt = 0; nAt < stream.size(); nAt += kTransferBytes) {
        const std::size_t nEnd = std::min(nAt + kTransferBytes, stream.size());
        fake.devices[0].ReadChunks.emplace_back(stream.begin() + std::ptrdiff_t(nAt),
                                                stream.begin() + std::ptrdiff_t(nEnd));
    }

    ReceptionState reception;
    FrameAssembler assembler;
    std::vector<Bytes> frames;
    // One assembler serves both frames, so a completed frame is copied out at once, before the
    // next pieces are put into it.
    const GreyImageHandler handler = [&](int nDevNum, const std::uint8_t* p, int n) {
        EXPECT_EQ(nDevNum, 0);
        if (acceptGreyPiece(assembler, reception, p, n))
            frames.emplace_back(assembler.data(), assembler.data() + kFrameBytes);
    };
    const LinkReadFn read = readThrough(link());
    // The limit on passes turns a reader that stops consuming into a failed count below instead of
    // an endless loop.
    for (int nPass = 0; nPass < 1000 && !fake.devices[0].ReadChunks.empty(); ++nPass)
        runPieceLoop(read, store.deviceHandle(0), 0, reception, assembler, handler);

    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], frame1);
    EXPECT_EQ(frames[1], frame2);
}

}  // namespace
