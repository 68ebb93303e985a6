/*
 * Combines, thresholds and measures 8-bit images, and picks the largest blob out of a thresholded
 * one. The functions keep no state between calls; results travel through the caller's images and
 * buffers. In the dot sweep a thresholded difference image goes to cvLargestBlobRect, which walks
 * the outer contours from firstOuterContour, draws the winner into a mask and gets its enlarged
 * box from cvGrownBlobRect; that mask then limits the dot image.
 */
#include "tracking-cvutils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "settings-camera-geometry.h"

namespace slate::kescvutils {

namespace {

constexpr int kPoolBlock = 4;
constexpr int kMedianChunk = 64;
constexpr int kBlobGrowPx = 5;

}  // namespace

void cvMaxImageMono(const cv::Mat& src, cv::Mat& dst)
{
    // dst is input as well as output, so it needs valid content before the first of a run of
    // calls.
    cv::max(dst, src, dst);
}

void cvMaxPool4Mono(const cv::Mat& src, cv::Mat& dst)
{
    // Maxima are taken down four rows into this one-row buffer, then across four of its columns,
    // so each source pixel is read once.
    std::uint8_t colMax[kFrameWidth];
    for (int nBy = 0; nBy < kFrameHeight / kPoolBlock; ++nBy) {
        const std::uint8_t* p0 = src.ptr<std::uint8_t>(nBy * kPoolBlock);
        const std::uint8_t* p1 = src.ptr<std::uint8_t>(nBy * kPoolBlock + 1);
        const std::uint8_t* p2 = src.ptr<std::uint8_t>(nBy * kPoolBlock + 2);
        const std::uint8_t* p3 = src.ptr<std::uint8_t>(nBy * kPoolBlock + 3);
        for (int x = 0; x < kFrameWidth; ++x)
            colMax[x] = std::max(std::max(p0[x], p1[x]), std::max(p2[x], p3[x]));
        std::uint8_t* pDst = dst.ptr<std::uint8_t>(nBy);
        for (int nBx = 0; nBx < kFrameWidth / kPoolBlock; ++nBx) {
            const std::uint8_t* c = colMax + nBx * kPoolBlock;
            const std::uint8_t m = std::max(std::max(c[0], c[1]), std::max(c[2], c[3]));
            pDst[nBx] = std::max(pDst[nBx], m);
        }
    }
}

bool cvMedianImageMono(const cv::Mat* pSrcImages, int nNumOfSrcImages, cv::Mat& dst)
{
    // The limit is the first dimension of rows below; a larger count would write past that array.
    if (nNumOfSrcImages > kMaxMedianSources) {
        std::printf("kescvutils::cvMedianImageMono, nNumOfSrcImages is too much.\n");
        return false;
    }
    if (nNumOfSrcImages < 1)
        return false;

    // Chunks of kMedianChunk pixels of a row, the n source rows sorted
    // column-wise by an insertion network of min/max passes. The passes are
    // branch-free with a fixed length, so the compiler vectorises them; a
    // short last chunk is sorted with whatever is left in the padding.
    const int n = nNumOfSrcImages;
    std::uint8_t rows[kMaxMedianSources][kMedianChunk] = {};
    for (int y = 0; y < dst.rows; ++y) {
        std::uint8_t* pDst = dst.ptr<std::uint8_t>(y);
        for (int x0 = 0; x0 < dst.cols; x0 += kMedianChunk) {
            const int nChunk = std::min(kMedianChunk, dst.cols - x0);
            for (int k = 0; k < n; ++k)
                std::copy_n(pSrcImages[k].ptr<std::uint8_t>(y) + x0, nChunk, rows[k]);
            // After pass i, rows 0 to i are ascending at each x. There is no early exit, so 8
            // sources take 28 min/max passes whatever the pixel values.
            for (int i = 1; i < n; ++i) {
                for (int j = i; j > 0; --j) {
                    // Plain ternaries on unsigned: std::min of bytes keeps
                    // a branch that stops GCC's vectoriser.
                    for (int x = 0; x < kMedianChunk; ++x) {
                        const unsigned a = rows[j - 1][x];
                        const unsigned b = rows[j][x];
                        rows[j - 1][x] = std::uint8_t(a < b ? a : b);
                        rows[j][x] = std::uint8_t(a < b ? b : a);
                    }
                }
            }
            // With 5 sources index 2 is the true middle; with 4 it is also 2, the upper of the two
            // middle values and not their mean.
            std::copy_n(rows[n / 2], nChunk, pDst + x0);
        }
    }
    return true;
}

void cvSubtractMono(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst)
{
    cv::subtract(a, b, dst);  // saturates at 0 for 8-bit images
}

void cvThresholdMono(const cv::Mat& src, int nThreshold, cv::Mat& dst)
{
    // A dst that already has the right size and type is written in place, so fastThreshold can
    // pass a view and find the result in the image behind it.
    cv::threshold(src, dst, double(nThreshold), 255.0, cv::THRESH_BINARY);
}

void cvMaskMono(const cv::Mat& mask, cv::Mat& image)
{
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* pMask = mask.ptr<std::uint8_t>(y);
        std::uint8_t* pImage = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x)
            pImage[x] = pMask[x] ? pImage[x] : 0;
    }
}

int cvCountNonZeroMono(const cv::Mat& image)
{
    return cv::countNonZero(image);
}

