#pragma once
// Pixel operations of the tracking engine on 8-bit single-channel images,
// 640 x 480 unless a function says otherwise. Free functions: they take the
// images they work on and own nothing. Destinations must already have the
// source's size and type; the per-pixel loops allocate nothing.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace slate::kescvutils {

inline constexpr int kMaxMedianSources = 8;

// What the screen blob search accepts.
inline constexpr int kBlobMinWidth = 400;
inline constexpr int kBlobMinHeight = 100;
inline constexpr double kBlobMinArea = 14400.0;

inline std::uint8_t cvGetPixel(const cv::Mat& image, int nRow, int nCol)
{
    return image.ptr<std::uint8_t>(nRow)[nCol];
}

inline void cvSetPixel(cv::Mat& image, int nRow, int nCol, std::uint8_t nValue)
{
    image.ptr<std::uint8_t>(nRow)[nCol] = nValue;
}

// dst = max(dst, src), per pixel; any equal sizes.
void cvMaxImageMono(const cv::Mat& src, cv::Mat& dst);

// For every 4 x 4 block of src (640 x 480) its largest pixel m; dst (160 x 120)
// at the block takes m where m is larger. Never lowers dst.
void cvMaxPool4Mono(const cv::Mat& src, cv::Mat& dst);

// Per pixel, the value at index n / 2 of the n source values sorted
// ascending (for 8 sources the fifth smallest). More than 8 sources are
// refused with a message on standard output and dst is left untouched; no
// source at all is refused quietly. Returns whether dst was written.
bool cvMedianImageMono(const cv::Mat* pSrcImages, int nNumOfSrcImages, cv::Mat& dst);

// a - b where positive, else 0.
void cvSubtractMono(const cv::Mat& a, const cv::Mat& b, cv::Mat& dst);

// 255 where src > nThreshold, else 0.
void cvThresholdMono(const cv::Mat& src, int nThreshold, cv::Mat& dst);

// image pixels where mask is 0 become 0.
void cvMaskMono(const cv::Mat& mask, cv::Mat& image);

int cvCountNonZeroMono(const cv::Mat& image);

// Pixels inside rect (which must lie on the image) become 0; for the small
// windows of the pen tracker, without the cost of a general setTo.
void cvClearRectMono(cv::Mat& image, const cv::Rect& rect);

// Sum of all pixels / 307200, integer division.
int cvMeanMono(const cv::Mat& image);

// Mean column and row of the non-zero pixels inside rect (the part of it on
// the image). Without any: false, with the rectangle's centre.
bool cvCentroidInRect(const cv::Mat& image, const cv::Rect& rect, double& dX, double& dY);

// m10 / m00, m01 / m00 of the contour's spatial moments. A contour without
// area (a point or a line) has none: false, with the mean of its points.
bool cvMomentCentroid(const std::vector<cv::Point>& contour, double& dX, double& dY);

// The largest outer contour of a 0/255 image whose bounding box is at least
// 400 x 100 and whose area is at least 14400: drawn filled into mask (cleared
// first, made 640 x 480 when it is not), its box grown by 5 pixels on every
// side and clipped to the image in rect. False when none qualifies.
bool cvLargestBlobRect(const cv::Mat& image, cv::Mat& mask, cv::Rect& rect);
// The same when every non-zero pixel of image lies inside searchArea: only
// that part is searched, with the caller's contour buffers.
bool cvLargestBlobRect(const cv::Mat& image, const cv::Rect& searchArea, cv::Mat& mask,
                       cv::Rect& rect, std::vector<std::vector<cv::Point>>& contours,
                       std::vector<cv::Vec4i>& hierarchy);

// A blob's box grown by 5 pixels on every side and clipped to the image.
cv::Rect cvGrownBlobRect(const cv::Rect& box);

// Index of the first outer contour of a two-level retrieval, -1 without
// one; the others follow through hierarchy[i][0].
int firstOuterContour(const std::vector<cv::Vec4i>& hierarchy);

}  // namespace slate::kescvutils
