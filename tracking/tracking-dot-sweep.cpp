#include "tracking-dot-sweep.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

#include <sched.h>

#include <opencv2/imgproc.hpp>

#include "tracking-border-follow.h"
#include "tracking-cvutils.h"

namespace slate {

namespace {

using namespace kescvutils;

constexpr int kDotMinSidePx = 8;
constexpr int kDotMaxSidePx = 120;
constexpr double kDotMinArea = 48.0;
constexpr double kDotMaxArea = 10000.0;
constexpr double kCircularityScale = 400.0 * M_PI;

bool dotBoxPasses(int nWidth, int nHeight)
{
    return nWidth >= kDotMinSidePx && nWidth <= kDotMaxSidePx && nHeight >= kDotMinSidePx &&
           nHeight <= kDotMaxSidePx;
}

bool dotAreaPasses(double dArea)
{
    return dArea >= kDotMinArea && dArea <= kDotMaxArea;
}

// The cores this process may run on (its affinity mask), which may be fewer
// than the machine has.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int roundToPixel(double d)
{
    return int(std::floor(d + 0.5));
}

// Dots of the dot image (a view with its offset in the frame) whose centroid
// falls on the screen mask. Returns their count; the first 16 are stored.
int detectDots(const cv::Mat& dotImage, const cv::Point& offset, const cv::Mat& screenMask,
               SweepLane& lane, std::array<CalPoint, kAutoDotCount>& points, double& dScore)
{
    lane.contours.clear();
    lane.hierarchy.clear();
    cv::findContours(dotImage, lane.contours, lane.hierarchy, cv::RETR_CCOMP,
                     cv::CHAIN_APPROX_SIMPLE, offset);
    double dCircularitySum = 0.0;
    int nCount = 0;
    for (int i = firstOuterContour(lane.hierarchy); i >= 0; i = lane.hierarchy[i][0]) {
        const std::vector<cv::Point>& contour = lane.contours[i];
        const cv::Rect box = cv::boundingRect(contour);
        const double dArea = std::fabs(cv::contourArea(contour));
        if (!dotBoxPasses(box.width, box.height) || !dotAreaPasses(dArea))
            continue;
        const double dPerimeter = cv::arcLength(contour, true);
        dCircularitySum += kCircularityScale * dArea / (dPerimeter * dPerimeter);
        double dX = 0.0;
        double dY = 0.0;
        cvMomentCentroid(contour, dX, dY);
        const int nX = std::clamp(roundToPixel(dX), 0, kFrameWidth - 1);
        const int nY = std::clamp(roundToPixel(dY), 0, kFrameHeight - 1);
        if (cvGetPixel(screenMask, nY, nX) == 0)
            continue;
        if (nCount < kAutoDotCount)
            points[nCount] = {float(dX), float(dY)};
        ++nCount;
    }
    dScore = nCount > 0 ? dCircularitySum / nCount : 0.0;
    return nCount;
}

void recordDots(int nThreshold, const ThresholdOutcome& outcome, SweepResult& result)
{
    if (!outcome.bBlob)
        return;
    result.bScreenFound = true;
    result.nLastResult = outcome.nDots;
    if (outcome.nDots == kAutoDotCount)
        result.candidates.push_back({outcome.screenRect, outcome.points, outcome.dScore, nThreshold});
}

void makeLane(SweepLane& lane)
{
    for (cv::Mat* pImage : {&lane.screenThreshold, &lane.screenMask, &lane.dotImage, &lane.contourCopy})
        pImage->create(kFrameHeight, kFrameWidth, CV_8UC1);
}

// Per grey value of F, the box of its pixels; lit[t] = box of the pixels
// above t. The screen blob's box lies inside it.
void litBoxes(const cv::Mat& screenDiff, std::array<cv::Rect, kSweepFirstThreshold + 1>& lit)
{
    std::array<int, 256> x0, y0, x1, y1;
    x0.fill(kFrameWidth);
    y0.fill(kFrameHeight);
    x1.fill(-1);
    y1.fill(-1);
    for (int y = 0; y < kFrameHeight; ++y) {
        const std::uint8_t* pRow = screenDiff.ptr<std::uint8_t>(y);
        for (int x = 0; x < kFrameWidth; ++x) {
            const int v = pRow[x];
            x0[v] = std::min(x0[v], x);
            x1[v] = std::max(x1[v], x);
            y0[v] = std::min(y0[v], y);
            y1[v] = std::max(y1[v], y);
        }
    }
    cv::Rect box;
    for (int v = 255; v >= 1; --v) {
        if (x1[v] >= 0)
            box |= cv::Rect(cv::Point(x0[v], y0[v]), cv::Point(x1[v] + 1, y1[v] + 1));
        if (v - 1 <= kSweepFirstThreshold)
            lit[v - 1] = box;
    }
}

void fastThreshold(int t, const cv::Rect& litBox, const cv::Mat& screenDiff, const cv::Mat& dotDiff,
                   SweepLane& lane, ThresholdOutcome& outcome)
{
    outcome.bBlob = false;
    // A blob's box lies inside the lit box, so a small lit box has none.
    if (litBox.width < kBlobMinWidth || litBox.height < kBlobMinHeight)
        return;
    cv::Mat litPart = lane.screenThreshold(litBox);
    cvThresholdMono(screenDiff(litBox), t, litPart);
    outcome.bBlob = cvLargestBlobRect(lane.screenThreshold, litBox, lane.screenMask,
                                      outcome.screenRect, lane.contours, lane.hierarchy);
    if (!outcome.bBlob)
        return;
    // The mask lies inside the screen rectangle; no dot can be outside.
    const cv::Rect& rect = outcome.screenRect;
    cv::Mat dots = lane.dotImage(rect);
    cvThresholdMono(dotDiff(rect), t, dots);
    // Both are 0 or 255, so this is the mask applied.
    cv::bitwise_and(dots, lane.screenMask(rect), dots);
    outcome.nDots = detectDots(dots, rect.tl(), lane.screenMask, lane, outcome.points, outcome.dScore);
}

}  // namespace


void sweepDotsPlain(const cv::Mat& screenDiff, const cv::Mat& dotDiff, SweepWork& work,
                    SweepResult& result)
{
    SweepLane& lane = work.lanes[0];
    makeLane(lane);
    result = SweepResult{};
    ThresholdOutcome outcome;
    for (int t = kSweepFirstThreshold; t >= 1; --t) {
        cvThresholdMono(screenDiff, t, lane.screenThreshold);
        outcome.bBlob = cvLargestBlobRect(lane.screenThreshold, lane.screenMask, outcome.screenRect);
        if (!outcome.bBlob)
            continue;
        cvThresholdMono(dotDiff, t, lane.dotImage);
        cvMaskMono(lane.screenMask, lane.dotImage);
        lane.dotImage.copyTo(lane.contourCopy);
        outcome.nDots = detectDots(lane.contourCopy, cv::Point(), lane.screenMask, lane,
                                   outcome.points, outcome.dScore);
        recordDots(t, outcome, result);
    }
}

void sweepDotsInLanes(const cv::Mat& screenDiff, const cv::Mat& dotDiff, SweepWork& work,
                      SweepResult& result)
{
    result = SweepResult{};
    std::array<cv::Rect, kSweepFirstThreshold + 1> lit;
    litBoxes(screenDiff, lit);
    for (SweepLane& lane : work.lanes)
        makeLane(lane);

    // Lane k takes every kLanes-th threshold, so the costly low thresholds
    // are shared out evenly; thread i runs the lanes i, i + n, ...
    const auto runLanes = [&](int nFirst, int nStep) {
        for (int k = nFirst; k < SweepWork::kLanes; k += nStep)
            for (int t = kSweepFirstThreshold - k; t >= 1; t -= SweepWork::kLanes)
                fastThreshold(t, lit[t], screenDiff, dotDiff, work.lanes[k], work.outcomes[t]);
    };
    int nThreads = work.nThreads;
    if (nThreads <= 0)
        nThreads = usableCores();
    nThreads = std::clamp(nThreads, 1, SweepWork::kLanes);
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(nThreads - 1));
    for (int i = 1; i < nThreads; ++i)
        threads.emplace_back(runLanes, i, nThreads);
    runLanes(0, nThreads);
    for (std::thread& thread : threads)
        thread.join();
    for (int t = kSweepFirstThreshold; t >= 1; --t)
        recordDots(t, work.outcomes[t], result);
}

