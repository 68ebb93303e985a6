#pragma once
// The lit blobs of a spot image that are shaped like a pen tip, and their
// centroids. The blobs are put together from the runs the module reported,
// so pixels no spot lit are never looked at. A blob that passes the box
// rules is painted alone on a kept work image and its outer border followed
// as the contour search follows it. The result is that of one contour search
// over the whole image, without its per-call allocations.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "settings-camera-geometry.h"

struct CvMemStorage;

namespace slate {

// Why a contour is or is not taken for a pen tip, tested in this order.
enum class BlobVerdict {
    Pen,
    BoxTooLarge,   // a side above 50
    BoxTooSmall,   // neither side of the bounding box reaches 2
    Aspect,        // long side / short side above 4
    Area,          // absolute contour area outside 1 .. 2000
    Circularity,   // area above 4 and 400 pi area / perimeter^2 below 10
};

// The bounding-box rules alone (size and aspect): Pen when they pass.
BlobVerdict classifyBox(const cv::Rect& box);
BlobVerdict classifyBlob(const cv::Rect& box, double dArea, double dPerimeter);

// Area and length of the outer border of the blob whose first pixel in
// raster order is start, in an image where that blob has a dark pixel all
// round it: the values cvContourArea and cvArcLength give for its outer
// contour from the contour search (simple chain approximation). points is
// working storage.
void outerBorderMeasures(const cv::Mat& image, cv::Point start, std::vector<cv::Point>& points,
                         double& dArea, double& dPerimeter);

struct PenBlob {
    cv::Rect box;  // bounding box of the outer contour
    double dX = 0.0;  // mean column and row of the lit pixels in the box
    double dY = 0.0;
};

// One painted run: row and first and last column, on the image.
struct LitRun {
    std::int16_t nRow = 0;
    std::int16_t nX0 = 0;
    std::int16_t nX1 = 0;
};

// As many runs as a frame can hold without overlapping ones (a gap of one
// pixel between two runs of a row).
inline constexpr int kMaxLitRuns = kFrameBytes / 2;

class PenBlobFinder {
public:
    PenBlobFinder();
    ~PenBlobFinder();
    PenBlobFinder(const PenBlobFinder&) = delete;
    PenBlobFinder& operator=(const PenBlobFinder&) = delete;

    // The first nMax pen blobs of the 640 x 480 spot image the runs paint
    // (0 or 255), in the order of the outer contour list of a search over
    // the whole image. The runs are every run painted into it, on the image
    // (in any order, overlaps allowed, at most kMaxLitRuns).
    int find(const LitRun* pRuns, int nRuns, PenBlob* pBlobs, int nMax);

    // The same as a frame's runs arrive: beginFrame, addRun for each run as
    // it is painted, then finishFrame with all of them. Runs in raster order
    // (as the module sends them) are joined on arrival; others are sorted
    // and joined at the end.
    void beginFrame();
    void addRun(const LitRun& run)
    {
        LitRun r;
        if (!m_bOrdered || !clipToInside(run, r))
            return;
        if (r.nRow == m_nRow) {
            if (r.nX0 < m_nLastX0) {
                m_bOrdered = false;
                return;
            }
            m_nLastX0 = r.nX0;
            Interval& last = m_intervals[m_nIntervals - 1];
            if (r.nX0 <= last.nX1 + 1) {
                last.nX1 = std::max<int>(last.nX1, r.nX1);
                return;
            }
        } else {
            if (r.nRow < m_nRow) {
                m_bOrdered = false;
                return;
            }
            if (m_nAboveRow == m_nRow - 1)
                closeRow();
            else
                skipRow();
            m_nRow = r.nRow;
            m_nLastX0 = r.nX0;
        }
        if (m_nIntervals == int(m_intervals.size()))
            grow();
        Interval& added = m_intervals[m_nIntervals];
        added.nRow = r.nRow;
        added.nX0 = r.nX0;
        added.nX1 = r.nX1;
        added.nParent = m_nIntervals;
        added.nNext = -1;
        ++m_nIntervals;
    }
    int finishFrame(const LitRun* pRuns, int nRuns, PenBlob* pBlobs, int nMax);

    // The same by one contour search over a window that holds every lit
    // pixel of spotImage (the whole image will do).
    int findInWindow(const cv::Mat& spotImage, const cv::Rect& lit, PenBlob* pBlobs, int nMax);

private:
    struct Interval {
        int nRow;
        int nX0;
        int nX1;
        int nParent;  // union-find over 8-connected intervals
        int nNext;    // next interval of the same blob, in raster order
    };
    struct Component {
        int nFirst;  // first interval in raster order: where a scan meets it
        int nLast;
        int nPixels;
        int nLeft, nTop, nRight, nBottom;
    };

    // The contour search clears the image's outermost rows and columns
    // before it starts; blobs are what is left inside them.
    static bool clipToInside(const LitRun& run, LitRun& out)
    {
        if (run.nRow < 1 || run.nRow > kFrameHeight - 2)
            return false;
        out.nRow = run.nRow;
        out.nX0 = std::max<std::int16_t>(run.nX0, 1);
        out.nX1 = std::min<std::int16_t>(run.nX1, kFrameWidth - 2);
        return out.nX0 <= out.nX1;
    }

    // Enough for several pens; a frame with more grows the storage.
    static constexpr int kInitialIntervals = 256;
    void grow();
    int root(int k);
    // Joins the intervals of the row just finished to those of the row above
    // that touch them (8-connected).
    void closeRow();
    // The same for a row with no row above it.
    void skipRow()
    {
        m_nAboveRow = m_nRow;
        m_nAboveBegin = m_nRowBegin;
        m_nRowBegin = m_nIntervals;
    }
    void buildIntervals(const LitRun* pRuns, int nRuns);
    void buildComponents();
    // The blob's box rules, then its outer border on the work image.
    bool examine(const Component& component, PenBlob& blob);
    // Mean column and row of the lit pixels in box, from the intervals.
    bool centroidInBox(const cv::Rect& box, double& dX, double& dY) const;

    cv::Mat m_contourImage;  // the contour search writes into its input
    CvMemStorage* m_pStorage = nullptr;
    // Working storage, grown to the largest frame seen.
    std::vector<LitRun> m_sortedRuns;
    std::vector<LitRun> m_unsortedRuns;  // the counting sort's other half
    std::vector<int> m_rowStart;
    std::vector<Interval> m_intervals;
    std::vector<int> m_componentOf;
    std::vector<Component> m_components;
    std::vector<cv::Point> m_border;
    int m_nIntervals = 0;
    int m_nComponents = 0;
    // Joining on arrival: the row being filled and the one above it.
    bool m_bOrdered = true;
    bool m_bJoined = false;  // some interval touches one of the row above
    int m_nRow = -2;
    int m_nLastX0 = 0;
    int m_nRowBegin = 0;
    int m_nAboveRow = -2;
    int m_nAboveBegin = 0;
};

}  // namespace slate
