#include "tracking-autocal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <QDebug>
#include <opencv2/imgproc.hpp>

#include "calibration-points.h"
#include "link-projector.h"
#include "tracking-cvutils.h"

namespace slate {

namespace {

using namespace kescvutils;

constexpr int kIgnoredFrames = 10;        // after the state entry, by nDrainCount
constexpr int kPhaseFirstFrame = 10;      // frames of a phase below this are ignored
constexpr int kCaptureFrames = 8;         // frames of one median image
constexpr int kBlackMedianFrame = kPhaseFirstFrame + kCaptureFrames;
constexpr int kBlackRestart = 6;          // three frames settle after a gain step
constexpr int kWhiteStableFirst = 10;
constexpr int kWhiteStableLast = 39;      // 30 frames apart
constexpr int kWhiteStableLimit = 5;      // at most this many waits
constexpr int kWhiteStableDiff = 5;       // mean brightness change that means "not settled"
constexpr int kWhiteCaptureFirst = 40;
constexpr int kWhiteMedianFrame = kWhiteCaptureFirst + kCaptureFrames;
constexpr int kWhiteRestart = 36;
constexpr int kPatternMedianFrame = kBlackMedianFrame;

constexpr int kDefaultStep = 55;
constexpr std::array<int, kExposureCount> kExposureSteps = {55, 39, 23, 7};
constexpr int kSaturationShare = 21504;   // 7 % of the frame's pixels
constexpr int kSaturatedLevel = 128;
constexpr int kUpperHalfRows = kFrameHeight / 2;
constexpr int kRetryShiftBase = 8;        // retry r moves the base by 8 >> r
constexpr int kDimLevel = 70;             // at or below: the next attempt is brighter

constexpr int kLensCroppedBottom = 2;     // LensSelect whose lens shows no dots low down
constexpr int kCroppedFromRow = 300;

constexpr int kDotMinSidePx = 8;
constexpr int kDotMaxSidePx = 120;
constexpr double kDotMinArea = 48.0;
constexpr double kDotMaxArea = 10000.0;
constexpr double kCircularityScale = 400.0 * M_PI;

constexpr int kAutoCalibAction = 3;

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
        if (box.width < kDotMinSidePx || box.width > kDotMaxSidePx || box.height < kDotMinSidePx ||
            box.height > kDotMaxSidePx || dArea < kDotMinArea || dArea > kDotMaxArea)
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

// ---- gain steps of the link

void LinkGainSteps::setGainStep(int nStep, int nSend, int nDevNum) { m_link.setGainStep(nStep, nSend, nDevNum); }
void LinkGainSteps::gainStepDown(int nDevNum) { m_link.gainStepDown(nDevNum); }
void LinkGainSteps::gainStepDefault(int nDevNum) { m_link.gainStepDefault(nDevNum); }
void LinkGainSteps::addGainOffset(int nAmount) { m_link.addGainOffset(nAmount); }
void LinkGainSteps::resetGainOffset() { m_link.resetGainOffset(); }

// ---- the threshold sweep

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

void sweepDotsFast(const cv::Mat& screenDiff, const cv::Mat& dotDiff, SweepWork& work,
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
        nThreads = int(std::thread::hardware_concurrency());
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

// ---- the handler

AutoCalibrator::AutoCalibrator(ConfigStore* pConfig) : m_pConfig(pConfig)
{
    const auto make = [](cv::Mat& image) { image = cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0)); };
    make(m_frame);
    for (cv::Mat& image : m_captures)
        make(image);
    for (cv::Mat& image : m_backgrounds)
        make(image);
    for (cv::Mat& image : m_whites)
        make(image);
    for (cv::Mat* pImage : {&m_difference, &m_background, &m_white, &m_pattern, &m_screenDiff, &m_dotDiff})
        make(*pImage);
}

void AutoCalibrator::beginAttempt(int nAutoRetry, GainSteps& gain)
{
    m_nCounter = 0;
    m_nCapture = 0;
    m_nStabilityWaits = 0;
    m_nResult = 0;
    m_background.setTo(0);
    m_white.setTo(0);
    m_pattern.setTo(0);
    if (nAutoRetry <= 0) {
        gain.resetGainOffset();
    } else {
        const int nShift = kRetryShiftBase >> nAutoRetry;
        gain.addGainOffset(m_nChosenLevel <= kDimLevel ? nShift : -nShift);
    }
    gain.setGainStep(kDefaultStep, 0, 0);
}

void AutoCalibrator::medianOfCaptures(cv::Mat& dst) const
{
    cvMedianImageMono(m_captures.data(), kCaptureFrames, dst);
}

WorkerResult AutoCalibrator::autoCalibrationFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                                  FrameAssembler& frame, ReceptionState& reception,
                                                  const AutoCalContext& context)
{
    if (!acceptGreyPiece(frame, reception, pData, nLength))
        return std::nullopt;
    frame.toImage(m_frame);
    if (reception.nDrainCount < kIgnoredFrames) {
        ++reception.nDrainCount;
        return std::nullopt;
    }
    switch (*context.pFlow) {
    case Flow::AutoBlack:
        return blackPhase(nDevNum, context);
    case Flow::AutoWhite:
        return whitePhase(nDevNum, context);
    case Flow::AutoPattern:
        return patternPhase(nDevNum, reception, context);
    default:
        return std::nullopt;
    }
}