void cvClearRectMono(cv::Mat& image, const cv::Rect& rect)
{
    // rect is used unclipped, unlike in cvCentroidInRect, so the caller must keep it on the image.
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        std::memset(image.ptr<std::uint8_t>(y) + rect.x, 0, std::size_t(rect.width));
}

int cvMeanMono(const cv::Mat& image)
{
    // The divisor is the full frame whatever the image's size: a 320 x 240 view filled with 200
    // would give 50.
    const auto nSum = static_cast<long long>(cv::sum(image)[0]);
    return int(nSum / kFrameBytes);
}

bool cvCentroidInRect(const cv::Mat& image, const cv::Rect& rect, double& dX, double& dY)
{
    // A rect wholly off the image leaves an empty area, counts nothing and ends in the fallback
    // below.
    const cv::Rect area = rect & cv::Rect(0, 0, image.cols, image.rows);
    long long nSumX = 0;
    long long nSumY = 0;
    long long nCount = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        const std::uint8_t* pRow = image.ptr<std::uint8_t>(y);
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (pRow[x]) {
                nSumX += x;
                nSumY += y;
                ++nCount;
            }
        }
    }
    if (nCount == 0) {
        dX = rect.x + rect.width / 2.0;
        dY = rect.y + rect.height / 2.0;
        return false;
    }
    dX = double(nSumX) / double(nCount);
    dY = double(nSumY) / double(nCount);
    return true;
}

bool cvMomentCentroid(const std::vector<cv::Point>& contour, double& dX, double& dY)
{
    const cv::Moments m = cv::moments(contour);
    if (m.m00 != 0.0) {
        dX = m.m10 / m.m00;
        dY = m.m01 / m.m00;
        return true;
    }
    dX = 0.0;
    dY = 0.0;
    for (const cv::Point& p : contour) {
        dX += p.x;
        dY += p.y;
    }
    // An empty contour skips the division and leaves (0, 0).
    if (!contour.empty()) {
        dX /= double(contour.size());
        dY /= double(contour.size());
    }
    return false;
}

int firstOuterContour(const std::vector<cv::Vec4i>& hierarchy)
{
    for (int i = 0; i < int(hierarchy.size()); ++i) {
        // Entry 3 is the parent and entry 1 the previous sibling; having neither marks the head of
        // the outer chain, so a walk from here misses none.
        if (hierarchy[i][3] < 0 && hierarchy[i][1] < 0)
            return i;
    }
    return -1;
}

bool cvLargestBlobRect(const cv::Mat& image, cv::Mat& mask, cv::Rect& rect)
{
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    return cvLargestBlobRect(image, cv::Rect(0, 0, image.cols, image.rows), mask, rect, contours,
                             hierarchy);
}

bool cvLargestBlobRect(const cv::Mat& image, const cv::Rect& searchArea, cv::Mat& mask,
                       cv::Rect& rect, std::vector<std::vector<cv::Point>>& contours,
                       std::vector<cv::Vec4i>& hierarchy)
{
    // An empty area skips the search, and contours left from the caller's last call would then be
    // taken for new ones.
    contours.clear();
    hierarchy.clear();
    const cv::Rect area = searchArea & cv::Rect(0, 0, image.cols, image.rows);
    // The area.tl() offset puts the points back into whole-image coordinates, which the mask and
    // the box need.
    if (!area.empty())
        cv::findContours(image(area), contours, hierarchy, cv::RETR_CCOMP,
                         cv::CHAIN_APPROX_SIMPLE, area.tl());

    // Outer contours only, in the order the two-level retrieval chains them.
    int nChosen = -1;
    double dBestArea = 0.0;
    for (int i = firstOuterContour(hierarchy); i >= 0; i = hierarchy[i][0]) {
        const cv::Rect box = cv::boundingRect(contours[i]);
        // The area is that of the polygon through the border pixels' centres, holes included: a
        // solid 400 x 100 block measures 399 x 99 = 39501.
        const double dArea = cv::contourArea(contours[i]);
        if (box.width < kBlobMinWidth || box.height < kBlobMinHeight || dArea < kBlobMinArea)
            continue;
        // On equal areas the earlier contour stays. chooseScreenBlobs uses the same comparison, so
        // change both together.
        if (nChosen < 0 || dArea > dBestArea) {
            nChosen = i;
            dBestArea = dArea;
        }
    }

    // Cleared before the early return, so a failed search leaves an empty mask, while rect keeps
    // its old value.
    mask.create(kFrameHeight, kFrameWidth, CV_8UC1);
    mask.setTo(0);
    if (nChosen < 0)
        return false;
    cv::drawContours(mask, contours, nChosen, cv::Scalar(255), cv::FILLED);
    rect = cvGrownBlobRect(cv::boundingRect(contours[nChosen]));
    return true;
}

cv::Rect cvGrownBlobRect(const cv::Rect& box)
{
    cv::Rect rect;
    rect.x = std::max(box.x - kBlobGrowPx, 0);
    rect.y = std::max(box.y - kBlobGrowPx, 0);
    // A box at x = 100 of width 538 starts at 95 and gets min(545, 548) = 545, ending exactly at
    // column 640.
    rect.width = std::min(kFrameWidth - rect.x, box.width + 2 * kBlobGrowPx);
    rect.height = std::min(kFrameHeight - rect.y, box.height + 2 * kBlobGrowPx);
    return rect;
}

}  // namespace slate::kescvutils