// ---- the one-pass form

void LevelForest::reset(const cv::Mat& levels)
{
    m_pLevels = levels.ptr<std::uint8_t>();
    if (m_parent.empty()) {
        m_order.resize(kFrameBytes);
        m_parent.resize(kFrameBytes);
        m_nodes.resize(kFrameBytes);
        m_inWatch.resize(kFrameBytes);
    }
    // A counting sort by level, highest first; level 0 is left out.
    std::array<int, 256> histogram{};
    for (int i = 0; i < kFrameBytes; ++i)
        ++histogram[m_pLevels[i]];
    m_levelStart[256] = 0;
    for (int v = 255; v >= 0; --v)
        m_levelStart[v] = m_levelStart[v + 1] + (v > 0 ? histogram[v] : 0);
    // Level v takes the places from m_levelStart[v + 1] up to m_levelStart[v],
    // its pixels in raster order.
    std::array<int, 256> fill{};
    for (int v = 1; v <= 255; ++v)
        fill[v] = m_levelStart[v + 1];
    for (int i = 0; i < kFrameBytes; ++i) {
        const int v = m_pLevels[i];
        if (v > 0)
            m_order[fill[v]++] = i;
    }
    std::fill(m_parent.begin(), m_parent.end(), -1);
    std::fill(m_inWatch.begin(), m_inWatch.end(), 0);
    m_watch.clear();
}

