/*
 * Checks the helpers for single-channel 8-bit images, on 480 by 640 input. Flat images, seeded
 * noise and drawn rectangles serve as input, and the results are compared with hand-worked numbers
 * or with a slower reference computed pixel by pixel in the test. Some helpers read their
 * destination as well as write it, so those tests start from a prepared destination and keep what
 * they need of its old content. The tests share no state and can run in any order.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "tracking-cvutils.h"

using namespace slate;
using namespace slate::kescvutils;

namespace {

cv::Mat blank(int nRows = 480, int nCols = 640, int nValue = 0)
{
    return cv::Mat(nRows, nCols, CV_8UC1, cv::Scalar(nValue));
}

// The same seed gives the same image on each run, so a failure can be repeated. The upper bound of
// fill is exclusive: 256 lets 255 occur.
cv::Mat noise(std::uint32_t nSeed, int nRows = 480, int nCols = 640)
{
    cv::Mat m(nRows, nCols, CV_8UC1);
    cv::RNG rng(nSeed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// The sizes are compared first because a != b throws for matrices of different sizes; the && keeps
// it from being evaluated then.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

TEST(CvUtils, MedianRefusesMoreThanEightSourcesAndLeavesTheDestination)
{
    // All nine elements are headers onto one pixel buffer, which is enough here because the
    // sources are only read. Their value 50 differs from the 7 in dst, so a median written despite
    // the refusal would show.
    std::vector<cv::Mat> sources(9, blank(480, 640, 50));
    cv::Mat dst = blank(480, 640, 7);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(cvMedianImageMono(sources.data(), 9, dst));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kescvutils::cvMedianImageMono, nNumOfSrcImages is too much.\n");
    EXPECT_TRUE(same(dst, blank(480, 640, 7)));
    EXPECT_FALSE(cvMedianImageMono(sources.data(), 0, dst));
    EXPECT_TRUE(same(dst, blank(480, 640, 7)));
}

// Sorted, the zeros take indices 0 to 3 and the nines 4 to 7. Index 8 / 2 = 4 gives 9, where the
// lower middle value would give 0 and the mean of the two 4.
TEST(CvUtils, MedianOfEightTakesTheFifthSmallest)
{
    // Every pixel holds 0, 0, 0, 0, 9, 9, 9, 9 over the sources, in an order
    // that differs from pixel to pixel.
    std::vector<cv::Mat> sources;
    // Each source needs a buffer of its own, as the loop below writes a different value into each;
    // copies of one Mat would share their pixels.
    for (int k = 0; k < 8; ++k)
        sources.push_back(blank());
    std::mt19937 rng(5);
    std::array<std::uint8_t, 8> values = {0, 0, 0, 0, 9, 9, 9, 9};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::shuffle(values.begin(), values.end(), rng);
            for (int k = 0; k < 8; ++k)
                sources[std::size_t(k)].at<std::uint8_t>(y, x) = values[std::size_t(k)];
        }
    cv::Mat dst = blank();
    ASSERT_TRUE(cvMedianImageMono(sources.data(), 8, dst));
    EXPECT_TRUE(same(dst, blank(480, 640, 9)));
}

// For an even count the upper of the two middle values is expected: n / 2 is index 0 for one
// source, 1 for two and 4 for eight.
TEST(CvUtils, MedianMatchesASortPerPixelForEveryCount)
{
    std::vector<cv::Mat> sources;
    for (std::uint32_t k = 0; k < 8; ++k)
        sources.push_back(noise(100 + k));
    for (int n = 1; n <= 8; ++n) {
        cv::Mat dst = blank();
        ASSERT_TRUE(cvMedianImageMono(sources.data(), n, dst));
        // The steps 7 and 3 have no factor in common with a power of two, so the samples reach
        // every position within a group of 8 or 16 pixels.
        for (int y = 0; y < 480; y += 7)
            for (int x = 0; x < 640; x += 3) {
                std::vector<std::uint8_t> v;
                for (int k = 0; k < n; ++k)
                    v.push_back(sources[std::size_t(k)].at<std::uint8_t>(y, x));
                std::sort(v.begin(), v.end());
                ASSERT_EQ(dst.at<std::uint8_t>(y, x), v[std::size_t(n / 2)])
                    << "n " << n << " at " << x << "," << y;
            }
    }
}

TEST(CvUtils, MaxPoolTakesTheBlockMaximumAndNeverLowers)
{
    const cv::Mat src = noise(1);
    cv::Mat dst = noise(2, 120, 160);
    // The pooling overwrites dst, and the expected value is the larger of the block's maximum and
    // what dst held before, so the old content has to be cloned.
    const cv::Mat before = dst.clone();
    cvMaxPool4Mono(src, dst);
    for (int by = 0; by < 120; ++by)
        for (int bx = 0; bx < 160; ++bx) {
            double dMax = 0;
            cv::minMaxLoc(src(cv::Rect(bx * 4, by * 4, 4, 4)), nullptr, &dMax);
            const int nExpected = std::max(int(dMax), int(before.at<std::uint8_t>(by, bx)));
            ASSERT_EQ(dst.at<std::uint8_t>(by, bx), nExpected) << bx << "," << by;
        }

    // A single bright pixel reaches its own block only.
    cv::Mat spot = blank();
    // Row 31 and column 44 fall in block (7, 11), on its last row and first column. An offset of
    // one row down or one column left would light a neighbouring block instead.
    spot.at<std::uint8_t>(4 * 7 + 3, 4 * 11) = 200;
    cv::Mat pooled = blank(120, 160);
    cvMaxPool4Mono(spot, pooled);
    EXPECT_EQ(pooled.at<std::uint8_t>(7, 11), 200);
    EXPECT_EQ(cv::countNonZero(pooled), 1);
}

TEST(CvUtils, PerPixelOperations)
{
    const cv::Mat a = noise(3);
    const cv::Mat b = noise(4);

    // The maximum and the mask work in place on their second argument, so each starts from a clone
    // and leaves the inputs intact for the comparison below.
    cv::Mat maxed = b.clone();
    cvMaxImageMono(a, maxed);
    cv::Mat diff = blank();
    cvSubtractMono(a, b, diff);
    cv::Mat thresh = blank();
    cvThresholdMono(a, 100, thresh);
    cv::Mat masked = a.clone();
    cvMaskMono(b, masked);

    for (int y = 0; y < 480; y += 5)
        for (int x = 0; x < 640; x += 3) {
            const int va = a.at<std::uint8_t>(y, x);
            const int vb = b.at<std::uint8_t>(y, x);
            ASSERT_EQ(maxed.at<std::uint8_t>(y, x), std::max(va, vb));
            // The difference stops at 0 instead of wrapping: 50 - 80 gives 0, not 226.
            ASSERT_EQ(diff.at<std::uint8_t>(y, x), std::max(va - vb, 0));
            ASSERT_EQ(thresh.at<std::uint8_t>(y, x), va > 100 ? 255 : 0);
            ASSERT_EQ(masked.at<std::uint8_t>(y, x), vb ? va : 0);
        }

    cv::Mat img = blank();
    // The arguments are row, then column, as with at(); unequal coordinates make a swap visible.
    cvSetPixel(img, 3, 5, 100);
    EXPECT_EQ(cvGetPixel(img, 3, 5), 100);
    EXPECT_EQ(img.at<std::uint8_t>(3, 5), 100);
    EXPECT_EQ(cvCountNonZeroMono(img), 1);
    cvThresholdMono(img, 100, thresh);  // strictly above
    // thresh still held the result for the noise image, so a count of 0 also shows that the whole
    // destination is rewritten.
    EXPECT_EQ(cvCountNonZeroMono(thresh), 0);

    cv::Mat cleared = blank(480, 640, 7);
    // 630 + 10 = 640 and 470 + 10 = 480, so the rectangle ends exactly at the image's last column
    // and row and clears 100 pixels.
    cvClearRectMono(cleared, cv::Rect(630, 470, 10, 10));
    EXPECT_EQ(cvCountNonZeroMono(cleared), 640 * 480 - 100);
    // This argument is a view whose rows lie 640 bytes apart, so the count has to follow the row
    // step rather than read 100 bytes in a run.
    EXPECT_EQ(cvCountNonZeroMono(cleared(cv::Rect(630, 470, 10, 10))), 0);
}

TEST(CvUtils, MeanIsTheTruncatedAverage)
{
    cv::Mat img = blank(480, 640, 2);
    EXPECT_EQ(cvMeanMono(img), 2);
    // The sum drops from 614400 to 614399; divided by 307200 pixels that is just under 2, which
    // truncates to 1 where rounding would give 2.
    img.at<std::uint8_t>(0, 0) = 1;  // sum 614399
    EXPECT_EQ(cvMeanMono(img), 1);
    EXPECT_EQ(cvMeanMono(blank(480, 640, 255)), 255);
}

TEST(CvUtils, CentroidInRect)
{
    cv::Mat img = blank();
    double dX = 0;
    double dY = 0;
    // With no lit pixel the call returns false but still sets the outputs, to the rectangle's
    // centre: 4 + 3 / 2.0 = 5.5 and 6 + 2 / 2.0 = 7.
    EXPECT_FALSE(cvCentroidInRect(img, cv::Rect(4, 6, 3, 2), dX, dY));
    EXPECT_DOUBLE_EQ(dX, 5.5);
    EXPECT_DOUBLE_EQ(dY, 7.0);

    img.at<std::uint8_t>(10, 20) = 255;
    img.at<std::uint8_t>(12, 23) = 1;
    img.at<std::uint8_t>(40, 40) = 255;  // outside the rectangle
    // Lit pixels count equally whatever their brightness: (20 + 23) / 2 = 21.5 and (10 + 12) / 2 =
    // 11. Weighting by 255 and 1 would pull the result almost onto the first pixel.
    EXPECT_TRUE(cvCentroidInRect(img, cv::Rect(15, 5, 10, 10), dX, dY));
    EXPECT_DOUBLE_EQ(dX, 21.5);
    EXPECT_DOUBLE_EQ(dY, 11.0);

    // A rectangle reaching past the image counts the part on it.
    img.at<std::uint8_t>(479, 639) = 9;
    EXPECT_TRUE(cvCentroidInRect(img, cv::Rect(630, 470, 20, 20), dX, dY));
    EXPECT_DOUBLE_EQ(dX, 639.0);
    EXPECT_DOUBLE_EQ(dY, 479.0);
}

TEST(CvUtils, MomentCentroid)
{
    const std::vector<cv::Point> square = {{10, 20}, {10, 30}, {20, 30}, {20, 20}};
    double dX = 0;
    double dY = 0;
    EXPECT_TRUE(cvMomentCentroid(square, dX, dY));
    EXPECT_NEAR(dX, 15.0, 1e-9);
    EXPECT_NEAR(dY, 25.0, 1e-9);

    // No area, so no moment centroid; the points' mean instead of a division by 0.
    EXPECT_FALSE(cvMomentCentroid({{4, 8}, {6, 8}}, dX, dY));
    EXPECT_DOUBLE_EQ(dX, 5.0);
    EXPECT_DOUBLE_EQ(dY, 8.0);
}

// The blob is one column short of the 400 that the next test accepts, though its area is larger
// than that 400 by 100 blob, so width decides. On refusal the mask is still cleared, while the
// rectangle keeps its old value.
TEST(CvUtils, LargestBlobTooNarrowIsNotChosen)
{
    cv::Mat img = blank();
    cv::rectangle(img, cv::Rect(100, 100, 399, 200), cv::Scalar(255), cv::FILLED);
    cv::Mat mask = blank(480, 640, 77);
    cv::Rect rect(1, 2, 3, 4);
    EXPECT_FALSE(cvLargestBlobRect(img, mask, rect));
    EXPECT_EQ(cvCountNonZeroMono(mask), 0);
    EXPECT_EQ(rect, cv::Rect(1, 2, 3, 4));
}

TEST(CvUtils, LargestBlobRectIsWidenedAndClipped)
{
    struct Case {
        const char* name;
        cv::Rect blob;
        cv::Rect expected;
    };
    // Position moves by 5 and size grows by 10, then the result is cut to the image. In the top
    // left case x goes from 2 to -3 and is raised to 0, but the width stays 450 + 10 = 460. At the
    // bottom right the width is cut to 640 - 225 = 415.
    const Case cases[] = {
        {"inside", {100, 100, 400, 100}, {95, 95, 410, 110}},
        {"top left corner", {2, 3, 450, 150}, {0, 0, 460, 160}},
        {"bottom right edge", {230, 370, 410, 110}, {225, 365, 415, 115}},
        {"whole image", {0, 0, 640, 480}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        cv::Mat img = blank();
        cv::rectangle(img, c.blob, cv::Scalar(255), cv::FILLED);
        cv::Mat mask;
        cv::Rect rect;
        ASSERT_TRUE(cvLargestBlobRect(img, mask, rect)) << c.name;
        EXPECT_EQ(rect, c.expected) << c.name;
        EXPECT_TRUE(same(mask, img)) << c.name;
    }
}

TEST(CvUtils, LargestBlobMaskIsTheChosenOutlineFilled)
{
    // A ring (its hole filled in the mask) beats a smaller solid blob, which
    // stays out of the mask; the image itself is left as it was.
    cv::Mat img = blank();
    cv::rectangle(img, cv::Rect(10, 10, 500, 250), cv::Scalar(255), cv::FILLED);
    cv::rectangle(img, cv::Rect(60, 60, 400, 150), cv::Scalar(0), cv::FILLED);
    // At 420 wide this blob would qualify alone, so it is the ring's greater size that keeps it
    // out.
    cv::rectangle(img, cv::Rect(10, 300, 420, 120), cv::Scalar(255), cv::FILLED);
    // A plain assignment would share the pixels and make the last check pass whatever the call did
    // to img.
    const cv::Mat before = img.clone();

    cv::Mat mask;
    cv::Rect rect;
    ASSERT_TRUE(cvLargestBlobRect(img, mask, rect));
    EXPECT_EQ(rect, cv::Rect(5, 5, 510, 260));
    cv::Mat expected = blank();
    cv::rectangle(expected, cv::Rect(10, 10, 500, 250), cv::Scalar(255), cv::FILLED);
    EXPECT_TRUE(same(mask, expected));
    EXPECT_TRUE(same(img, before));
}

}  // namespace
