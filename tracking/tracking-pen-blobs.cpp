#include "tracking-pen-blobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "settings-camera-geometry.h"
#include "tracking-border-follow.h"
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
// Border points a pen tip's outline usually has; a larger blob grows the
// storage once.
constexpr int kUsualBorderPoints = 256;

}  // namespace

BlobVerdict classifyBox(const cv::Rect& box)
{
    if (box.width > kBlobMaxSidePx || box.height > kBlobMaxSidePx)
        return BlobVerdict::BoxTooLarge;
    const int nLong = std::max(box.width, box.height);
    const int nShort = std::min(box.width, box.height);
    if (nLong < kBlobMinLongSidePx)
        return BlobVerdict::BoxTooSmall;
    if (double(nLong) / double(nShort) > kBlobMaxAspect)
        return BlobVerdict::Aspect;
    return BlobVerdict::Pen;
}

BlobVerdict classifyBlob(const cv::Rect& box, double dArea, double dPerimeter)
{
    const BlobVerdict eBox = classifyBox(box);
    if (eBox != BlobVerdict::Pen)
        return eBox;
    if (dArea < kBlobMinAreaPx2 || dArea > kBlobMaxAreaPx2)
        return BlobVerdict::Area;
    if (dArea > kCircularityFromAreaPx2 &&
        kCircularityScale * dArea / (dPerimeter * dPerimeter) < kMinCircularity)
        return BlobVerdict::Circularity;
    return BlobVerdict::Pen;
}

PenBlobFinder::PenBlobFinder()
    // Not cleared: whoever uses the contour image clears what it looks at,
    // so pages no blob reached are never touched and never resident.
    : m_contourImage(kFrameHeight, kFrameWidth, CV_8UC1),
      m_pStorage(cvCreateMemStorage(0)),
      m_sortedRuns(),
      m_unsortedRuns(),
      m_rowStart(kFrameHeight + 1),
      m_intervals(kInitialIntervals),
      m_componentOf(kInitialIntervals),
      m_components(kInitialIntervals),
      m_border()
{
    m_border.reserve(kUsualBorderPoints);
}

PenBlobFinder::~PenBlobFinder()
{
    cvReleaseMemStorage(&m_pStorage);
}

int PenBlobFinder::root(int k)
{
    int r = k;
    while (m_intervals[r].nParent != r)
        r = m_intervals[r].nParent;
    while (m_intervals[k].nParent != r) {
        const int nNext = m_intervals[k].nParent;
        m_intervals[k].nParent = r;
        k = nNext;
    }
    return r;
}

void PenBlobFinder::grow()
{
    // A frame with more runs than any before it; steady frames allocate nothing.
    const std::size_t nSize =
        std::min<std::size_t>(std::max<std::size_t>(2 * m_intervals.size(), kInitialIntervals), kMaxLitRuns);
    m_intervals.resize(nSize);
    m_componentOf.resize(nSize);
    m_components.resize(nSize);
}

void PenBlobFinder::beginFrame()
{
    m_nIntervals = 0;
    m_bJoined = false;
    m_bOrdered = true;
    m_nRow = -2;
    m_nLastX0 = 0;
    m_nRowBegin = 0;
    m_nAboveRow = -2;
    m_nAboveBegin = 0;
}

void PenBlobFinder::closeRow()
{
    if (m_nAboveRow == m_nRow - 1) {
        const auto join = [this](int a, int b) {
            const int ra = root(a);
            const int rb = root(b);
            if (ra != rb)
                m_intervals[std::max(ra, rb)].nParent = std::min(ra, rb);
            m_bJoined = true;
        };
        int a = m_nRowBegin;
        int b = m_nAboveBegin;
        const int nEnd = m_nIntervals;
        const int nAboveEnd = m_nRowBegin;
        while (a < nEnd && b < nAboveEnd) {
            const Interval& ia = m_intervals[a];
            const Interval& ib = m_intervals[b];
            if (ib.nX1 + 1 < ia.nX0) {
                ++b;
            } else if (ia.nX1 + 1 < ib.nX0) {
                ++a;
            } else {
                join(a, b);
                if (ia.nX1 < ib.nX1)
                    ++a;
                else
                    ++b;
            }
        }
    }
    m_nAboveRow = m_nRow;
    m_nAboveBegin = m_nRowBegin;
    m_nRowBegin = m_nIntervals;
}

