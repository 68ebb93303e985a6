// The pen tracker's spot-frame pipeline (records painted, blobs found,
// centroids, mapping, slots) on frames recorded from the virtual projector,
// beside the plain full-frame form (threshold the whole image,
// cv::findContours, moments) and beside cv::connectedComponentsWithStats.
// All three start from the same records and end in the same slots; their
// points are checked to be identical before anything is timed. The ratios
// are printed at the end.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <opencv2/imgproc.hpp>

#include "calibration-mapping.h"
#include "pen-sim-frames.h"
#include "sim-optics.h"
#include "tracking-cvutils.h"
#include "platform-mouse.h"
#include "platform-window-messages.h"
#include "pointer-output.h"
#include "tracking-pen-seam.h"
#include "tracking-pen.h"

using namespace slate;

// Every heap allocation of the process, OpenCV's included, counted while
// g_bCountAllocations is set.
static bool g_bCountAllocations = false;
// Plain counter that runPipeline zeroes before each feed and reads right after, so it holds the
// requests of a single frame. The hooks below add the flag itself, which counts as 0 or 1, so no
// branch is needed.
static long g_nAllocations = 0;

extern "C" {
// These are glibc's own entry points. The replacements below forward to them because calling
// malloc by its usual name from here would call the replacement again without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// Defined in the executable, this takes the place of the C library's malloc for shared libraries
// too, which is how allocations inside OpenCV reach the counter.
void* malloc(std::size_t n)
{
    g_nAllocations += g_bCountAllocations;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t s)
{
    g_nAllocations += g_bCountAllocations;
    return __libc_calloc(n, s);
}
void* realloc(void* p, std::size_t n)
{
    // One call counts once, whether the block grows where it is or moves.
    g_nAllocations += g_bCountAllocations;
    return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n)
{
    g_nAllocations += g_bCountAllocations;
    return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n)
{
    g_nAllocations += g_bCountAllocations;
    return __libc_memalign(a, n);
}
int posix_memalign(void** pp, std::size_t a, std::size_t n)
{
    g_nAllocations += g_bCountAllocations;
    *pp = __libc_memalign(a, n);
    // posix_memalign hands its error back as the return value, so a null block turns into ENOMEM
    // here.
    return *pp ? 0 : ENOMEM;
}
// Frees are forwarded uncounted: the counter is about requests for memory, not about what is still
// held.
void free(void* p)
{
    __libc_free(p);
}
}

namespace {

struct Scenario {
    const char* name;
    test::PenRecording recording;
};

// The index in this table is the benchmark argument, the key of the frames() cache and the suffix
// printRatios() looks up: "BM_PenFrame/3" is the run with 4 pens. Reordering the rows renumbers
// all three together.
const Scenario kScenarios[] = {
    {"0 pens", {0, false, 30}},
    {"1 pen", {1, false, 30}},
    {"2 pens", {2, false, 30}},
    {"4 pens", {4, false, 30}},
    {"specks", {0, true, 30}},
    {"4 pens + specks", {4, true, 30}},
};
constexpr int kScenarioCount = int(std::size(kScenarios));

using Points = std::vector<std::pair<int, int>>;

// Drops the slots without a touch and sorts the rest, so two trackers compare equal when they
// found the same points, whatever slot each point went to. Equal points are kept twice, so a
// doubled point still shows as a difference.
Points sortedPoints(const CameraTouchSlots& cameraSlots)
{
    Points points;
    for (const TouchSlot& s : cameraSlots)
        if (s.nAction != kTouchNone)
            points.emplace_back(s.nX, s.nY);
    std::sort(points.begin(), points.end());
    return points;
}

// One camera, calibrated from the virtual projector's ground truth.
struct Setup {
    // The order of these members matters: the store is built from the folder's path and the
    // calibration from the store. Destruction runs the other way, so the folder is removed last.
    QTemporaryDir folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    CalibrationContext calibration{config};

