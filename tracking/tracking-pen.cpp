/*
 * Turns each camera's record stream into touch slots, with parser, runs, finder and slot history
 * kept per camera. A run is clipped, stored and handed to the blob finder as it is parsed. The
 * end-of-frame record then starts the rest: blobs are found, their centroids mapped to screen
 * pixels, and the points matched to the slots of the previous frame. Clearing the frame's runs
 * comes last, because search and debug picture still need them. The blob buffer is shared by the
 * cameras, so frames must be processed one after another.
 */
#include "tracking-pen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QDir>
#include <QImage>
#include <QLoggingCategory>

#include "calibration-mapping.h"
#include "platform-paths.h"
#include "settings-camera-geometry.h"
#include "settings-edition.h"
#include "tracking-cvutils.h"

Q_LOGGING_CATEGORY(lcPen, "slate.tracking.pen")

namespace slate {

namespace {

// Well beyond any desktop, well inside int.
constexpr double kMaxScreenCoordinatePx = 1 << 24;
constexpr int kOffScreenPx = -(1 << 28);

int snapCoordinate(int v, int nLow, int nHigh)
{
    // Only values within the margin move, and they land on the first or last pixel inside.
    // Anything further out stays outside and is later dropped by assignTouchSlots.
    if (v < nLow && v >= nLow - kEdgeSnapMarginPx)
        return nLow;
    if (v > nHigh && v <= nHigh + kEdgeSnapMarginPx)
        return nHigh;
    return v;
}

}  // namespace

int toScreenPixel(double v)
{
    // Written as a negated test so that NaN, which fails every ordered comparison, also ends up
    // off screen; converting it to int would be undefined.
    if (!(std::abs(v) <= kMaxScreenCoordinatePx))
        return kOffScreenPx;
    return int(std::nearbyint(v));
}

QPoint snapToScreen(const QPoint& point, const QRect& screen)
{
    return {snapCoordinate(point.x(), screen.left(), screen.right()),
            snapCoordinate(point.y(), screen.top(), screen.bottom())};
}

int screenDistance(const QPoint& a, const QPoint& b)
{
    // Subtracting as doubles avoids int overflow for far-off points. The result is truncated:
    // differences of 3 and 5 give 5.83, returned as 5, so nearly equal distances can tie.
    const double dx = double(a.x()) - double(b.x());
    const double dy = double(a.y()) - double(b.y());
    return int(std::sqrt(dx * dx + dy * dy));
}

// Keeps a pen in the same slot from frame to frame by matching new points to the previous ones,
// then places the rest. nCandidates must not exceed kMaxPenCandidates, the size of the local
// arrays.
void assignTouchSlots(const QPoint* pCandidates, int nCandidates, const QRect& screen,
                      SlotHistory& history, CameraTouchSlots& cameraSlots)
{
    // The common empty frame: every slot released.
    if (nCandidates == 0) {
        for (int i = 0; i < kTouchSlotCount; ++i) {
            TouchSlot& slot = cameraSlots[i];
            slot.nX = slot.nY = 0;
            slot.nAction = kTouchNone;
        }
        // This path skips the matching, so it has to forget the old points itself; otherwise a pen
        // in the next frame could be joined to one from before the gap.
        history = SlotHistory{};
        return;
    }
    std::array<bool, kMaxPenCandidates> inside{};
    std::array<bool, kMaxPenCandidates> used{};
    // Points off the screen keep their index but are passed over below, both in matching and in
    // filling free slots.
    for (int j = 0; j < nCandidates; ++j)
        inside[j] = screen.contains(pCandidates[j]);

    std::array<QPoint, kTouchSlotCount> point{};
    std::array<bool, kTouchSlotCount> valid{};
    std::array<bool, kTouchSlotCount> matched{};

    // Closest pair first, one pair a round. Empty slots take part with their
    // (0, 0), as the previous points were stored.
    for (;;) {
        int nBestSlot = -1;
        int nBestCandidate = -1;
        int nBestDistance = 0;
        for (int i = 0; i < kTouchSlotCount; ++i) {
            if (matched[i])
                continue;
            for (int j = 0; j < nCandidates; ++j) {
                if (used[j] || !inside[j])
                    continue;
                const int nDistance = screenDistance(history.prevPoint[i], pCandidates[j]);
                if (nDistance >= kContinuationRadiusPx)
                    continue;
                // With slots last at (100, 100) and (110, 100) and a candidate at (108, 100), the
                // distances are 8 and 2, so if both are within the radius the second slot wins. On
                // a tie the lower slot, then the lower candidate, is kept.
                if (nBestSlot < 0 || nDistance < nBestDistance) {
                    nBestSlot = i;
                    nBestCandidate = j;
                    nBestDistance = nDistance;
                }
            }
        }
        // Each round uses up one slot and one candidate, so the loop ends after at most
        // kTouchSlotCount matches.
        if (nBestSlot < 0)
            break;
        point[nBestSlot] = pCandidates[nBestCandidate];
        valid[nBestSlot] = matched[nBestSlot] = true;
        used[nBestCandidate] = true;
    }

    // New points into the lowest free slots; with none free they are dropped.
    int nFree = 0;
    for (int j = 0; j < nCandidates; ++j) {
        if (used[j] || !inside[j])
            continue;
        // nFree never has to step back, because slots are only filled here, not freed; the slot
        // filled last is skipped by this loop on the next pass.
        while (nFree < kTouchSlotCount && valid[nFree])
            ++nFree;
        if (nFree == kTouchSlotCount)
            break;
        point[nFree] = pCandidates[j];
        valid[nFree] = true;
        used[j] = true;
    }

    for (int i = 0; i < kTouchSlotCount; ++i) {
        TouchSlot& slot = cameraSlots[i];
        if (valid[i]) {
            slot.nX = point[i].x();
            slot.nY = point[i].y();
            // An unmatched point in a slot that was occupied last frame is a different contact,
            // not a move. If a pen was at (100, 100) and the only new point is too far away to
            // match, it takes the lowest slot, the same one if that was slot 0, marked as
            // replaced.
            slot.nAction = (!matched[i] && history.prevValid[i]) ? kTouchReplaced : kTouchPresent;
        } else {
            slot.nX = slot.nY = 0;
            slot.nAction = kTouchNone;
        }
        history.prevPoint[i] = valid[i] ? point[i] : QPoint(0, 0);
        history.prevValid[i] = valid[i];
    }
}

PenTracker::PenTracker(CalibrationContext& calibration)
    : m_calibration(calibration),
      m_config(calibration.config()),
      m_strDebugFolder(
          userStateFolder(QString::fromLatin1(editionProfile(m_config.edition()).settingsSubfolder)) +
          QStringLiteral("/debug"))
{
    // LitRun has member initialisers, so an ordinary array new would write zeros to every element;
    // raw storage avoids that. Entries are therefore valid only below nRuns.
    for (Camera& camera : m_cameras) {
        // Left uninitialised: only the pages the largest frame filled are
        // ever touched, so the worst case costs no resident memory.
        camera.runs.reset(static_cast<LitRun*>(::operator new(sizeof(LitRun) * kMaxLitRuns)));
    }
}

void PenTracker::resetCamera(int nDevNum)
{
    Camera& camera = m_cameras[nDevNum];
    // Resetting the parser drops a partly received record, so its bytes cannot combine with those
    // that follow the reset.
    camera.parser.reset();
    clearSpotImage(camera);
    camera.history = {};
    m_touchSlots[nDevNum].fill(TouchSlot{});
}

inline void PenTracker::lightRun(Camera& camera, SpotRun run)
{
    if (run.nRow >= kFrameHeight)
        return;
    // nEnd is one past the last lit column. In a 640-wide frame, a run at 630 of length 20 ends at
    // 640 and is stored as 630 to 639; a run of length 0 is dropped by the next test.
    const int nEnd = std::min(run.nX0 + run.nLength, kFrameWidth);
    if (run.nX0 >= nEnd)
        return;
    // The runs are the frame; the image is painted only for whoever needs
    // the picture itself. Field by field: a whole small struct built on the
    // stack and copied stalls on the store.
    if (camera.nRuns < kMaxLitRuns) [[likely]] {
        LitRun& stored = camera.runs[camera.nRuns++];
        stored.nRow = std::int16_t(run.nRow);
        stored.nX0 = std::int16_t(run.nX0);
        stored.nX1 = std::int16_t(nEnd - 1);
        // The finder must see exactly the runs that are stored, since finishFrame reads the stored
        // array again when they arrived out of raster order.
        camera.finder.addRun(stored);
        return;
    }
    lightRunPastLimit(camera, {std::int16_t(run.nRow), std::int16_t(run.nX0), std::int16_t(nEnd - 1)});
}

void PenTracker::lightRunPastLimit(Camera& camera, const LitRun& run)
{
    // The first run past the limit moves the frame to the image: all stored runs are painted once,
    // and from then on each further run is painted only. The stored runs no longer describe the
    // whole frame.
    if (!camera.bRunsLost) {
        paintRuns(camera);
        camera.bRunsLost = true;
    }
    paintRun(camera, run);
}

void PenTracker::paintRun(Camera& camera, const LitRun& run)
{
    std::memset(camera.spotImage.ptr(run.nRow) + run.nX0, 255, std::size_t(run.nX1 - run.nX0 + 1));
    camera.nLitLeft = std::min<int>(camera.nLitLeft, run.nX0);
    camera.nLitRight = std::max<int>(camera.nLitRight, run.nX1);
    camera.nLitTop = std::min<int>(camera.nLitTop, run.nRow);
    camera.nLitBottom = std::max<int>(camera.nLitBottom, run.nRow);
    camera.bPainted = true;
}

void PenTracker::paintRuns(Camera& camera)
{
    // Made at the first frame that needs the picture; tracking alone never does.
    if (camera.spotImage.empty())
        camera.spotImage = cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < camera.nRuns; ++i)
        paintRun(camera, camera.runs[i]);
}

