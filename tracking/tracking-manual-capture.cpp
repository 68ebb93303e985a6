/*
 * Turns grey camera frames into calibration points: a bright spot is located in each frame,
 * averaged over several good frames and stored for the target now shown. manualCaptureFrame drives
 * this; findSpot judges the frame and captureStep takes the point once enough good frames have
 * summed up. A taken point blocks further ones until a frame without a spot, or reset, so one spot
 * held in view does not fill the next target too. After the last target the points go to the
 * config store and a ManualCaptured event is returned. Counters and sums are shared between
 * devices; only the images are per device.
 */
#include "tracking-manual-capture.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QElapsedTimer>
#include <opencv2/imgproc.hpp>

#include "calibration-camera-models.h"
#include "calibration-points.h"
#include "tracking-cvutils.h"

namespace slate {

namespace {

using namespace kescvutils;

constexpr int kSpotLevel = 88;          // above the learned brightest picture
constexpr int kMinLitPixels = 3;
constexpr int kMaxContours = 50;        // more: a noisy picture, the frame is ignored
constexpr int kMinSidePx = 4;           // one side must be longer
constexpr int kMaxSidePx = 50;
constexpr double kMaxAspect = 4.0;
constexpr double kMinArea = 5.0;
constexpr double kMaxArea = 2000.0;
// A perfect circle scores 400 pi A / P^2 = 100, so 10 rejects only very ragged or stretched
// outlines.
constexpr double kMinCircularity = 10.0;
constexpr double kCircularityScale = 400.0 * M_PI;
constexpr int kMinSpotPixels = 5;
constexpr int kMaxSpotPixels = 999;
constexpr int kConsideredCandidates = kCaptureSlots - 1;

constexpr int kNinePoints = 9;
constexpr int kManualCalibAction = 2;
constexpr int kSixteenGrid = 4;

// The image points run row by row as the camera sees them. The window's
// targets go column by column over the screen, whose content the mounting
// may turn; which way it does shows in where the first and last rows and
// columns of targets landed.
std::array<int, kCalibPointCount> cameraOrder(const std::array<CalPoint, kCalibPointCount>& points)
{
    // Targets count down each column first: row 1 of column 0 is target 1, row 0 of column 1 is
    // target 4.
    const auto target = [&](int nRow, int nColumn) { return points[std::size_t(kSixteenGrid * nColumn + nRow)]; };
    // Summing over all four columns and rows lets the overall direction decide, not one badly
    // placed point. A negative sum means that axis is mirrored.
    double dRowsDown = 0.0;
    double dColumnsRight = 0.0;
    for (int i = 0; i < kSixteenGrid; ++i) {
        dRowsDown += target(kSixteenGrid - 1, i).y - target(0, i).y;
        dColumnsRight += target(i, kSixteenGrid - 1).x - target(i, 0).x;
    }
    std::array<int, kCalibPointCount> order{};
    for (int k = 0; k < kCalibPointCount; ++k) {
        int nRow = k % kSixteenGrid;
        int nColumn = k / kSixteenGrid;
        if (dRowsDown < 0)
            nRow = kSixteenGrid - 1 - nRow;
        if (dColumnsRight < 0)
            nColumn = kSixteenGrid - 1 - nColumn;
        // Target 1 (row 1, column 0) goes to image point 4 when nothing is mirrored, and to 8 when
        // the rows are. Mirroring only permutes the slots, so no two targets share one.
        order[std::size_t(k)] = kSixteenGrid * nRow + nColumn;
    }
    return order;
}


}  // namespace

ManualCapture::ManualCapture(ConfigStore* pConfig) : m_pConfig(pConfig) {}

// The stored nine and sixteen points stay; captureStep overwrites them target by target.
void ManualCapture::reset()
{
    m_candidates.fill(QPointF());
    m_counts.fill(0);
    m_nGoodFrames = 0;
    m_positionSum = QPointF();
    m_bPointTaken = false;
    m_bSpotSeen = false;
}

void ManualCapture::noSpotReset(int nDevNum)
{
    m_nGoodFrames = 0;
    m_positionSum = QPointF();
    // The spot has gone, so the next one may count for the next target.
    m_bPointTaken = false;
    m_spotImage[nDevNum].setTo(0);
}

ManualCapture::SpotSearch ManualCapture::findSpot(int nDevNum, const cv::Mat& frame, const cv::Mat& pixelMax,
                                                  QPointF& spot)
{
    cv::Mat& difference = m_difference[nDevNum];
    cv::Mat& spotImage = m_spotImage[nDevNum];
    cv::Mat& spotCopy = m_spotCopy[nDevNum];
    for (cv::Mat* pImage : {&difference, &spotImage, &spotCopy})
        pImage->create(kFrameHeight, kFrameWidth, CV_8UC1);

    cvSubtractMono(frame, pixelMax, difference);
    cvThresholdMono(difference, kSpotLevel, spotImage);
    m_counts.fill(0);
    if (cvCountNonZeroMono(spotImage) < kMinLitPixels) {
        m_candidates.fill(QPointF());
        return SpotSearch::None;
    }

    // The centroid below reads this copy, because some OpenCV versions write into the image
    // findContours searches.
    spotImage.copyTo(spotCopy);
    m_contours.clear();
    m_hierarchy.clear();
    cv::findContours(spotImage, m_contours, m_hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    // Holes count towards this limit too, though the loop below walks outer contours only.
    if (int(m_contours.size()) > kMaxContours)
        return SpotSearch::Ignored;

    int nCandidates = 0;
    for (int i = kescvutils::firstOuterContour(m_hierarchy); i >= 0; i = m_hierarchy[i][0]) {
        const std::vector<cv::Point>& contour = m_contours[i];
        const cv::Rect box = cv::boundingRect(contour);
        const int nLong = std::max(box.width, box.height);
        const int nShort = std::min(box.width, box.height);
        // The long side must be 5 to 50 pixels; at 50 the short side needs at least 13.
        if (nLong <= kMinSidePx || nLong > kMaxSidePx || double(nLong) > kMaxAspect * nShort)
            continue;
        // The outline runs through pixel centres, so a 5 x 2 block has area 4 and is dropped,
        // while 5 x 3 has area 8 and passes.
        const double dArea = std::fabs(cv::contourArea(contour));
        if (dArea < kMinArea || dArea > kMaxArea)
            continue;
        const double dPerimeter = cv::arcLength(contour, true);
        // The side check has already ruled out single pixels, so the perimeter is not zero here. A
        // 5 x 3 block scores about 70 (area 8, perimeter 12).
        if (kCircularityScale * dArea / (dPerimeter * dPerimeter) < kMinCircularity)
            continue;
        // Sums every lit pixel in the box, including those of another blob reaching into it.
        long long nSumX = 0;
        long long nSumY = 0;
        int n = 0;
        for (int y = box.y; y < box.y + box.height; ++y) {
            const std::uint8_t* pRow = spotCopy.ptr<std::uint8_t>(y);
            for (int x = box.x; x < box.x + box.width; ++x) {
                if (pRow[x] == 255) {
                    nSumX += x;
                    nSumY += y;
                    ++n;
                }
            }
        }
        if (n < kMinSpotPixels || n > kMaxSpotPixels)
            continue;
        // From the tenth on they overwrite the last slot, which is not read.
        const int nSlot = std::min(nCandidates, kCaptureSlots - 1);
        // The exact mean: the tracker's centroid is not truncated either, so a
        // truncated one here would shift every target by half a pixel.
        m_candidates[nSlot] = QPointF(double(nSumX) / n, double(nSumY) / n);
        m_counts[nSlot] = n;
        ++nCandidates;
    }

    int nBest = -1;
    // The largest blob wins, and on a tie the one found first. If it then fails the position
    // check, no smaller blob is tried.
    for (int k = 0; k < std::min(nCandidates, kConsideredCandidates); ++k)
        if (nBest < 0 || m_counts[k] > m_counts[nBest])
            nBest = k;
    // A centroid within column or row 0 is what an empty slot holds.
    if (nBest < 0 || m_counts[nBest] == 0 || m_candidates[nBest].x() < 1.0 ||
        m_candidates[nBest].y() < 1.0)
        return SpotSearch::None;
    spot = m_candidates[nBest];
    return SpotSearch::Found;
}

WorkerResult ManualCapture::manualCaptureFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                               FrameAssembler& frame, const ReceptionState& reception,
                                               const ManualCaptureContext& context)
{
    if (!acceptGreyPiece(frame, reception, pData, nLength))
        return std::nullopt;
    frame.toImage(m_frameImage[nDevNum]);

    QPointF spot;
    switch (findSpot(nDevNum, m_frameImage[nDevNum], *context.pPixelMax, spot)) {
    case SpotSearch::Ignored:
        // A noisy frame neither counts as good nor breaks the run: the sum, the count and the
        // taken mark stay as they are.
        return std::nullopt;
    case SpotSearch::None:
        noSpotReset(nDevNum);
        tellSpotSeen(false, context);
        return std::nullopt;
    case SpotSearch::Found:
        tellSpotSeen(true, context);
        break;
    }
    if (context.pTimerCapture)
        context.pTimerCapture->start();
    // This also counts while a taken spot is still in view; noSpotReset clears those frames before
    // the next target.
    ++m_nGoodFrames;
    m_positionSum += spot;
    WorkerResult result = captureStep(nDevNum, context);
    m_spotImage[nDevNum].setTo(0);
    return result;
}

void ManualCapture::tellSpotSeen(bool bSeen, const ManualCaptureContext& context)
{
    // Only the changes: the window repaints for each.
    if (bSeen == m_bSpotSeen || !context.pPaint)
        return;
    m_bSpotSeen = bSeen;
    context.pPaint->setSpotSeen(bSeen);
}

// Takes the mean position for the current target, moves on to the next and, after the last, writes
// the whole set to the config. Gives an event only in that last case.
WorkerResult ManualCapture::captureStep(int nDevNum, const ManualCaptureContext& context)
{
    if (m_nGoodFrames < kCaptureGoodFrames || m_bPointTaken)
        return std::nullopt;
    ConfigStore& config = *m_pConfig;
    const int nLens = config.lensSelect();
    const bool bNine = nLens == 0;
    // Lens 0 uses nine targets, 1 and 2 use sixteen; with another value nothing is taken.
    if (!bNine && nLens != 1 && nLens != 2)
        return std::nullopt;

    CalibPaintTarget& paint = *context.pPaint;
    const int nIndex = paint.pointIndex();
    const float fX = float(m_positionSum.x()) / float(m_nGoodFrames);
    const float fY = float(m_positionSum.y()) / float(m_nGoodFrames);
    if (bNine && nIndex >= 0 && nIndex < kNinePoints) {
        double dX = 0.0;
        double dY = 0.0;
        // Only the nine-point set is lens-corrected here; the sixteen points are stored as the
        // camera saw them.
        context.pModels->correctLens(fX, fY, dX, dY);
        m_ninePoints[nIndex] = {float(dX), float(dY)};
    } else if (!bNine && nIndex >= 0 && nIndex < kCalibPointCount) {
        m_sixteenPoints[nIndex] = {fX, fY};
    }
    paint.nextPoint();
    paint.setPaintState(kPaintRepaint);
    m_bPointTaken = true;
    m_nGoodFrames = 0;
    m_positionSum = QPointF();

    // The index is compared after nextPoint: the set is complete once it has passed 8 or 15.
    const int nLast = bNine ? kNinePoints - 1 : kCalibPointCount - 1;
    const int nNext = paint.pointIndex();
    qDebug() << "manual capture: target" << nIndex << "taken ->" << nNext;
    if (nNext <= nLast)
        return std::nullopt;

    // nNext was read before the index goes back to 0, so it still holds the number reached.
    config.setCornerCount(nDevNum, nNext);
    paint.setPointIndex(0);
    config.setCalibAction(kManualCalibAction);
    if (bNine) {
        for (int i = 0; i < kNinePoints; ++i) {
            config.setImagePoint(nDevNum, i, m_ninePoints[i].x, m_ninePoints[i].y);
            qDebug() << m_ninePoints[i].x << m_ninePoints[i].y;
        }
    } else {
        // Each point belongs to a known target: placed by it, not sorted by
        // y and x, which mixes the rows of a tilted view.
        const std::array<int, kCalibPointCount> order = cameraOrder(m_sixteenPoints);
        // The order needs all sixteen points, so they are written only now, not as each one is
        // taken.
        for (int k = 0; k < kCalibPointCount; ++k)
            config.setImagePoint(nDevNum, order[std::size_t(k)], m_sixteenPoints[k].x, m_sixteenPoints[k].y);
        applyTuning(config, nDevNum, false);
        if (context.pRoi)
            *context.pRoi = RoiRect{0, 0, kFrameWidth, kFrameHeight};
    }
    qDebug() << "manual capture: all targets taken -> event" << toString(ControlEvent::ManualCaptured);
    return WorkerRequest::event(ControlEvent::ManualCaptured, nDevNum);
}

}  // namespace slate