    Setup()
    {
        config.setCount(1);
        // sim::Scenario is the virtual projector's type, not the table row above. Its default
        // first module supplies the optics the calibration is computed from.
        const sim::Optics optics(sim::Scenario{}.modules[0]);
        test::calibrateFromGroundTruth(calibration, optics, 0);
    }
};

Setup& setup()
{
    // Built on the first call and shared from then on, so the pipelines all map through one and
    // the same calibration and cannot differ because of it.
    static Setup s;
    return s;
}

const std::vector<test::SpotFrameBytes>& frames(int nScenario)
{
    // Recording happens once per scenario. A std::map keeps its elements in place when others are
    // added, so the references handed out stay valid while further scenarios are recorded.
    static std::map<int, std::vector<test::SpotFrameBytes>> recorded;
    auto it = recorded.find(nScenario);
    if (it == recorded.end())
        it = recorded.emplace(nScenario, test::recordSpotFrames(kScenarios[nScenario].recording)).first;
    return it->second;
}

// Screen point of a camera centroid, as the tracker makes it with one camera.
QPoint screenPoint(double dX, double dY)
{
    CalibrationContext& ctx = setup().calibration;
    double X = 0.0;
    double Y = 0.0;
    mapCameraToScreen(ctx, dX, dY, 0, X, Y);
    return snapToScreen(QPoint(toScreenPixel(X), toScreenPixel(Y)), ctx.screenRect(0));
}

// The pipeline as the spot image suggests it at first sight: everything on
// the whole 640 x 480 image.
class PlainPipeline {
public:
    // The parser is a member and keeps its state between calls. Slots change only when an
    // end-of-frame record completes; until then the runs just add light to m_spot.
    void feed(const test::SpotFrameBytes& bytes)
    {
        for (std::uint8_t b : bytes) {
            switch (feedRecordByte(m_parser, b)) {
            case RecordKind::Run:
                paintRunRecord(m_parser, m_spot);
                break;
            case RecordKind::EndOfFrame:
                process();
                break;
            case RecordKind::None:
                break;
            }
        }
    }
    const CameraTouchSlots& touchSlots() const { return m_slots; }

protected:
    // Writes at most kMaxPenCandidates points, which the caller's array must have room for, and
    // returns how many. Only this step differs in ComponentPipeline; parsing, slot assignment and
    // clearing are shared.
    virtual int findCandidates(QPoint* pCandidates)
    {
        cv::threshold(m_spot, m_binary, 0, 255, cv::THRESH_BINARY);
        cv::findContours(m_binary, m_contours, m_hierarchy, cv::RETR_CCOMP,
                         cv::CHAIN_APPROX_SIMPLE);
        int n = 0;
        for (std::size_t i = 0; i < m_contours.size() && n < kMaxPenCandidates; ++i) {
            // Entry 3 of the hierarchy is the parent contour. With RETR_CCOMP a contour that has a
            // parent is the edge of a hole, and counting it would report a ring-shaped blob twice.
            if (m_hierarchy[i][3] >= 0)
                continue;
            const cv::Rect box = cv::boundingRect(m_contours[i]);
            if (classifyBlob(box, std::abs(cv::contourArea(m_contours[i])),
                             cv::arcLength(m_contours[i], true)) != BlobVerdict::Pen)
                continue;
            // The moments cover the whole box, so light of a neighbouring blob that reaches into
            // it counts too. The other two hand-written pipelines do the same, which their
            // agreement depends on. Each lit pixel weighs 1 and positions are relative to the box:
            // with box.x at 100 and one row lit in columns 0 to 2, m10 / m00 is 1 and the centroid
            // lies at 101.
            const cv::Moments m = cv::moments(m_binary(box), true);
            if (m.m00 == 0.0)
                continue;
            pCandidates[n++] = screenPoint(box.x + m.m10 / m.m00, box.y + m.m01 / m.m00);
        }
        return n;
    }

    cv::Mat m_spot = cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0));
    cv::Mat m_binary;

private:
    void process()
    {
        QPoint candidates[kMaxPenCandidates];
        // A dark image skips the search, but the slots are still assigned with zero candidates, so
        // that a pen that has gone is taken out of them.
        const int n = kescvutils::cvCountNonZeroMono(m_spot) ? findCandidates(candidates) : 0;
        assignTouchSlots(candidates, n, setup().calibration.screenRect(0), m_history, m_slots);
        m_spot.setTo(0);
    }

    RecordParser m_parser;
    // Handed to assignTouchSlots frame after frame, so a pipeline must be fed the frames in order
    // and must not share its history with another one.
    SlotHistory m_history;
    CameraTouchSlots m_slots{};
    std::vector<std::vector<cv::Point>> m_contours;
    std::vector<cv::Vec4i> m_hierarchy;
};