cv::Rect PenTracker::litWindow(const Camera& camera)
{
    // A right edge of -1 means nothing has been painted. The limits are inclusive, hence the added
    // 1: columns 10 to 14 give a width of 5.
    if (camera.nLitRight < 0)
        return {};
    return {camera.nLitLeft, camera.nLitTop, camera.nLitRight - camera.nLitLeft + 1,
            camera.nLitBottom - camera.nLitTop + 1};
}

void PenTracker::trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady)
{
    *pbFrameReady = false;
    Camera& camera = m_cameras[nDevNum];
    switch (feedRecordByte(camera.parser, nByte)) {
    case RecordKind::None:
        break;
    case RecordKind::Run:
        lightRun(camera, decodeRunRecord(camera.parser));
        break;
    case RecordKind::EndOfFrame:
        *pbFrameReady = true;
        // The frame is processed before returning, so the touch slots are already up to date when
        // the caller sees the flag.
        processFrame(nDevNum);
        break;
    }
}

int PenTracker::trackBytes(const std::uint8_t* pBytes, int nBytes, int nDevNum, bool* pbFrameReady)
{
    Camera& camera = m_cameras[nDevNum];
    bool bEndOfFrame = false;
    // Runs are lit while the bytes are parsed, so they are already stored when the end-of-frame
    // flag is tested below.
    const int nUsed = parseRecords(camera.parser, pBytes, nBytes, bEndOfFrame,
                                   [&camera](SpotRun run) { lightRun(camera, run); });
    *pbFrameReady = bEndOfFrame;
    if (bEndOfFrame)
        processFrame(nDevNum);
    return nUsed;
}

