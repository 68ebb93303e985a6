#include "tracking-pen-blobs.h"

#include <algorithm>
#include <numbers>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "settings-camera-geometry.h"
#include "tracking-cvutils.h"

namespace slate {

namespace {

constexpr int kBlobMaxSidePx = 50;
constexpr int kBlobMinLongSidePx = 2;
constexpr double kBlobMaxAspect = 4.0;
constexpr double kBlobMinAreaPx2 = 1.0;
constexpr double kBlobMaxAreaPx2 = 2000.0;
constexpr double kCircularityFromAreaPx2 = 4.0;
constexpr double kMinCircularity = 10.0;  // 100 for a perfect disc
constexpr double kCircularityScale = 400.0 * std::numbers::pi;

}  // namespace

BlobVerdict classifyBlob(const cv::Rect& box, double dArea, double dPerimeter)
{
    if (box.width > kBlobMaxSidePx || box.height > kBlobMaxSidePx)
        return BlobVerdict::BoxTooLarge;
    const int nLong = std::max(box.width, box.height);
    const int nShort = std::min(box.width, box.height);
    if (nLong < kBlobMinLongSidePx)
        return BlobVerdict::BoxTooSmall;
    if (double(nLong) / double(nShort) > kBlobMaxAspect)
        return BlobVerdict::Aspect;
    if (dArea < kBlobMinAreaPx2 || dArea > kBlobMaxAreaPx2)
        return BlobVerdict::Area;
    if (dArea > kCircularityFromAreaPx2 &&
        kCircularityScale * dArea / (dPerimeter * dPerimeter) < kMinCircularity)
        return BlobVerdict::Circularity;
    return BlobVerdict::Pen;
}

PenBlobFinder::PenBlobFinder()
    : m_contourImage(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0)),
      m_pStorage(cvCreateMemStorage(0))
{
}

PenBlobFinder::~PenBlobFinder()
{
    cvReleaseMemStorage(&m_pStorage);
}

int PenBlobFinder::find(const cv::Mat& spotImage, const cv::Rect& lit, PenBlob* pBlobs, int nMax)
{
    // One pixel of dark margin round the lit part, as far as the image goes.
    // The contour search clears the border of whatever it is given; on the
    // margin that changes nothing, and where the window meets the image edge
    // it clears what a search over the whole image would clear. So the
    // contours, and their order, are those of the whole image.
    const cv::Rect window =
        cv::Rect(lit.x - 1, lit.y - 1, lit.width + 2, lit.height + 2) &
        cv::Rect(0, 0, kFrameWidth, kFrameHeight);
    if (window.empty())
        return 0;
    cv::Mat work = m_contourImage(window);
    spotImage(window).copyTo(work);

    cvClearMemStorage(m_pStorage);
    CvMat header = cvMat(work);
    CvSeq* pFirst = nullptr;
    cvFindContours(&header, m_pStorage, &pFirst, sizeof(CvContour), CV_RETR_CCOMP,
                   CV_CHAIN_APPROX_SIMPLE, cvPoint(window.x, window.y));

    int nFound = 0;
    // The two-level list: the outer contours chained by h_next.
    for (CvSeq* pContour = pFirst; pContour && nFound < nMax; pContour = pContour->h_next) {
        const CvRect r = cvBoundingRect(pContour, 1);
        const cv::Rect box(r.x, r.y, r.width, r.height);
        const double dArea = std::abs(cvContourArea(pContour, CV_WHOLE_SEQ, 0));
        const double dPerimeter = cvArcLength(pContour, CV_WHOLE_SEQ, 1);
        if (classifyBlob(box, dArea, dPerimeter) != BlobVerdict::Pen)
            continue;
        PenBlob& blob = pBlobs[nFound];
        if (!kescvutils::cvCentroidInRect(spotImage, box, blob.dX, blob.dY))
            continue;
        blob.box = box;
        ++nFound;
    }
    return nFound;
}

}  // namespace slate