// Connected components instead of contours: labels and boxes from the
// stats, the box rules on them, and for what passes, the contour of that one
// component for its area and roundness (the rules are the contour's), then
// the box's moments. Labels are visited from the last, as the contour list
// runs.
class ComponentPipeline : public PlainPipeline {
protected:
    int findCandidates(QPoint* pCandidates) override
    {
        const int nLabels = cv::connectedComponentsWithStats(m_spot, m_labels, m_stats,
                                                             m_centroids, 8, CV_32S);
        int n = 0;
        // Label 0 is the background, hence the stop at 1. The direction matters beyond the sorting
        // done later: once kMaxPenCandidates is reached the loop ends, so it decides which blobs
        // are kept.
        for (int i = nLabels - 1; i >= 1 && n < kMaxPenCandidates; --i) {
            const cv::Rect box(m_stats.at<int>(i, cv::CC_STAT_LEFT), m_stats.at<int>(i, cv::CC_STAT_TOP),
                               m_stats.at<int>(i, cv::CC_STAT_WIDTH),
                               m_stats.at<int>(i, cv::CC_STAT_HEIGHT));
            // The box and the pixel count come ready from the stats, so most of the cost, tracing
            // a contour, is spent only on blobs that pass these tests.
            if (classifyBox(box) != BlobVerdict::Pen || m_stats.at<int>(i, cv::CC_STAT_AREA) <= 2)
                continue;
            // Leaves just this component lit within its box, so a neighbour reaching into the box
            // cannot add a contour. The contour is then relative to the box, which changes neither
            // its area nor its length.
            m_mask = m_labels(box) == i;
            cv::findContours(m_mask, m_contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
            if (m_contours.empty() ||
                classifyBlob(box, std::abs(cv::contourArea(m_contours[0])),
                             cv::arcLength(m_contours[0], true)) != BlobVerdict::Pen)
                continue;
            // No test for zero is needed here: the box holds at least the component's own pixels,
            // so m00 is positive.
            const cv::Moments m = cv::moments(m_spot(box), true);
            pCandidates[n++] = screenPoint(box.x + m.m10 / m.m00, box.y + m.m01 / m.m00);
        }
        return n;
    }

private:
    cv::Mat m_labels, m_stats, m_centroids, m_mask;
    // Separate from the base class's contours, which are private there.
    std::vector<std::vector<cv::Point>> m_contours;
};

// What a strong engineer writes first once the records say where the light
// is: the records read in bulk, the runs joined into blobs by union-find,
// the box rules on each blob's box, cv::findContours only on that blob
// painted alone into a small image of its box, moments of the box for the
// centroid. The contour search leaves the image's outermost pixels out, so
// the runs are clipped to the inside first.
class RunLengthPipeline {
public:
    void feed(const test::SpotFrameBytes& bytes)
    {
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            // Records are taken whole from the buffer and nothing is carried over to the next
            // call, so a record must not be split between two feeds. A tail shorter than a record
            // is stepped over byte by byte.
            if (bytes[i] != kRecordStart || n - i < std::size_t(kRecordBytes)) {
                ++i;
                continue;
            }
            const std::uint8_t* r = bytes.data() + i;
            if (r[1] != kRecordTypeRun && r[1] != kRecordTypeEndOfFrame) {
                i += 2;
                continue;
            }
            i += kRecordBytes;
            // The index has already moved past the record, so one with wrong closing bytes is
            // dropped as a whole and the search goes on behind it.
            if (r[8] != kRecordClose1 || r[9] != kRecordClose2)
                continue;
            if (r[1] == kRecordTypeEndOfFrame)
                process();
            else
                paint(decodeRunBytes(r));
        }
    }
    const CameraTouchSlots& touchSlots() const { return m_slots; }

private:
    // Both columns are inclusive, so a run has nX1 - nX0 + 1 pixels. The blob's right and bottom
    // edges below are inclusive too.
    struct Run {
        int nRow, nX0, nX1;
    };
    struct Blob {
        int nLeft, nTop, nRight, nBottom, nPixels;
        int nFirst, nLast;  // its runs, chained through m_next
    };