void PenTracker::processFrame(int nDevNum)
{
    Camera& camera = m_cameras[nDevNum];
    // A frame without a lit pixel needs no search: no candidate releases
    // every slot.
    int nCandidates = 0;
    std::array<QPoint, kMaxPenCandidates> candidates;
    // This also holds after the limit was passed, because nRuns then stays at kMaxLitRuns.
    if (camera.nRuns > 0) {
        // Only a device repeating runs reaches the limit; the window
        // search gives the same blobs, just slower.
        const int nBlobs =
            camera.bRunsLost
                ? camera.finder.findInWindow(camera.spotImage, litWindow(camera), m_blobs.data(),
                                             kMaxPenCandidates)
                : camera.finder.finishFrame(camera.runs.get(), camera.nRuns, m_blobs.data(),
                                            kMaxPenCandidates);
        nCandidates = mapCandidates(nDevNum, nBlobs, candidates.data());
        // The count includes blobs that map off the screen, so a picture is saved for those too.
        // When runs were lost the image is already painted.
        if (m_config.trackingSave() && nCandidates > 0) {
            if (!camera.bPainted)
                paintRuns(camera);
            saveDebugImage(camera.spotImage);
        }
    }
    // Called for an empty frame as well, since that is what releases the slots.
    assignTouchSlots(candidates.data(), nCandidates, m_calibration.screenRect(nDevNum),
                     camera.history, m_touchSlots[nDevNum]);
    clearSpotImage(camera);
}

