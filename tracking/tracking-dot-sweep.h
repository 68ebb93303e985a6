#pragma once
// The automatic calibration's dot detection: for every threshold from 240
// down to 1, the screen blob of the screen difference F and the round dots
// of the dot difference G inside it; the thresholds with exactly 16 dots are
// the candidates.

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "settings-camera-geometry.h"
#include "settings-config-store.h"

namespace slate {

inline constexpr int kAutoDotCount = 16;
inline constexpr int kSweepFirstThreshold = 240;

// One threshold of the sweep that found exactly 16 dots.
struct DotCandidate {
    cv::Rect screenRect;  // blob box + 5, clipped to the frame
    std::array<CalPoint, kAutoDotCount> points{};
    double dScore = 0.0;  // mean circularity of the counted dots
    int nThreshold = 0;
    bool operator==(const DotCandidate&) const = default;
};

struct SweepResult {
    std::vector<DotCandidate> candidates;  // in sweep order, 240 down to 1
    int nLastResult = 0;                   // dot count of the last threshold with a blob
    bool bScreenFound = false;             // some threshold left a screen blob
    bool operator==(const SweepResult&) const = default;
};

// Buffers of one sweep lane.
struct SweepLane {
    cv::Mat screenThreshold;  // S
    cv::Mat screenMask;
    cv::Mat dotImage;
    cv::Mat contourCopy;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
};

// What one threshold gave.
struct ThresholdOutcome {
    bool bBlob = false;
    int nDots = 0;
    cv::Rect screenRect;
    std::array<CalPoint, kAutoDotCount> points{};
    double dScore = 0.0;
};

// Components of the pixels at or above each level of a 640 x 480 level
// image, for every level at once: the pixels join a union-find from the
// highest level down, as a component tree is built. Each component keeps its
// pixel count, bounding box and first pixel in raster order; components whose
// box passes a rule are kept in a watch list as they grow.
class LevelForest {
public:
    struct Box {
        std::int16_t nLeft, nTop, nRight, nBottom;  // inclusive
        int width() const { return nRight - nLeft + 1; }
        int height() const { return nBottom - nTop + 1; }
    };

    // Pixels of level 0 never join. The level image (continuous, 640 x 480)
    // is kept by reference.
    void reset(const cv::Mat& levels);
    // Joins every pixel of nLevel (called for 255 down to 1); a component
    // whose box comes to pass goes into the watch list.
    template <class BoxRule>
    void addLevel(int nLevel, BoxRule passes);
    // The watched components whose box still passes, in the order of the
    // outer contour list of a contour search (first pixels, last first).
    template <class BoxRule>
    const std::vector<int>& watched(BoxRule passes);

    int pixels(int nRoot) const { return m_nodes[nRoot].nCount; }
    const Box& box(int nRoot) const { return m_nodes[nRoot].box; }
    cv::Point firstPixel(int nRoot) const
    {
        return {m_nodes[nRoot].nFirst % kFrameWidth, m_nodes[nRoot].nFirst / kFrameWidth};
    }
    int level(int x, int y) const { return m_pLevels[y * kFrameWidth + x]; }

private:
    int root(int k);

    const std::uint8_t* m_pLevels = nullptr;
    std::vector<int> m_order;  // pixels by level, highest first
    std::array<int, 257> m_levelStart{};
    // What a root knows of its component, in one cache line's quarter.
    struct Node {
        int nCount;
        int nFirst;  // raster index of the first pixel
        Box box;
    };
    std::vector<int> m_parent;  // -1 until the pixel joins
    std::vector<Node> m_nodes;
    std::vector<std::uint8_t> m_inWatch;
    std::vector<int> m_watch;
    std::vector<int> m_listed;
};

// What one contour gave, kept while its component does not grow.
struct TracedContour {
    int nPixels = -1;  // the component's pixel count when traced
    bool bAccepted = false;
    double dArea = 0.0;
    double dPerimeter = 0.0;
    double dX = 0.0;
    double dY = 0.0;
    int nPool = -1;  // screen contours: index in the kept outlines
};

// Work of the one-pass form, made once.
struct LevelSweepWork {
    cv::Mat screenLevels;  // F - 1
    cv::Mat maskLevel;     // highest threshold whose screen mask holds the pixel, 0: none
    cv::Mat dotLevels;     // highest threshold whose dot image holds the pixel
    cv::Mat drawnMask;
    LevelForest screen;
    LevelForest dots;
    std::vector<int> traceOf;  // by component root: index in traces, -1 when not traced
    std::vector<TracedContour> traces;
    std::vector<int> tracedRoots;  // the entries of traceOf that are set
    std::vector<std::vector<cv::Point>> outlines;  // the screen contours chosen
    std::vector<cv::Point> points;
    std::array<int, kSweepFirstThreshold + 1> chosenOutline{};  // -1: no screen blob
    std::array<cv::Rect, kSweepFirstThreshold + 1> screenRects;
};

// Work images of the sweep, made once. The lane form spreads the thresholds
// over lanes that run in parallel.
struct SweepWork {
    static constexpr int kLanes = 8;
    // Threads of the lane form; 0: one per core the process may run on, at
    // most one per lane.
    int nThreads = 0;
    std::array<SweepLane, kLanes> lanes;
    std::array<ThresholdOutcome, kSweepFirstThreshold + 1> outcomes;
    LevelSweepWork levels;
};

// The straightforward sweep over t = 240 .. 1 on F (screen difference) and
// G (dot difference): per threshold a full-frame threshold, blob search, mask
// and contour search. The fast form is checked against it.
void sweepDotsPlain(const cv::Mat& screenDiff, const cv::Mat& dotDiff, SweepWork& work,
                    SweepResult& result);
// The same results in one pass over the frame for all thresholds: the
// screen blobs of every threshold from one component tree of F; the screen
// masks, which only grow as the threshold falls, as the highest threshold
// holding each pixel; the dots of every threshold from one component tree of
// the masked G. Contours are followed only for components whose box the
// rules let through. Falls back to the lane form where the masks do not nest.
void sweepDotsFast(const cv::Mat& screenDiff, const cv::Mat& dotDiff, SweepWork& work,
                   SweepResult& result);
// The one-pass form alone; false (result unset) where it cannot answer.
bool sweepDotsByLevels(const cv::Mat& screenDiff, const cv::Mat& dotDiff, LevelSweepWork& work,
                       SweepResult& result);
// The same results with thresholds in lanes on parallel threads: thresholds
// whose lit pixels cannot hold a screen blob are skipped, and the searches
// keep to the part of the frame that can hold what they look for.
void sweepDotsInLanes(const cv::Mat& screenDiff, const cv::Mat& dotDiff, SweepWork& work,
                      SweepResult& result);

}  // namespace slate