int LevelForest::root(int k)
{
    while (m_parent[k] != k) {
        m_parent[k] = m_parent[m_parent[k]];
        k = m_parent[k];
    }
    return k;
}

template <class BoxRule>
void LevelForest::addLevel(int nLevel, BoxRule passes)
{
    for (int n = m_levelStart[nLevel + 1]; n < m_levelStart[nLevel]; ++n) {
        const int i = m_order[n];
        const int x = i % kFrameWidth;
        const int y = i / kFrameWidth;
        m_parent[i] = i;
        m_nodes[i] = {1, i, {std::int16_t(x), std::int16_t(y), std::int16_t(x), std::int16_t(y)}};
        int ri = i;
        // 8-connected, as the contour search joins pixels.
        const int x0 = std::max(x - 1, 0);
        const int x1 = std::min(x + 1, kFrameWidth - 1);
        const int y1 = std::min(y + 1, kFrameHeight - 1);
        for (int ny = std::max(y - 1, 0); ny <= y1; ++ny) {
            const int nRow = ny * kFrameWidth;
            for (int nx = x0; nx <= x1; ++nx) {
                const int j = nRow + nx;
                if (m_parent[j] < 0 || j == i)
                    continue;
                int rj = root(j);
                if (rj == ri)
                    continue;
                // The larger stays the root.
                if (m_nodes[ri].nCount < m_nodes[rj].nCount)
                    std::swap(ri, rj);
                m_parent[rj] = ri;
                Node& node = m_nodes[ri];
                const Node& other = m_nodes[rj];
                node.nCount += other.nCount;
                node.nFirst = std::min(node.nFirst, other.nFirst);
                Box& box = node.box;
                box.nLeft = std::min(box.nLeft, other.box.nLeft);
                box.nTop = std::min(box.nTop, other.box.nTop);
                box.nRight = std::max(box.nRight, other.box.nRight);
                box.nBottom = std::max(box.nBottom, other.box.nBottom);
                // Only a join grows a box past a single pixel.
                if (!m_inWatch[ri] && passes(box)) {
                    m_inWatch[ri] = 1;
                    m_watch.push_back(ri);
                }
            }
        }
    }
}

template <class BoxRule>
const std::vector<int>& LevelForest::watched(BoxRule passes)
{
    // Boxes only grow; what fails now and is joined later is touched again.
    std::size_t nKept = 0;
    for (int r : m_watch) {
        if (m_parent[r] != r || !passes(m_nodes[r].box)) {
            m_inWatch[r] = 0;
            continue;
        }
        m_watch[nKept++] = r;
    }
    m_watch.resize(nKept);
    m_listed.assign(m_watch.begin(), m_watch.end());
    std::sort(m_listed.begin(), m_listed.end(),
              [this](int a, int b) { return m_nodes[a].nFirst > m_nodes[b].nFirst; });
    return m_listed;
}