int PenTracker::mapCandidates(int nDevNum, int nBlobs, QPoint* pCandidates)
{
    const FixedFrame& frame = m_calibration.fixedFrame();
    // A frame of zero width or height is ignored, which keeps the divisions below from dividing by
    // zero.
    const bool bFixedFrame = m_config.fixedFrame() && frame.w0 != 0.0 && frame.h0 != 0.0;
    const QRect& firstScreen = m_calibration.screenRect(0);
    const QRect& screen = m_calibration.screenRect(nDevNum);
    // Snapping pulls in points just off the projected picture; with two
    // cameras such a point may belong to the other one's screen.
    const bool bSnap = m_config.count() == 1;
    for (int i = 0; i < nBlobs; ++i) {
        double X = 0.0;
        double Y = 0.0;
        mapCameraToScreen(m_calibration, m_blobs[i].dX, m_blobs[i].dY, nDevNum, X, Y);
        if (bFixedFrame) {
            // Stretches the fixed frame over the first screen, whichever camera saw the point.
            // With x0 = 100, w0 = 1600 and a screen 1920 wide, X = 900 becomes 800 * 1920 / 1600 =
            // 960.
            X = (X - frame.x0) * firstScreen.width() / frame.w0;
            Y = (Y - frame.y0) * firstScreen.height() / frame.h0;
        }
        QPoint point(toScreenPixel(X), toScreenPixel(Y));
        if (bSnap)
            point = snapToScreen(point, screen);
        pCandidates[i] = point;
    }
    return nBlobs;
}

void PenTracker::saveDebugImage(const cv::Mat& spotImage)
{
    if (!m_bDebugFolderNamed) {
        QDir().mkpath(m_strDebugFolder);
        qCInfo(lcPen).noquote() << "Tracking debug images go to" << m_strDebugFolder;
        m_bDebugFolderNamed = true;
    }
    // QImage only refers to the matrix's pixels here, so the picture must be written before
    // clearSpotImage runs.
    const QImage image(spotImage.data, spotImage.cols, spotImage.rows, int(spotImage.step),
                       QImage::Format_Grayscale8);
    // A failed save is of no consequence to tracking.
    image.save(QDir(m_strDebugFolder).filePath(QString::asprintf("TC_TrackingOrg_%d.jpg", m_nDebugImage)),
               "JPG");
    // Numbers wrap round, so old pictures are overwritten and at most kDebugImageCount file names
    // are used.
    m_nDebugImage = (m_nDebugImage + 1) % kDebugImageCount;
}

void PenTracker::clearSpotImage(Camera& camera)
{
    // What was painted, run by run; scattered specks would make the lit
    // window most of the image.
    if (camera.bRunsLost) {
        // The stored runs miss what was painted past the limit, so the whole lit window is
        // cleared. It must be read before the limits are reset below.
        kescvutils::cvClearRectMono(camera.spotImage, litWindow(camera));
    } else if (camera.bPainted) {
        for (int i = 0; i < camera.nRuns; ++i) {
            const LitRun& run = camera.runs[i];
            std::memset(camera.spotImage.ptr(run.nRow) + run.nX0, 0, std::size_t(run.nX1 - run.nX0 + 1));
        }
    }
    // The limits start inverted so that the first painted run sets all four: columns 10 to 14 turn
    // left 640 and right -1 into 10 and 14.
    camera.nLitLeft = kFrameWidth;
    camera.nLitTop = kFrameHeight;
    camera.nLitRight = -1;
    camera.nLitBottom = -1;
    camera.nRuns = 0;
    camera.bRunsLost = false;
    camera.bPainted = false;
    // Drops the finder's intervals together with the runs; left behind, they would join the next
    // frame's blobs.
    camera.finder.beginFrame();
}

}  // namespace slate