    void paint(const SpotRun& run)
    {
        if (run.nRow >= kFrameHeight)
            return;
        // nEnd is one past the last column. With a width of 640, a run of 20 from column 630 ends
        // at 640 instead of 650 and is stored as 630 to 639. The test after it drops empty runs
        // and those starting beyond the right edge.
        const int nEnd = std::min(run.nX0 + run.nLength, kFrameWidth);
        if (run.nX0 >= nEnd)
            return;
        std::memset(m_spot.ptr(run.nRow) + run.nX0, 255, std::size_t(nEnd - run.nX0));
        m_painted.push_back({run.nRow, run.nX0, nEnd - 1});
    }

    int root(int k)
    {
        // Each step also links the run to its grandparent, which shortens the chain for later
        // calls. The loop ends because a root is its own parent.
        while (m_parent[k] != k)
            k = m_parent[k] = m_parent[m_parent[k]];
        return k;
    }

    void process()
    {
        m_runs.clear();
        for (const Run& run : m_painted) {
            // Clipping goes into m_runs, while m_painted keeps the runs as painted for the
            // clearing at the end. On a 640 x 480 image rows 1 to 478 and columns 1 to 638 remain;
            // a run covering only column 0 becomes 1 to 0 and is dropped.
            if (run.nRow < 1 || run.nRow > kFrameHeight - 2)
                continue;
            const Run clipped{run.nRow, std::max(run.nX0, 1), std::min(run.nX1, kFrameWidth - 2)};
            if (clipped.nX0 <= clipped.nX1)
                m_runs.push_back(clipped);
        }
        const auto byRaster = [](const Run& a, const Run& b) {
            return a.nRow != b.nRow ? a.nRow < b.nRow : a.nX0 < b.nX0;
        };
        // The joining below relies on raster order: by row, then by first column. Runs that
        // already arrive in that order cost only the check.
        if (!std::is_sorted(m_runs.begin(), m_runs.end(), byRaster))
            std::sort(m_runs.begin(), m_runs.end(), byRaster);
        const int n = int(m_runs.size());
        m_parent.resize(std::size_t(n));
        for (int k = 0; k < n; ++k)
            m_parent[k] = k;
        // Runs of a row against those of the row above: 8-connected when
        // their columns overlap or touch diagonally; overlapping runs of one
        // row are one blob too.
        int nAbove = 0;
        for (int k = 0; k < n; ++k) {
            const Run& run = m_runs[k];
            // nAbove moves to the first run that is at most one row up and never goes back, since
            // rows only rise. The inner loop then covers just the row above and the earlier runs
            // of the same row.
            while (nAbove < k && m_runs[nAbove].nRow < run.nRow - 1)
                ++nAbove;
            for (int a = nAbove; a < k; ++a) {
                const Run& other = m_runs[a];
                // In the same row the other run starts no later, so one comparison is enough.
                // Between rows, 10 to 12 above 13 to 15 touches diagonally, as 12 + 1 >= 13 and 15
                // + 1 >= 10; were the lower run to start at 14, it would stay apart.
                const bool bTouch = other.nRow == run.nRow ? other.nX1 + 1 >= run.nX0
                                                            : other.nX1 + 1 >= run.nX0 && run.nX1 + 1 >= other.nX0;
                if (bTouch) {
                    const int ra = root(a);
                    const int rk = root(k);
                    // The smaller index becomes the root, so a blob's root is its first run in
                    // raster order.
                    if (ra != rk)
                        m_parent[std::max(ra, rk)] = std::min(ra, rk);
                }
            }
        }
        // Blobs in the order of their first pixel.
        m_blobOf.assign(std::size_t(n), -1);
        m_next.assign(std::size_t(n), -1);
        // There can be no more blobs than runs, so the array is sized for that and only the first
        // nBlobs entries are used.
        m_blobs.resize(std::size_t(n));
        int nBlobs = 0;
        for (int k = 0; k < n; ++k) {
            const Run& run = m_runs[k];
            // A reference to the root's entry: setting it below numbers the blob for its later
            // runs as well. As k follows raster order, the first run gives the top row and the
            // latest one the bottom row, without comparing.
            int& b = m_blobOf[root(k)];
            if (b < 0) {
                b = nBlobs++;
                m_blobs[b] = {run.nX0, run.nRow, run.nX1, run.nRow, 0, k, k};
            } else {
                m_next[m_blobs[b].nLast] = k;
                m_blobs[b].nLast = k;
            }
            Blob& blob = m_blobs[b];
            blob.nLeft = std::min(blob.nLeft, run.nX0);
            blob.nRight = std::max(blob.nRight, run.nX1);
            blob.nBottom = run.nRow;
            blob.nPixels += run.nX1 - run.nX0 + 1;
        }
        QPoint candidates[kMaxPenCandidates];
        int nCandidates = 0;
        // The outer contour list of a whole-image search runs from the last.
        for (int b = nBlobs - 1; b >= 0 && nCandidates < kMaxPenCandidates; --b) {
            const Blob& blob = m_blobs[b];
            const cv::Rect box(blob.nLeft, blob.nTop, blob.nRight - blob.nLeft + 1,
                               blob.nBottom - blob.nTop + 1);
            if (classifyBox(box) != BlobVerdict::Pen || blob.nPixels <= 2)
                continue;
            // One dark pixel is added on each side because the contour search leaves out the
            // outermost pixels. A run that starts at the box's left edge therefore goes to column
            // 1 of this image.
            m_blobImage.create(box.height + 2, box.width + 2, CV_8UC1);
            m_blobImage.setTo(0);
            for (int k = blob.nFirst; k >= 0; k = m_next[k]) {
                const Run& run = m_runs[k];
                std::memset(m_blobImage.ptr(run.nRow - box.y + 1) + run.nX0 - box.x + 1, 255,
                            std::size_t(run.nX1 - run.nX0 + 1));
            }
            cv::findContours(m_blobImage, m_contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
            if (m_contours.empty() ||
                classifyBlob(box, std::abs(cv::contourArea(m_contours[0])),
                             cv::arcLength(m_contours[0], true)) != BlobVerdict::Pen)
                continue;
            // Taken from the full spot image and not from the blob painted alone, so that a
            // neighbour's light within the box counts here as it does in the other pipelines.
            const cv::Moments m = cv::moments(m_spot(box), true);
            if (m.m00 == 0.0)
                continue;
            candidates[nCandidates++] = screenPoint(box.x + m.m10 / m.m00, box.y + m.m01 / m.m00);
        }
        assignTouchSlots(candidates, nCandidates, setup().calibration.screenRect(0), m_history, m_slots);
        // Clears only what was painted instead of all 307200 pixels. This needs the unclipped
        // list: using m_runs would leave light at the image's edge for the next frame.
        for (const Run& run : m_painted)
            std::memset(m_spot.ptr(run.nRow) + run.nX0, 0, std::size_t(run.nX1 - run.nX0 + 1));
        m_painted.clear();
    }

    cv::Mat m_spot = cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0));
    cv::Mat m_blobImage;
    std::vector<Run> m_painted;
    std::vector<Run> m_runs;
    std::vector<int> m_parent;
    std::vector<int> m_blobOf;
    std::vector<int> m_next;
    std::vector<Blob> m_blobs;
    std::vector<std::vector<cv::Point>> m_contours;
    SlotHistory m_history;
    CameraTouchSlots m_slots{};
};

