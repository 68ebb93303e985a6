#include "tracking-pen-blobs.h"

#include <algorithm>
#include <cstring>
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
constexpr int kMaxPlacedBlobs = 64;  // the canvas holds at least 108 of 52 x 52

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
    : m_contourImage(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0)),
      m_pStorage(cvCreateMemStorage(0)),
      m_sortedRuns(kMaxLitRuns),
      m_rowStart(kFrameHeight + 1),
      m_intervals(kMaxLitRuns),
      m_componentOf(kMaxLitRuns),
      m_components(kMaxLitRuns),
      m_placed(kMaxPlacedBlobs)
{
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

void PenBlobFinder::buildIntervals(const LitRun* pRuns, int nRuns)
{
    // The contour search clears the image's outermost rows and columns
    // before it starts; blobs are what is left inside them.
    constexpr int kFirstRow = 1;
    constexpr int kLastRow = kFrameHeight - 2;
    constexpr int kFirstCol = 1;
    constexpr int kLastCol = kFrameWidth - 2;
    const auto clipped = [](LitRun run, LitRun& out) {
        if (run.nRow < kFirstRow || run.nRow > kLastRow)
            return false;
        out.nRow = run.nRow;
        out.nX0 = std::max<std::int16_t>(run.nX0, kFirstCol);
        out.nX1 = std::min<std::int16_t>(run.nX1, kLastCol);
        return out.nX0 <= out.nX1;
    };

    // Runs by row (stable), then by column within the row; only the rows
    // between the first and the last lit one are touched.
    int nTop = kFrameHeight;
    int nBottom = -1;
    LitRun run;
    for (int i = 0; i < nRuns; ++i) {
        if (clipped(pRuns[i], run)) {
            nTop = std::min<int>(nTop, run.nRow);
            nBottom = std::max<int>(nBottom, run.nRow);
        }
    }
    m_nIntervals = 0;
    if (nBottom < 0)
        return;
    int* pStart = m_rowStart.data();
    std::fill(pStart + nTop, pStart + nBottom + 2, 0);
    for (int i = 0; i < nRuns; ++i)
        if (clipped(pRuns[i], run))
            ++pStart[run.nRow + 1];
    for (int r = nTop; r <= nBottom; ++r)
        pStart[r + 1] += pStart[r];
    {
        int nFill[kFrameHeight];
        std::copy(pStart + nTop, pStart + nBottom + 1, nFill + nTop);
        for (int i = 0; i < nRuns; ++i)
            if (clipped(pRuns[i], run))
                m_sortedRuns[nFill[run.nRow]++] = run;
    }

    // Per row, the union of its runs as disjoint intervals, each joined to
    // the intervals of the row above that touch it (8-connected).
    int nIntervals = 0;
    int nAboveBegin = 0;
    int nAboveEnd = 0;
    int nAboveRow = -2;
    const auto join = [this](int a, int b) {
        const int ra = root(a);
        const int rb = root(b);
        if (ra != rb)
            m_intervals[std::max(ra, rb)].nParent = std::min(ra, rb);
    };
    for (int r = nTop; r <= nBottom; ++r) {
        LitRun* pRow = m_sortedRuns.data() + m_rowStart[r];
        const int nRow = m_rowStart[r + 1] - m_rowStart[r];
        if (nRow == 0)
            continue;
        // The module sends a row's runs left to right; anything else is
        // put in order here.
        const auto byColumn = [](const LitRun& a, const LitRun& b) { return a.nX0 < b.nX0; };
        if (!std::is_sorted(pRow, pRow + nRow, byColumn))
            std::sort(pRow, pRow + nRow, byColumn);
        const int nBegin = nIntervals;
        for (int i = 0; i < nRow; ++i) {
            if (nIntervals > nBegin && pRow[i].nX0 <= m_intervals[nIntervals - 1].nX1 + 1) {
                m_intervals[nIntervals - 1].nX1 =
                    std::max<int>(m_intervals[nIntervals - 1].nX1, pRow[i].nX1);
                continue;
            }
            m_intervals[nIntervals] = {r, pRow[i].nX0, pRow[i].nX1, nIntervals, -1};
            ++nIntervals;
        }
        if (nAboveRow == r - 1) {
            int a = nBegin;
            int b = nAboveBegin;
            while (a < nIntervals && b < nAboveEnd) {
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
        nAboveBegin = nBegin;
        nAboveEnd = nIntervals;
        nAboveRow = r;
    }
    m_nIntervals = nIntervals;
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

int PenBlobFinder::placeBatch(int& nNext)
{
    int nPlaced = 0;
    int x = 0;
    int y = 0;
    int nShelf = 0;
    m_canvasUsed = {};
    for (; nNext >= 0 && nPlaced < kMaxPlacedBlobs; --nNext) {
        const Component& c = m_components[nNext];
        const cv::Rect box = componentBox(c.nLeft, c.nTop, c.nRight, c.nBottom);
        // Fewer than three pixel centres enclose no area.
        if (classifyBox(box) != BlobVerdict::Pen || c.nPixels <= 2)
            continue;
        const int w = box.width + 2;
        const int h = box.height + 2;
        if (x + w > kFrameWidth) {
            x = 0;
            y += nShelf;
            nShelf = 0;
        }
        if (y + h > kFrameHeight)
            break;  // the next batch starts with this one
        m_placed[nPlaced++] = {nNext, cv::Rect(x, y, w, h), false, 0.0, 0.0};
        m_canvasUsed |= cv::Rect(0, 0, x + w, y + h);
        x += w;
        nShelf = std::max(nShelf, h);
    }
    if (nPlaced == 0)
        return 0;

    kescvutils::cvClearRectMono(m_contourImage, m_canvasUsed);
    for (int p = 0; p < nPlaced; ++p) {
        const Placed& placed = m_placed[p];
        const Component& c = m_components[placed.nComponent];
        const int dx = placed.window.x + 1 - c.nLeft;
        const int dy = placed.window.y + 1 - c.nTop;
        for (int k = c.nFirst; k >= 0; k = m_intervals[k].nNext) {
            const Interval& interval = m_intervals[k];
            std::memset(m_contourImage.ptr(interval.nRow + dy) + interval.nX0 + dx, 255,
                        std::size_t(interval.nX1 - interval.nX0 + 1));
        }
    }
    return nPlaced;
}

void PenBlobFinder::traceBatch(int nPlaced)
{
    // A contour's area and length do not depend on where it lies: the same
    // points, moved, give the same sums.
    cvClearMemStorage(m_pStorage);
    CvMat header = cvMat(m_contourImage(m_canvasUsed));
    CvSeq* pFirst = nullptr;
    cvFindContours(&header, m_pStorage, &pFirst, sizeof(CvContour), CV_RETR_CCOMP,
                   CV_CHAIN_APPROX_SIMPLE, cvPoint(0, 0));
    for (CvSeq* pContour = pFirst; pContour; pContour = pContour->h_next) {
        const CvRect r = cvBoundingRect(pContour, 1);
        for (int p = 0; p < nPlaced; ++p) {
            Placed& placed = m_placed[p];
            if (!placed.window.contains(cv::Point(r.x, r.y)))
                continue;
            placed.bTraced = true;
            placed.dArea = std::abs(cvContourArea(pContour, CV_WHOLE_SEQ, 0));
            placed.dPerimeter = cvArcLength(pContour, CV_WHOLE_SEQ, 1);
            break;
        }
    }
}

int PenBlobFinder::find(const cv::Mat& spotImage, const LitRun* pRuns, int nRuns, PenBlob* pBlobs,
                        int nMax)
{
    buildIntervals(pRuns, std::min(nRuns, kMaxLitRuns));
    buildComponents();
    // A scan over the image meets the blobs in the order of their first
    // pixels; the outer contour list holds them the other way round.
    int nFound = 0;
    int nNext = m_nComponents - 1;
    while (nNext >= 0 && nFound < nMax) {
        const int nPlaced = placeBatch(nNext);
        if (nPlaced == 0)
            continue;
        traceBatch(nPlaced);
        for (int p = 0; p < nPlaced && nFound < nMax; ++p) {
            const Placed& placed = m_placed[p];
            const Component& c = m_components[placed.nComponent];
            const cv::Rect box = componentBox(c.nLeft, c.nTop, c.nRight, c.nBottom);
            if (!placed.bTraced ||
                classifyBlob(box, placed.dArea, placed.dPerimeter) != BlobVerdict::Pen)
                continue;
            PenBlob& blob = pBlobs[nFound];
            blob.box = box;
            nFound += kescvutils::cvCentroidInRect(spotImage, box, blob.dX, blob.dY);
        }
    }
    return nFound;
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