void PenBlobFinder::buildIntervals(const LitRun* pRuns, int nRuns)
{
    // Runs out of raster order: a counting sort by row over the rows between
    // the first and the last lit one, then by column within each row.
    if (m_sortedRuns.size() < std::size_t(nRuns)) {
        m_sortedRuns.resize(std::size_t(nRuns));
        m_unsortedRuns.resize(std::size_t(nRuns));
    }
    int nClipped = 0;
    int nTop = kFrameHeight;
    int nBottom = -1;
    for (int i = 0; i < nRuns; ++i) {
        LitRun& run = m_unsortedRuns[nClipped];
        if (!clipToInside(pRuns[i], run))
            continue;
        nTop = std::min<int>(nTop, run.nRow);
        nBottom = std::max<int>(nBottom, run.nRow);
        ++nClipped;
    }
    beginFrame();
    if (nClipped == 0)
        return;
    int* pStart = m_rowStart.data();
    std::fill(pStart + nTop, pStart + nBottom + 2, 0);
    for (int i = 0; i < nClipped; ++i)
        ++pStart[m_unsortedRuns[i].nRow + 1];
    for (int r = nTop; r <= nBottom; ++r)
        pStart[r + 1] += pStart[r];
    for (int i = 0; i < nClipped; ++i)
        m_sortedRuns[pStart[m_unsortedRuns[i].nRow]++] = m_unsortedRuns[i];
    const auto byColumn = [](const LitRun& a, const LitRun& b) { return a.nX0 < b.nX0; };
    for (int nNext = 0; nNext < nClipped;) {
        LitRun* pRow = m_sortedRuns.data() + nNext;
        int nRow = 1;
        while (nNext + nRow < nClipped && pRow[nRow].nRow == pRow->nRow)
            ++nRow;
        if (!std::is_sorted(pRow, pRow + nRow, byColumn))
            std::sort(pRow, pRow + nRow, byColumn);
        nNext += nRow;
    }
    for (int i = 0; i < nClipped; ++i)
        addRun(m_sortedRuns[i]);
}

void PenBlobFinder::buildComponents()
{
    const int nIntervals = m_nIntervals;
    std::fill_n(m_componentOf.begin(), nIntervals, -1);
    int nComponents = 0;
    for (int k = 0; k < nIntervals; ++k) {
        const int r = root(k);
        const Interval& interval = m_intervals[k];
        const int nWidth = interval.nX1 - interval.nX0 + 1;
        int& c = m_componentOf[r];
        if (c < 0) {
            c = nComponents++;
            m_components[c] = {k, k, nWidth, interval.nX0, interval.nRow, interval.nX1,
                               interval.nRow};
            continue;
        }
        Component& component = m_components[c];
        m_intervals[component.nLast].nNext = k;
        component.nLast = k;
        component.nPixels += nWidth;
        component.nLeft = std::min(component.nLeft, interval.nX0);
        component.nRight = std::max(component.nRight, interval.nX1);
        component.nBottom = interval.nRow;
    }
    m_nComponents = nComponents;
}

namespace {

cv::Rect componentBox(int nLeft, int nTop, int nRight, int nBottom)
{
    return {nLeft, nTop, nRight - nLeft + 1, nBottom - nTop + 1};
}

}  // namespace

void outerBorderMeasures(const cv::Mat& image, cv::Point start, std::vector<cv::Point>& points,
                         double& dArea, double& dPerimeter)
{
    // The image's dark margin keeps the neighbours on it.
    followOuterBorder([&image](cv::Point p) { return image.ptr<std::uint8_t>(p.y)[p.x] != 0; }, start,
                      points);

    // cvContourArea: the shoelace sum, exact for pixel coordinates.
    // cvArcLength: each segment's length in single precision; their sum in
    // double precision is exact in any order (lengths of at least 1 with 24
    // bits, a sum below 2^14), so it is the same sum.
    const int n = int(points.size());
    double a00 = 0.0;
    for (int i = 0; i < n; ++i) {
        const cv::Point& prev = points[(i + n - 1) % n];
        a00 += double(prev.x) * points[i].y - double(prev.y) * points[i].x;
    }
    dArea = std::abs(a00 * 0.5);
    dPerimeter = 0.0;
    for (int i = 0; n > 1 && i < n; ++i) {
        const cv::Point& a = points[i];
        const cv::Point& b = points[(i + 1) % n];
        const float dx = float(b.x) - float(a.x);
        const float dy = float(b.y) - float(a.y);
        dPerimeter += std::sqrt(dx * dx + dy * dy);
    }
}