// Gives PenTracker the feed() and touchSlots() that runPipeline and compareScenario expect.
// trackBytes returns how many bytes it took, which may be fewer than offered, so the loop goes on
// from there and relies on each call taking at least one.
struct Tracker {
    PenTracker tracker{setup().calibration};
    bool bReady = false;
    void feed(const test::SpotFrameBytes& bytes)
    {
        const int n = int(bytes.size());
        for (int i = 0; i < n;)
            i += tracker.trackBytes(bytes.data() + i, n - i, 0, &bReady);
    }
    const CameraTouchSlots& touchSlots() const { return tracker.touchSlots(0); }
};

// The tracker fed one byte a call, as the worker's single-byte reads feed it.
struct ByteTracker {
    PenTracker tracker{setup().calibration};
    bool bReady = false;
    void feed(const test::SpotFrameBytes& bytes)
    {
        for (std::uint8_t b : bytes)
            tracker.trackByte(b, 0, &bReady);
    }
    const CameraTouchSlots& touchSlots() const { return tracker.touchSlots(0); }
};

// Every frame of the scenario gives the same points in all three; the
// empty string when they do, else where they part.
std::string compareScenario(int nScenario)
{
    // New pipelines for each comparison, so all of them start with an empty history and see the
    // whole recording in order.
    Tracker ours;
    ByteTracker byteWise;
    PlainPipeline plain;
    ComponentPipeline components;
    RunLengthPipeline runLength;
    int nPoints = 0;
    const auto& recorded = frames(nScenario);
    for (std::size_t f = 0; f < recorded.size(); ++f) {
        ours.feed(recorded[f]);
        byteWise.feed(recorded[f]);
        plain.feed(recorded[f]);
        components.feed(recorded[f]);
        runLength.feed(recorded[f]);
        const Points p = sortedPoints(ours.touchSlots());
        nPoints += int(p.size());
        if (p != sortedPoints(byteWise.touchSlots()))
            return "byte-wise feeding differs in frame " + std::to_string(f);
        if (p != sortedPoints(plain.touchSlots()))
            return "plain pipeline differs in frame " + std::to_string(f);
        if (p != sortedPoints(components.touchSlots()))
            return "connected components differ in frame " + std::to_string(f);
        if (p != sortedPoints(runLength.touchSlots()))
            return "run-length pipeline differs in frame " + std::to_string(f);
    }
    // Agreement alone would also hold if nobody found a thing. The total is therefore checked
    // against the pens recorded: 4 pens over 30 frames must give 120 points, and specks alone must
    // give none.
    const int nExpected = kScenarios[nScenario].recording.nPens * int(recorded.size());
    if (nPoints != nExpected)
        return std::to_string(nPoints) + " points, expected " + std::to_string(nExpected);
    return {};
}