WorkerResult AutoCalibrator::blackPhase(int nDevNum, const AutoCalContext& context)
{
    ++m_nCounter;
    if (m_nCounter < kPhaseFirstFrame)
        return std::nullopt;
    if (m_nCounter < kBlackMedianFrame) {
        m_frame.copyTo(m_captures[m_nCounter - kPhaseFirstFrame]);
        return std::nullopt;
    }
    if (m_nCounter > kBlackMedianFrame)
        return std::nullopt;
    medianOfCaptures(m_background);
    m_background.copyTo(m_backgrounds[m_nCapture]);
    ++m_nCapture;
    if (m_nCapture < kExposureCount) {
        context.pGain->gainStepDown(nDevNum);
        m_background.setTo(0);
        m_nCounter = kBlackRestart;
        return std::nullopt;
    }
    context.pGain->gainStepDefault(nDevNum);
    m_nCapture = 0;
    qDebug() << "autocal: phase" << toString(Flow::AutoBlack) << "-> backgrounds taken ->" << toString(Flow::AutoWhite);
    context.pPaint->setPaintState(kPaintWhite);
    *context.pFlow = Flow::AutoWhite;
    m_nCounter = 0;
    return std::nullopt;
}

WorkerResult AutoCalibrator::whitePhase(int nDevNum, const AutoCalContext& context)
{
    ++m_nCounter;
    if (m_nCounter < kPhaseFirstFrame)
        return std::nullopt;
    if (m_nCounter <= kWhiteStableLast) {
        if (m_nCapture == 0 && m_nStabilityWaits < kWhiteStableLimit) {
            if (m_nCounter == kWhiteStableFirst) {
                m_nMean1 = std::uint8_t(cvMeanMono(m_frame));
            } else if (m_nCounter == kWhiteStableLast) {
                const std::uint8_t nMean2 = std::uint8_t(cvMeanMono(m_frame));
                if (std::abs(int(nMean2) - int(m_nMean1)) >= kWhiteStableDiff) {
                    ++m_nStabilityWaits;
                    m_nCounter = kWhiteStableFirst - 1;
                }
            }
        }
        return std::nullopt;
    }
    if (m_nCounter < kWhiteMedianFrame) {
        m_frame.copyTo(m_captures[m_nCounter - kWhiteCaptureFirst]);
        return std::nullopt;
    }
    if (m_nCounter > kWhiteMedianFrame)
        return std::nullopt;
    medianOfCaptures(m_white);
    m_white.copyTo(m_whites[m_nCapture]);
    ++m_nCapture;
    if (m_nCapture < kExposureCount) {
        context.pGain->gainStepDown(nDevNum);
        m_white.setTo(0);
        m_nCounter = kWhiteRestart;
        return std::nullopt;
    }

    std::array<int, kExposureCount> levels{};
    const int e = chooseExposure(m_whites, m_backgrounds, m_difference, levels);
    m_nChosenExposure = e;
    m_whites[e].copyTo(m_white);
    m_backgrounds[e].copyTo(m_background);
    m_nChosenLevel = levels[e];
    context.pGain->setGainStep(kExposureSteps[e], 1, nDevNum);
    qDebug() << "autocal: phase" << toString(Flow::AutoWhite) << "-> exposure" << e << "level" << levels[e]
             << "->" << toString(Flow::AutoPattern);
    context.pPaint->setPaintState(kPaintPattern);
    *context.pFlow = Flow::AutoPattern;
    m_nCounter = 0;
    return std::nullopt;
}