bool PenBlobFinder::centroidInBox(const cv::Rect& box, double& dX, double& dY) const
{
    // The intervals are the lit pixels inside the cleared border, where
    // every box lies, in raster order; the sums are whole numbers, so the
    // means are those of a scan over the image.
    const auto* pBegin = m_intervals.data();
    const auto* pEnd = pBegin + m_nIntervals;
    const auto* p = std::lower_bound(pBegin, pEnd, box.y,
                                     [](const Interval& interval, int nRow) { return interval.nRow < nRow; });
    const int nRight = box.x + box.width - 1;
    const int nBottom = box.y + box.height - 1;
    long long nSumX = 0;
    long long nSumY = 0;
    long long nCount = 0;
    for (; p < pEnd && p->nRow <= nBottom; ++p) {
        const int x0 = std::max(p->nX0, box.x);
        const int x1 = std::min(p->nX1, nRight);
        if (x0 > x1)
            continue;
        const long long n = x1 - x0 + 1;
        nSumX += (long long)(x0 + x1) * n / 2;
        nSumY += (long long)p->nRow * n;
        nCount += n;
    }
    if (nCount == 0)
        return false;
    dX = double(nSumX) / double(nCount);
    dY = double(nSumY) / double(nCount);
    return true;
}

bool PenBlobFinder::examine(const Component& c, PenBlob& blob)
{
    // Fewer than three pixel centres enclose no area.
    if (c.nPixels <= 2)
        return false;
    const cv::Rect box = componentBox(c.nLeft, c.nTop, c.nRight, c.nBottom);
    if (classifyBox(box) != BlobVerdict::Pen)
        return false;
    // The blob alone where it lies, with the dark pixel round it that the
    // image's cleared border leaves room for.
    kescvutils::cvClearRectMono(m_contourImage,
                                cv::Rect(box.x - 1, box.y - 1, box.width + 2, box.height + 2));
    for (int k = c.nFirst; k >= 0; k = m_intervals[k].nNext) {
        const Interval& interval = m_intervals[k];
        std::memset(m_contourImage.ptr(interval.nRow) + interval.nX0, 255,
                    std::size_t(interval.nX1 - interval.nX0 + 1));
    }
    const Interval& first = m_intervals[c.nFirst];
    double dArea = 0.0;
    double dPerimeter = 0.0;
    outerBorderMeasures(m_contourImage, cv::Point(first.nX0, first.nRow), m_border, dArea, dPerimeter);
    if (classifyBlob(box, dArea, dPerimeter) != BlobVerdict::Pen)
        return false;
    blob.box = box;
    return centroidInBox(box, blob.dX, blob.dY);
}

int PenBlobFinder::finishFrame(const LitRun* pRuns, int nRuns, PenBlob* pBlobs, int nMax)
{
    if (!m_bOrdered)
        buildIntervals(pRuns, std::min(nRuns, kMaxLitRuns));
    closeRow();
    // A blob one row high has no area inside its border, so without a run
    // joined to one above there is no pen.
    if (!m_bJoined)
        return 0;
    buildComponents();
    // A scan over the image meets the blobs in the order of their first
    // pixels; the outer contour list holds them the other way round.
    int nFound = 0;
    for (int c = m_nComponents - 1; c >= 0 && nFound < nMax; --c)
        nFound += examine(m_components[c], pBlobs[nFound]);
    return nFound;
}

int PenBlobFinder::find(const LitRun* pRuns, int nRuns, PenBlob* pBlobs, int nMax)
{
    nRuns = std::min(nRuns, kMaxLitRuns);
    beginFrame();
    for (int i = 0; i < nRuns; ++i)
        addRun(pRuns[i]);
    return finishFrame(pRuns, nRuns, pBlobs, nMax);
}

int PenBlobFinder::findInWindow(const cv::Mat& spotImage, const cv::Rect& lit, PenBlob* pBlobs,
                                int nMax)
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