template <class Pipeline>
void runPipeline(benchmark::State& state, Pipeline& pipeline)
{
    const int nScenario = int(state.range(0));
    // Runs before the loop, so it costs no measured time. A mismatch turns the result into an
    // error, and RatioReporter then leaves that run out.
    const std::string strMismatch = compareScenario(nScenario);
    if (!strMismatch.empty()) {
        state.SkipWithError(strMismatch.c_str());
        return;
    }
    const auto& recorded = frames(nScenario);
    std::size_t f = 0;
    long nAllocations = 0;
    for (auto _ : state) {
        // Counting is switched on only around feed(), which keeps the library's own allocations
        // out of the figure.
        g_nAllocations = 0;
        g_bCountAllocations = true;
        pipeline.feed(recorded[f]);
        g_bCountAllocations = false;
        nAllocations += g_nAllocations;
        benchmark::DoNotOptimize(pipeline.touchSlots());
        // After the last frame the recording starts over with the same pipeline, whose history and
        // buffers carry on.
        f = (f + 1) % recorded.size();
    }
    std::size_t nBytes = 0;
    for (const test::SpotFrameBytes& bytes : recorded)
        nBytes += bytes.size();
    state.SetLabel(kScenarios[nScenario].name);
    // Each frame closes with one end-of-frame record, which the 1 takes off: an average of 11
    // records a frame means 10 runs.
    state.counters["runs_per_frame"] =
        double(nBytes) / double(kRecordBytes * recorded.size()) - 1.0;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(double(nAllocations), benchmark::Counter::kAvgIterations);
}

void BM_PenFrame(benchmark::State& state)
{
    Tracker pipeline;
    runPipeline(state, pipeline);
}

void BM_PlainFrame(benchmark::State& state)
{
    PlainPipeline pipeline;
    runPipeline(state, pipeline);
}

void BM_ComponentsFrame(benchmark::State& state)
{
    ComponentPipeline pipeline;
    runPipeline(state, pipeline);
}

void BM_RunLengthFrame(benchmark::State& state)
{
    RunLengthPipeline pipeline;
    runPipeline(state, pipeline);
}