int AutoCalibrator::chooseExposure(const std::array<cv::Mat, kExposureCount>& white,
                                   const std::array<cv::Mat, kExposureCount>& background,
                                   cv::Mat& difference, std::array<int, kExposureCount>& levels)
{
    std::array<bool, kExposureCount> bUsable{};
    std::array<int, kExposureCount> nPeak{};
    for (int e = 0; e < kExposureCount; ++e) {
        std::array<int, 256> histogram{};
        for (int y = 0; y < kFrameHeight; ++y) {
            const std::uint8_t* pRow = white[e].ptr<std::uint8_t>(y);
            for (int x = 0; x < kFrameWidth; ++x)
                ++histogram[pRow[x]];
        }
        int nLevel = 255;
        int nSum = 0;
        for (; nLevel > 0; --nLevel) {
            nSum += histogram[nLevel];
            if (nSum >= kSaturationShare)
                break;
        }
        levels[e] = nLevel;
        bUsable[e] = nLevel < kSaturatedLevel;

        cvSubtractMono(white[e], background[e], difference);
        double dMax = 0.0;
        cv::minMaxLoc(difference.rowRange(0, kUpperHalfRows), nullptr, &dMax);
        nPeak[e] = int(dMax);
    }
    int nChosen = kExposureCount - 1;
    int nBest = 0;
    for (int e = 0; e < kExposureCount; ++e) {
        if (bUsable[e] && nPeak[e] > nBest) {
            nChosen = e;
            nBest = nPeak[e];
        }
    }
    return nChosen;
}

WorkerResult AutoCalibrator::patternPhase(int nDevNum, ReceptionState& reception,
                                          const AutoCalContext& context)
{
    ++m_nCounter;
    if (m_nCounter < kPhaseFirstFrame)
        return std::nullopt;
    if (m_nCounter < kPatternMedianFrame) {
        m_frame.copyTo(m_captures[m_nCounter - kPhaseFirstFrame]);
        return std::nullopt;
    }
    if (m_nCounter > kPatternMedianFrame)
        return std::nullopt;
    medianOfCaptures(m_pattern);
    ConfigStore& config = *m_pConfig;
    if (config.lensSelect() == kLensCroppedBottom) {
        m_white.rowRange(kCroppedFromRow, kFrameHeight).setTo(0);
        m_pattern.rowRange(kCroppedFromRow, kFrameHeight).setTo(0);
    }
    cvSubtractMono(m_white, m_background, m_screenDiff);
    cvSubtractMono(m_white, m_pattern, m_dotDiff);
    sweepDotsFast(m_screenDiff, m_dotDiff, m_work, m_sweep);
    m_nResult = m_sweep.nLastResult;

    if (m_sweep.candidates.empty()) {
        ++*context.pAutoRetry;
        *context.pRoi = RoiRect{0, 0, 0, 0};
        qDebug() << "autocal: phase" << toString(Flow::AutoPattern) << "-> no pattern, last count" << m_nResult
                 << "-> stop";
        return WorkerRequest::stop(nDevNum);
    }
    config.setCornerCount(nDevNum, kAutoDotCount);
    // The best score; on a tie the later one, found at the lower threshold.
    const DotCandidate* pBest = &m_sweep.candidates.front();
    for (const DotCandidate& candidate : m_sweep.candidates)
        if (candidate.dScore >= pBest->dScore)
            pBest = &candidate;
    config.setCalibAction(kAutoCalibAction);
    const cv::Rect& r = pBest->screenRect;
    *context.pRoi = RoiRect{r.x, r.y, r.width, r.height};
    for (int i = 0; i < kAutoDotCount; ++i)
        config.setImagePoint(nDevNum, i, pBest->points[i].x, pBest->points[i].y);
    sortImagePoints(config, nDevNum);
    applyTuning(config, nDevNum, true);
    m_nCounter = 0;
    *context.pAutoRetry = 0;
    reception.nDrainCount = 0;
    qDebug() << "autocal: phase" << toString(Flow::AutoPattern) << "-> 16 dots at threshold" << pBest->nThreshold
             << "-> event" << toString(ControlEvent::AutoCalibrated);
    return WorkerRequest::event(ControlEvent::AutoCalibrated, nDevNum);
}

}  // namespace slate
