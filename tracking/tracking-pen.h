#pragma once
// Pen tracking in the tracking state: each camera's spot runs are kept as
// the picture of its frame; at the end-of-frame record the pen-shaped blobs become
// screen points in the camera's ten touch slots, a point keeping its slot
// while it moves less than 80 pixels a frame. Worker thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QString>
#include <opencv2/core.hpp>

#include "calibration-context.h"
#include "pointer-touch-slot.h"
#include "settings-config-store.h"
#include "tracking-pen-blobs.h"
#include "tracking-reception.h"

namespace slate {

inline constexpr int kMaxPenCandidates = kTouchSlotCount;
inline constexpr int kEdgeSnapMarginPx = 10;
inline constexpr int kContinuationRadiusPx = 80;
inline constexpr int kDebugImageCount = 1000;
// Storage from ::operator new alone, no objects constructed in it.
struct RawStorageDeleter {
    void operator()(void* p) const { ::operator delete(p); }
};

// What a camera's slots held in the previous frame; an empty slot is (0, 0).
struct SlotHistory {
    std::array<QPoint, kTouchSlotCount> prevPoint{};
    std::array<bool, kTouchSlotCount> prevValid{};
};

// A mapped screen coordinate as a pixel: nearest, ties to even. Values no
// screen can have (infinite, NaN, beyond any desktop) become a coordinate far
// off every screen, so the point is dropped rather than wrapped onto one.
int toScreenPixel(double v);

// With one camera, a point at most 10 pixels outside an edge of the screen is
// moved onto that edge (inclusive rectangle); farther out it stays.
QPoint snapToScreen(const QPoint& point, const QRect& screen);

// Integer distance between two screen points, truncated.
int screenDistance(const QPoint& a, const QPoint& b);

// The screen side of a frame: continuation of the previous points, new
// points into free slots, the action of each slot. Writes nX, nY, nAction of
// every slot and moves the history on.
void assignTouchSlots(const QPoint* pCandidates, int nCandidates, const QRect& screen,
                      SlotHistory& history, CameraTouchSlots& cameraSlots);

class PenTracker {
public:
    explicit PenTracker(CalibrationContext& calibration);
    PenTracker(const PenTracker&) = delete;
    PenTracker& operator=(const PenTracker&) = delete;

    // State entry: parser, spot image, previous points and touch slots.
    void resetCamera(int nDevNum);
    // One byte of camera nDevNum's spot stream; clears *pbFrameReady and sets
    // it again at the end-of-frame record, after the frame is processed.
    void trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady);
    // A piece of camera nDevNum's spot stream, as trackByte would take it
    // byte by byte, up to and including an end-of-frame record (then
    // *pbFrameReady is set and the frame processed). Returns the bytes used;
    // the rest belong to the next frame.
    int trackBytes(const std::uint8_t* pBytes, int nBytes, int nDevNum, bool* pbFrameReady);

    // Pointer output keeps its contact bookkeeping in the same records.
    std::array<CameraTouchSlots, kCameraCount>& touchSlots() { return m_touchSlots; }
    const CameraTouchSlots& touchSlots(int nDevNum) const { return m_touchSlots[nDevNum]; }
    const SlotHistory& history(int nDevNum) const { return m_cameras[nDevNum].history; }
    // Clear between frames; empty until a frame was painted.
    const cv::Mat& spotImage(int nDevNum) const { return m_cameras[nDevNum].spotImage; }

    // Debug images of "Save Tracking" go here; by default the debug folder
    // below the user's state home, named in the log at the first save.
    void setDebugImageFolder(const QString& strFolder)
    {
        m_strDebugFolder = strFolder;
        m_bDebugFolderNamed = false;
    }
    const QString& debugImageFolder() const { return m_strDebugFolder; }
    int debugImageCounter() const { return m_nDebugImage; }

private:
    struct Camera {
        RecordParser parser;
        cv::Mat spotImage;
        // The spot image holds the frame's runs only once a debug save or
        // the window search needed it: what was painted since it was last
        // clear (inclusive bounds; left above right while nothing is).
        bool bPainted = false;
        int nLitLeft = kFrameWidth;
        int nLitTop = kFrameHeight;
        int nLitRight = -1;
        int nLitBottom = -1;
        std::unique_ptr<LitRun[], RawStorageDeleter> runs;  // the runs themselves, kMaxLitRuns kept
        int nRuns = 0;
        bool bRunsLost = false;  // more than kMaxLitRuns: search the lit window
        PenBlobFinder finder;    // joins the runs as they arrive
        SlotHistory history;
    };

    static void lightRun(Camera& camera, SpotRun run);
    static void lightRunPastLimit(Camera& camera, const LitRun& run);
    static void paintRun(Camera& camera, const LitRun& run);
    static void paintRuns(Camera& camera);
    static cv::Rect litWindow(const Camera& camera);
    void processFrame(int nDevNum);
    int mapCandidates(int nDevNum, int nBlobs, QPoint* pCandidates);
    void saveDebugImage(const cv::Mat& spotImage);
    void clearSpotImage(Camera& camera);

    CalibrationContext& m_calibration;
    ConfigStore& m_config;
    std::array<Camera, kCameraCount> m_cameras;
    std::array<CameraTouchSlots, kCameraCount> m_touchSlots{};
    std::array<PenBlob, kMaxPenCandidates> m_blobs{};
    QString m_strDebugFolder;
    bool m_bDebugFolderNamed = false;
    int m_nDebugImage = 0;
};

}  // namespace slate