void BM_PenFrameByteWise(benchmark::State& state)
{
    ByteTracker pipeline;
    runPipeline(state, pipeline);
}

void scenarios(benchmark::internal::Benchmark* b)
{
    // One argument per table row. The unit matters as well: the adjusted times RatioReporter
    // collects come in it, and printRatios() prints them as microseconds.
    for (int i = 0; i < kScenarioCount; ++i)
        b->Arg(i);
    b->Unit(benchmark::kMicrosecond);
}

// printRatios() finds the first four of these by their names as text, so a renamed function makes
// the ratio rows disappear without an error.
BENCHMARK(BM_PenFrame)->Apply(scenarios);
BENCHMARK(BM_PlainFrame)->Apply(scenarios);
BENCHMARK(BM_ComponentsFrame)->Apply(scenarios);
BENCHMARK(BM_RunLengthFrame)->Apply(scenarios);
BENCHMARK(BM_PenFrameByteWise)->Apply(scenarios);


// The first backend call of each dispatch, timed.
class TimingMouse final : public MouseInput {
public:
    bool isAvailable() const override { return true; }
    void send(int, int, std::uint32_t) override { stamp(); }
    void stamp()
    {
        // Only the first call since bCalled was last cleared sets the time; later calls of the
        // same dispatch leave it alone. Whoever measures must clear the flag beforehand.
        if (!bCalled)
            tCalled = std::chrono::steady_clock::now();
        bCalled = true;
    }
    bool bCalled = false;
    std::chrono::steady_clock::time_point tCalled;
};

class TimingMessenger final : public WindowMessenger {
public:
    explicit TimingMessenger(TimingMouse& mouse) : m_mouse(mouse) {}
    bool isAvailable() const override { return true; }
    bool postMessage(WindowHandle, std::uint32_t, std::uint32_t, std::int32_t) override
    {
        // Stamps the mouse's clock, so one time stands for whichever backend is reached first.
        m_mouse.stamp();
        return true;
    }
    bool isWindowVisible(WindowHandle) override { return false; }
    WindowHandle findTopLevelWindow(const char*) override { return kNoWindow; }

private:
    TimingMouse& m_mouse;
};

struct SeamRig {
    // Each member is built from those before it and refers to them, so this order must stay.
    TimingMouse mouse;
    TimingMessenger messenger{mouse};
    PointerOutput output{PointerBackends{&mouse, &messenger, nullptr, nullptr}};
    PenSpotSeam seam{setup().calibration, output, [] { return DispatchContext{}; }};
    bool bReady = false;

    SeamRig() { output.setTargetWindow(0x400001); }
    void feed(const test::SpotFrameBytes& bytes)
    {
        const int n = int(bytes.size());
        for (int i = 0; i < n;)
            i += seam.trackBytes(bytes.data() + i, n - i, 0, &bReady);
        // Dispatches once per feed, after all the bytes, so a call should bring exactly one frame.
        seam.dispatchTouchSlots(1);
    }
};

// A whole camera frame with one camera: its records, the frame processing
// and the dispatch to backends that only note the time.
void BM_PenFrameToBackend(benchmark::State& state)
{
    const auto& recorded = frames(int(state.range(0)));
    SeamRig rig;
    std::size_t f = 0;
    for (auto _ : state) {
        rig.feed(recorded[f]);
        f = (f + 1) % recorded.size();
    }
    state.SetLabel(kScenarios[state.range(0)].name);
}
BENCHMARK(BM_PenFrameToBackend)->Apply(scenarios);

void reportPercentiles(benchmark::State& state, const std::string& strName,
                       std::vector<double>& latenciesUs)
{
    // Scenarios in which no frame reaches a backend have no samples and simply get no such
    // counters. Otherwise the vector is sorted in place, and its frame order is lost.
    if (latenciesUs.empty())
        return;
    std::sort(latenciesUs.begin(), latenciesUs.end());
    const auto percentile = [&](double p) {
        // With 3000 samples the 0.99 percentile is index 2970. The cap keeps a p of 1.0 inside the
        // vector.
        return latenciesUs[std::min(latenciesUs.size() - 1, std::size_t(p * double(latenciesUs.size())))];
    };
    state.counters[strName + "_p50_us"] = percentile(0.50);
    state.counters[strName + "_p99_us"] = percentile(0.99);
    state.counters[strName + "_max_us"] = latenciesUs.back();
}

