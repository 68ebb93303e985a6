/*
 * Checks how camera pictures become QImages for the alignment view. The conversion from cv::Mat
 * comes first, then the two ways into AlignmentImager: whole grey frames through alignmentFrame,
 * and run records fed byte by byte through alignmentByte, where an end-of-frame record yields the
 * picture of the runs before it.
 */
#include <gtest/gtest.h>

#include "tracking-align-image.h"
#include "test-spot-records.h"

using namespace slate;

namespace {

using test::Record;
using test::runRecord;
const Record& kEndOfFrame = test::kEndOfFrameRecord;

std::vector<QImage> feed(AlignmentImager& imager, const Record& bytes)
{
    std::vector<QImage> images;
    for (std::uint8_t b : bytes)
        if (std::optional<QImage> image = imager.alignmentByte(b, 0))
            images.push_back(*image);
    return images;
}

// A Qt message handler is a plain function pointer and cannot capture, so the texts it collects go
// to a global that the test clears before use.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

TEST(ImageToQImage, ByChannelCount)
{
    cv::Mat colour(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));  // blue, green, red
    const QImage rgb = imageToQImage(colour);
    ASSERT_EQ(rgb.format(), QImage::Format_RGB888);
    EXPECT_EQ(rgb.size(), QSize(3, 2));
    // OpenCV stores blue, green, red and QImage wants red first: 10, 20, 30 has to come out as 30,
    // 20, 10.
    EXPECT_EQ(rgb.pixel(2, 1), qRgb(30, 20, 10));

    cv::Mat grey(2, 3, CV_8UC1, cv::Scalar(77));
    const QImage indexed = imageToQImage(grey);
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(indexed.colorCount(), 256);
    EXPECT_EQ(indexed.color(200), qRgb(200, 200, 200));
    EXPECT_EQ(indexed.pixelIndex(1, 1), 77);

    // The images own their pixels: the worker reuses its own at once.
    colour.setTo(0);
    grey.setTo(0);
    EXPECT_EQ(rgb.pixel(2, 1), qRgb(30, 20, 10));
    EXPECT_EQ(indexed.pixelIndex(1, 1), 77);
}

TEST(ImageToQImage, OtherImagesGiveNullAndTheWarning)
{
    for (const int nType : {CV_8UC2, CV_16UC1, CV_8UC4}) {
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        const QImage image = imageToQImage(cv::Mat(4, 4, nType, cv::Scalar(1)));
        // The previous handler goes back before the checks, so an early exit from the test cannot
        // leave the collector installed.
        qInstallMessageHandler(previous);
        EXPECT_TRUE(image.isNull()) << nType;
        EXPECT_EQ(g_warnings, QStringList{"Image cannot be converted."}) << nType;
    }
}

TEST(AlignmentImage, GreyFrameBecomesAColourPictureOnlyWhenWhole)
{
    AlignmentImager imager;
    FrameAssembler frame;
    ReceptionState reception;
    std::vector<std::uint8_t> bytes(kFrameBytes);
    for (int i = 0; i < kFrameBytes; ++i)
        bytes[i] = std::uint8_t(i / kFrameWidth);  // the row number

    struct Row {
        int nLength;
        bool bImage;
    };
    // The length has to match exactly: one byte too few and one byte too many both give no
    // picture.
    for (const Row row : {Row{kFrameBytes, true}, Row{kFrameBytes - 1, false}, Row{kFrameBytes + 1, false}}) {
        std::vector<std::uint8_t> data = bytes;
        // Cuts or zero-pads the buffer so that it really holds the number of bytes announced.
        data.resize(row.nLength, 0);
        frame.reset();
        reception.bFrameStart = true;
        const std::optional<QImage> image =
            imager.alignmentFrame(0, data.data(), row.nLength, frame, reception);
        ASSERT_EQ(image.has_value(), row.bImage) << row.nLength;
        if (image) {
            EXPECT_EQ(image->size(), QSize(kFrameWidth, kFrameHeight));
            // Each byte holds its row number, so a pixel of row 100 is grey 100 in all three
            // channels.
            EXPECT_EQ(image->pixel(5, 100), qRgb(100, 100, 100));
        }
    }
}

TEST(AlignmentImage, GreyFrameOnlyAtTheTail)
{
    AlignmentImager imager;
    FrameAssembler frame;
    ReceptionState reception;
    std::vector<std::uint8_t> data(kFrameBytes, 9);
    reception.bFrameStart = false;
    EXPECT_FALSE(imager.alignmentFrame(0, data.data(), kFrameBytes, frame, reception));
    reception.bFrameStart = true;
    // This call brings no new bytes: the picture comes from what the first call left in frame, so
    // frame must not be reset between the two.
    EXPECT_TRUE(imager.alignmentFrame(0, data.data(), 0, frame, reception));
}

TEST(AlignmentImage, EndOfFrameWithoutRunsGivesABlackPicture)
{
    AlignmentImager imager;
    imager.reset();
    const std::vector<QImage> images = feed(imager, kEndOfFrame);
    ASSERT_EQ(images.size(), 1u);
    const QImage& image = images.front();
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.size(), QSize(kFrameWidth, kFrameHeight));
    for (int y = 0; y < image.height(); ++y) {
        const uchar* pRow = image.constScanLine(y);
        ASSERT_TRUE(std::all_of(pRow, pRow + image.width(), [](uchar v) { return v == 0; })) << y;
    }
}

TEST(AlignmentImage, RunsShowInTheirFrameOnly)
{
    AlignmentImager imager;
    imager.reset();
    // Start field 9 means column 10 and row field 21 means row 20, so a length of 3 lights columns
    // 10 to 12 of row 20.
    Record bytes = runRecord(9, 21, 3);  // row values count from 1
    bytes.insert(bytes.end(), kEndOfFrame.begin(), kEndOfFrame.end());
    // The second end of frame has no runs of its own; a run left over from the first picture would
    // show in images[1].
    bytes.insert(bytes.end(), kEndOfFrame.begin(), kEndOfFrame.end());
    const std::vector<QImage> images = feed(imager, bytes);
    ASSERT_EQ(images.size(), 2u);
    for (int x : {10, 11, 12})
        EXPECT_EQ(images[0].pixelIndex(x, 20), 255) << x;
    EXPECT_EQ(images[0].pixelIndex(13, 20), 0);
    EXPECT_EQ(images[1].pixelIndex(11, 20), 0);
}

TEST(AlignmentImage, ResetDropsAHalfRecordAndTheRunsSoFar)
{
    AlignmentImager imager;
    imager.reset();
    const Record run = runRecord(9, 21, 3);
    feed(imager, run);
    // Stops in the middle of a record. If reset() kept these four bytes, the end-of-frame record
    // fed next would be taken for the rest of it.
    feed(imager, Record(run.begin(), run.begin() + 4));
    imager.reset();
    const std::vector<QImage> images = feed(imager, kEndOfFrame);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].pixelIndex(11, 20), 0);
}

}  // namespace