namespace {

// The outer border of the component whose first pixel in raster order is
// start; inside(x, y) tells its pixels from the rest, on the image.
template <class Inside>
void traceOuterBorder(Inside inside, cv::Point start, std::vector<cv::Point>& points)
{
    followOuterBorder(
        [&inside](cv::Point p) {
            return p.x >= 0 && p.x < kFrameWidth && p.y >= 0 && p.y < kFrameHeight && inside(p.x, p.y);
        },
        start, points);
}

cv::Rect rectOf(const LevelForest::Box& box)
{
    return {box.nLeft, box.nTop, box.width(), box.height()};
}

bool screenBoxPasses(const LevelForest::Box& box)
{
    return box.width() >= kBlobMinWidth && box.height() >= kBlobMinHeight;
}

bool dotComponentBoxPasses(const LevelForest::Box& box)
{
    return dotBoxPasses(box.width(), box.height());
}

TracedContour& traceFor(LevelSweepWork& work, int nRoot)
{
    int& n = work.traceOf[nRoot];
    if (n < 0) {
        n = int(work.traces.size());
        work.traces.emplace_back();
        work.tracedRoots.push_back(nRoot);
    }
    return work.traces[n];
}

// No component traced yet. Only the entries set are cleared: the whole map
// is a megabyte, written twice a sweep.
void clearTraces(LevelSweepWork& work)
{
    if (work.traceOf.size() != std::size_t(kFrameBytes)) {
        work.traceOf.assign(kFrameBytes, -1);
        work.tracedRoots.clear();
    }
    for (int r : work.tracedRoots)
        work.traceOf[r] = -1;
    work.tracedRoots.clear();
    work.traces.clear();
}

// The screen blob of every threshold: the largest outer contour among the
// components whose box passes, as cvLargestBlobRect chooses it. Fills
// chosenOutline and screenRects.
void chooseScreenBlobs(const cv::Mat& screenDiff, LevelSweepWork& work)
{
    cv::subtract(screenDiff, cv::Scalar(1), work.screenLevels);
    LevelForest& forest = work.screen;
    forest.reset(work.screenLevels);
    clearTraces(work);
    work.outlines.clear();
    for (int v = 255; v >= 1; --v) {
        forest.addLevel(v, screenBoxPasses);
        if (v > kSweepFirstThreshold)
            continue;
        const int t = v;
        int nChosen = -1;
        double dBestArea = 0.0;
        for (int r : forest.watched(screenBoxPasses)) {
            TracedContour& trace = traceFor(work, r);
            if (trace.nPixels != forest.pixels(r)) {
                trace.nPixels = forest.pixels(r);
                traceOuterBorder([&forest, t](int x, int y) { return forest.level(x, y) >= t; },
                                 forest.firstPixel(r), work.points);
                trace.dArea = cv::contourArea(work.points);
                trace.nPool = int(work.outlines.size());
                work.outlines.push_back(work.points);
            }
            if (trace.dArea < kBlobMinArea)
                continue;
            if (nChosen < 0 || trace.dArea > dBestArea) {
                nChosen = r;
                dBestArea = trace.dArea;
            }
        }
        work.chosenOutline[t] = nChosen < 0 ? -1 : traceFor(work, nChosen).nPool;
        if (nChosen >= 0)
            work.screenRects[t] = cvGrownBlobRect(rectOf(forest.box(nChosen)));
    }
}

// The screen masks as the highest threshold whose mask holds each pixel.
// False when a mask does not hold every pixel of the one before it: then
// the masks do not nest and one image cannot stand for them.
bool nestScreenMasks(LevelSweepWork& work)
{
    cv::Mat& level = work.maskLevel;
    level.create(kFrameHeight, kFrameWidth, CV_8UC1);
    level.setTo(0);
    cv::Mat& drawn = work.drawnMask;
    drawn.create(kFrameHeight, kFrameWidth, CV_8UC1);
    drawn.setTo(0);
    int nDrawn = -1;
    cv::Rect drawnBox;
    cv::Rect heldBox;  // every pixel some mask holds lies in it
    for (int t = kSweepFirstThreshold; t >= 1; --t) {
        const int nOutline = work.chosenOutline[t];
        if (nOutline < 0 || nOutline == nDrawn)
            continue;
        drawn(drawnBox).setTo(0);
        cv::drawContours(drawn, work.outlines, nOutline, cv::Scalar(255), cv::FILLED);
        nDrawn = nOutline;
        drawnBox = cv::boundingRect(work.outlines[nOutline]);
        const cv::Rect area = drawnBox | heldBox;
        // Branch-free, so it vectorises: new pixels take t, and a pixel an
        // earlier mask held but this one does not is noted.
        const std::uint8_t nLevel = std::uint8_t(t);
        std::uint8_t nLost = 0;
        for (int y = area.y; y < area.y + area.height; ++y) {
            const std::uint8_t* pDrawn = drawn.ptr<std::uint8_t>(y) + area.x;
            std::uint8_t* pLevel = level.ptr<std::uint8_t>(y) + area.x;
            for (int x = 0; x < area.width; ++x) {
                const std::uint8_t nHeld = pLevel[x];
                const std::uint8_t nIn = pDrawn[x];  // 0 or 255
                const std::uint8_t nFree = std::uint8_t(-std::uint8_t(nHeld == 0));
                nLost |= std::uint8_t(nHeld & ~nIn);
                pLevel[x] = std::uint8_t(nHeld | (nIn & nFree & nLevel));
            }
        }
        if (nLost != 0)
            return false;
        heldBox = area;
    }
    return true;
}

}  // namespace