// From the end-of-frame record's byte to the slots written, and to the
// first backend call of the dispatch that follows (frames whose pens give
// output). Each frame's other bytes are fed untimed.
void BM_PenLatency(benchmark::State& state)
{
    const int nScenario = int(state.range(0));
    const auto& recorded = frames(nScenario);
    SeamRig rig;
    std::vector<double> toSlotsUs;
    std::vector<double> toBackendUs;
    std::size_t f = 0;
    for (auto _ : state) {
        const test::SpotFrameBytes& bytes = recorded[f];
        state.PauseTiming();
        // Stops before the last byte, the one that completes the frame. Written as i + 1 < size
        // because size() - 1 would wrap around for an empty frame.
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            rig.seam.trackByte(bytes[i], 0, &rig.bReady);
        // Cleared after the untimed bytes, so a stamp found later comes from this frame's
        // dispatch.
        rig.mouse.bCalled = false;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        rig.seam.trackByte(bytes.back(), 0, &rig.bReady);
        const auto tSlots = std::chrono::steady_clock::now();
        if (rig.bReady)
            rig.seam.dispatchTouchSlots(1);
        // The percentiles rest on these clock readings and not on the benchmark's own timer, which
        // also includes storing the samples.
        toSlotsUs.push_back(std::chrono::duration<double, std::micro>(tSlots - t0).count());
        if (rig.mouse.bCalled)
            toBackendUs.push_back(
                std::chrono::duration<double, std::micro>(rig.mouse.tCalled - t0).count());
        f = (f + 1) % recorded.size();
    }
    state.SetLabel(kScenarios[nScenario].name);
    reportPercentiles(state, "slots", toSlotsUs);
    reportPercentiles(state, "backend", toBackendUs);
}
// The fixed count gives each scenario the same number of samples, enough to leave 29 above the
// 99th percentile.
BENCHMARK(BM_PenLatency)->Apply(scenarios)->Iterations(3000);

// Collects the mean CPU time of each run so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions the median counts, else the single run.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // run_name comes without the aggregate's suffix, so the median and the single runs of
            // a benchmark share one key.
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medianUs[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                m_cpuUs[name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        // Starts from the single runs and lets the medians overwrite them; with repetitions the
        // single-run map holds just the last one.
        std::map<std::string, double> cpuUs = m_cpuUs;
        for (const auto& [name, us] : m_medianUs)
            cpuUs[name] = us;
        std::printf("\nPer camera frame, CPU time (speed-up of the pen tracker):\n");
        for (int i = 0; i < kScenarioCount; ++i) {
            const std::string arg = "/" + std::to_string(i);
            const auto ours = cpuUs.find("BM_PenFrame" + arg);
            const auto plain = cpuUs.find("BM_PlainFrame" + arg);
            const auto cc = cpuUs.find("BM_ComponentsFrame" + arg);
            const auto rl = cpuUs.find("BM_RunLengthFrame" + arg);
            // A row needs all four times, so a benchmark that was filtered out or ended in an
            // error drops its scenario from the table.
            if (ours == cpuUs.end() || plain == cpuUs.end() || cc == cpuUs.end() || rl == cpuUs.end())
                continue;
            // The last figure is microseconds times 60 frames, over the million in a second, times
            // 100: 10 us a frame gives 0.06 percent.
            std::printf("  %-16s ours %7.3f us  plain %8.2f us (x%6.1f)  components %8.2f us (x%6.1f)"
                        "  run-length %7.3f us (x%5.2f)  %.4f %% of a core at 60 fps\n",
                        kScenarios[i].name, ours->second, plain->second, plain->second / ours->second,
                        cc->second, cc->second / ours->second, rl->second, rl->second / ours->second,
                        ours->second * 60.0 / 1e4);
        }
    }

private:
    std::map<std::string, double> m_cpuUs;
    std::map<std::string, double> m_medianUs;
};

}  // namespace

int main(int argc, char** argv)
{
    // Pointer output logs every state change; not wanted between the rows.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since the maps are filled by ReportRuns as results come in. This call
    // is also why the file has its own main.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