bool sweepDotsByLevels(const cv::Mat& screenDiff, const cv::Mat& dotDiff, LevelSweepWork& work,
                       SweepResult& result)
{
    chooseScreenBlobs(screenDiff, work);
    if (!nestScreenMasks(work))
        return false;

    // A pixel is in the dot image of threshold t when G > t and the mask of
    // t holds it: for t up to the lower of G - 1 and its mask level.
    cv::Mat& dotLevels = work.dotLevels;
    cv::subtract(dotDiff, cv::Scalar(1), dotLevels);
    cv::min(dotLevels, work.maskLevel, dotLevels);

    result = SweepResult{};
    LevelForest& forest = work.dots;
    forest.reset(dotLevels);
    clearTraces(work);
    const cv::Mat& maskLevel = work.maskLevel;
    for (int v = 255; v >= 1; --v) {
        forest.addLevel(v, dotComponentBoxPasses);
        if (v > kSweepFirstThreshold || work.chosenOutline[v] < 0)
            continue;
        const int t = v;
        ThresholdOutcome outcome;
        outcome.bBlob = true;
        outcome.screenRect = work.screenRects[t];
        double dCircularitySum = 0.0;
        int nCount = 0;
        for (int r : forest.watched(dotComponentBoxPasses)) {
            TracedContour& trace = traceFor(work, r);
            if (trace.nPixels != forest.pixels(r)) {
                trace.nPixels = forest.pixels(r);
                traceOuterBorder([&forest, t](int x, int y) { return forest.level(x, y) >= t; },
                                 forest.firstPixel(r), work.points);
                trace.dArea = std::fabs(cv::contourArea(work.points));
                trace.bAccepted = dotAreaPasses(trace.dArea);
                if (trace.bAccepted) {
                    trace.dPerimeter = cv::arcLength(work.points, true);
                    cvMomentCentroid(work.points, trace.dX, trace.dY);
                }
            }
            if (!trace.bAccepted)
                continue;
            dCircularitySum += kCircularityScale * trace.dArea / (trace.dPerimeter * trace.dPerimeter);
            const int nX = std::clamp(roundToPixel(trace.dX), 0, kFrameWidth - 1);
            const int nY = std::clamp(roundToPixel(trace.dY), 0, kFrameHeight - 1);
            if (cvGetPixel(maskLevel, nY, nX) < t)
                continue;
            if (nCount < kAutoDotCount)
                outcome.points[nCount] = {float(trace.dX), float(trace.dY)};
            ++nCount;
        }
        outcome.nDots = nCount;
        outcome.dScore = nCount > 0 ? dCircularitySum / nCount : 0.0;
        recordDots(t, outcome, result);
    }
    return true;
}

void sweepDotsFast(const cv::Mat& screenDiff, const cv::Mat& dotDiff, SweepWork& work,
                   SweepResult& result)
{
    if (!sweepDotsByLevels(screenDiff, dotDiff, work.levels, result))
        sweepDotsInLanes(screenDiff, dotDiff, work, result);
}

}  // namespace slate
