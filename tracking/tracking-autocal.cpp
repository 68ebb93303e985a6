/*
 * Calibrates one camera from its grey frames by walking through a black, a white and a dot-pattern
 * screen. beginAttempt makes the images and resets the counters, then each completed frame enters
 * autoCalibrationFrame, which passes it to the phase named by the shared flow variable. A phase
 * counts frames in m_nCounter, waits for the picture to settle, stores eight captures and takes
 * their median. Black and white do this at four gain steps, and pattern runs once at the exposure
 * chosen from them. The phases themselves advance the flow and the painted screen, and the last
 * one returns the request that ends the attempt.
 */
#include "tracking-autocal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QDebug>
#include <opencv2/imgproc.hpp>

#include "calibration-points.h"
#include "link-projector.h"
#include "tracking-cvutils.h"
#include "tracking-dot-coverage.h"

namespace slate {

namespace {

using namespace kescvutils;

constexpr int kIgnoredFrames = 10;        // after the state entry, by nDrainCount
constexpr int kPhaseFirstFrame = 10;      // frames of a phase below this are ignored
// Must match the size of m_captures, which the header gives as a plain 8: captures are indexed by
// counter minus first capture frame, here 10 to 17 giving 0 to 7.
constexpr int kCaptureFrames = 8;         // frames of one median image
constexpr int kBlackMedianFrame = kPhaseFirstFrame + kCaptureFrames;
// The counter is raised before it is tested, so after 6 the frames 7, 8 and 9 are dropped and 10
// is the first capture.
constexpr int kBlackRestart = 6;          // three frames settle after a gain step
constexpr int kWhiteStableFirst = 10;
constexpr int kWhiteStableLast = 39;      // 30 frames apart
constexpr int kWhiteStableLimit = 5;      // at most this many waits
constexpr int kWhiteStableDiff = 5;       // mean brightness change that means "not settled"
// Has to follow kWhiteStableLast directly, because the capture index is the counter minus this
// value and a gap would make it negative.
constexpr int kWhiteCaptureFirst = 40;
constexpr int kWhiteMedianFrame = kWhiteCaptureFirst + kCaptureFrames;
constexpr int kWhiteRestart = 36;
constexpr int kPatternMedianFrame = kBlackMedianFrame;

constexpr int kDefaultStep = 55;
// Mirrors what gainStepDown does to the level, 16 less each time from 55, so that index e names
// the gain at which backgrounds and whites number e were taken. Changing one without the other
// would photograph the pattern at a different gain from its white image.
constexpr std::array<int, kExposureCount> kExposureSteps = {55, 39, 23, 7};
constexpr int kSaturationShare = 21504;   // 7 % of the frame's pixels
constexpr int kSaturatedLevel = 128;
constexpr int kUpperHalfRows = kFrameHeight / 2;
constexpr int kRetryShiftBase = 8;        // retry r moves the base by 8 >> r
constexpr int kDimLevel = 70;             // at or below: the next attempt is brighter

constexpr int kLensCroppedBottom = 2;     // LensSelect whose lens shows no dots low down
constexpr int kCroppedFromRow = 300;

constexpr int kAutoCalibAction = 3;

}  // namespace

// ---- gain steps of the link

void LinkGainSteps::setGainStep(int nStep, int nSend, int nDevNum) { m_link.setGainStep(nStep, nSend, nDevNum); }
void LinkGainSteps::gainStepDown(int nDevNum) { m_link.gainStepDown(nDevNum); }
void LinkGainSteps::gainStepDefault(int nDevNum) { m_link.gainStepDefault(nDevNum); }
void LinkGainSteps::addGainOffset(int nAmount) { m_link.addGainOffset(nAmount); }
void LinkGainSteps::resetGainOffset() { m_link.resetGainOffset(); }

// ---- the handler

AutoCalibrator::AutoCalibrator(ConfigStore* pConfig) : m_pConfig(pConfig) {}

void AutoCalibrator::makeImages()
{
    // Most runs of the program never calibrate: the images exist only
    // while an attempt runs (the three results stay until the next one).
    const auto make = [](cv::Mat& image) {
        if (image.empty())
            image = cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0));
    };
    // A non-empty m_frame also marks an attempt in progress: autoCalibrationFrame drops frames
    // while it is empty.
    make(m_frame);
    for (cv::Mat& image : m_captures)
        make(image);
    for (cv::Mat& image : m_backgrounds)
        make(image);
    for (cv::Mat& image : m_whites)
        make(image);
    // Pointers, because a list of cv::Mat values would hold separate headers and the members would
    // stay empty.
    for (cv::Mat* pImage : {&m_difference, &m_background, &m_white, &m_pattern, &m_screenDiff, &m_dotDiff})
        make(*pImage);
}

// Leaves m_background, m_white, m_pattern and m_sweep alone: patternPhase still reads them after
// this call, and the accessors hand them out later.
void AutoCalibrator::releaseWork()
{
    m_frame.release();
    for (cv::Mat& image : m_captures)
        image.release();
    for (cv::Mat& image : m_backgrounds)
        image.release();
    for (cv::Mat& image : m_whites)
        image.release();
    for (cv::Mat* pImage : {&m_difference, &m_screenDiff, &m_dotDiff})
        pImage->release();
    // The sweep's forests and lanes are tens of megabytes.
    m_work = SweepWork{};
}

void AutoCalibrator::beginAttempt(int nAutoRetry, GainSteps& gain)
{
    m_nCounter = 0;
    m_nCapture = 0;
    m_nStabilityWaits = 0;
    m_nResult = 0;
    makeImages();
    m_sweep.bScreenFound = false;
    m_background.setTo(0);
    m_white.setTo(0);
    m_pattern.setTo(0);
    if (nAutoRetry <= 0) {
        gain.resetGainOffset();
    } else {
        // Retries 1, 2 and 3 move the base by 4, 2 and 1, and from 4 on by 0. The direction comes
        // from the previous attempt's m_nChosenLevel, which is why that field is not reset above:
        // 70 raises the gain, 71 lowers it.
        const int nShift = kRetryShiftBase >> nAutoRetry;
        gain.addGainOffset(m_nChosenLevel <= kDimLevel ? nShift : -nShift);
    }
    // Comes after the offset change, since the level is computed from the base.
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
    // Runs before the test for a finished attempt, so pieces are still taken in while their frames
    // are being ignored.
    if (!acceptGreyPiece(frame, reception, pData, nLength))
        return std::nullopt;
    // The attempt is over; frames until the state is left count for nothing.
    if (m_frame.empty())
        return std::nullopt;
    frame.toImage(m_frame);
    // These frames do not reach a phase, so m_nCounter still starts from 0 after them.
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
    // Reached on frame 18, which is not captured itself; the median covers the eight frames before
    // it.
    medianOfCaptures(m_background);
    m_background.copyTo(m_backgrounds[m_nCapture]);
    ++m_nCapture;
    if (m_nCapture < kExposureCount) {
        context.pGain->gainStepDown(nDevNum);
        m_background.setTo(0);
        m_nCounter = kBlackRestart;
        return std::nullopt;
    }
    // Three steps down have left the gain at step 7; the white series must start at 55 again so
    // that each white image pairs with the background of the same index.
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
        // Checked for the first exposure only, where the screen has just turned from black to
        // white. After five waits the measuring is skipped and the captures follow even if the
        // brightness still drifts.
        if (m_nCapture == 0 && m_nStabilityWaits < kWhiteStableLimit) {
            if (m_nCounter == kWhiteStableFirst) {
                m_nMean1 = std::uint8_t(cvMeanMono(m_frame));
            } else if (m_nCounter == kWhiteStableLast) {
                const std::uint8_t nMean2 = std::uint8_t(cvMeanMono(m_frame));
                // A mean of 120 at frame 10 and 126 at frame 39 counts as unsettled, 124 as
                // settled. The counter then goes back to 9, so the next frame is number 10 and
                // takes a new first mean; each wait costs 30 frames.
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
        // Frames 37 to 39 fall through the stability branch unmeasured, as m_nCapture is no longer
        // 0, and give the new gain time to settle.
        m_nCounter = kWhiteRestart;
        return std::nullopt;
    }

    std::array<int, kExposureCount> levels{};
    const int e = chooseExposure(m_whites, m_backgrounds, m_difference, levels);
    m_nChosenExposure = e;
    // The chosen pair replaces the last exposure's images, which are what m_white and m_background
    // hold at this point apart from this copy.
    m_whites[e].copyTo(m_white);
    m_backgrounds[e].copyTo(m_background);
    m_nChosenLevel = levels[e];
    // The gain stands at step 7 after the series. It is sent back to the chosen step, for example
    // 39 for e = 1, because the pattern is later subtracted from this white image.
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
        // Counts pixels from the brightest level down until 7 % are reached. With 20000 pixels at
        // 255 and 2000 at 200 the sum passes 21504 at 200, so the level is 200 and the exposure
        // counts as saturated.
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
        // Levels 200, 120, 90, 60 with peaks 180, 110, 70, 40 choose exposure 1: number 0 is
        // saturated and the later peaks are smaller. A usable exposure whose peak is 0 is not
        // picked here either, which leaves the default of 3.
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
        // Blanks rows 300 to 479 in both images, so their dot difference is zero there. The
        // members themselves change, so the centring below and the accessors see the cropped
        // images too.
        m_white.rowRange(kCroppedFromRow, kFrameHeight).setTo(0);
        m_pattern.rowRange(kCroppedFromRow, kFrameHeight).setTo(0);
    }
    cvSubtractMono(m_white, m_background, m_screenDiff);
    cvSubtractMono(m_white, m_pattern, m_dotDiff);
    sweepDotsFast(m_screenDiff, m_dotDiff, m_work, m_sweep);
    // Taken before the candidates are examined, so resultCode also reports the count of a failed
    // search.
    m_nResult = m_sweep.nLastResult;
    releaseWork();

    // The raised retry count is what a following beginAttempt uses to shift the gain base, and the
    // empty rectangle discards the camera's former region.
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
    // A copy, so centring moves these points while the candidate kept in m_sweep stays as the
    // sweep found it.
    std::array<CalPoint, kAutoDotCount> points = pBest->points;
    centreDotsOnCoverage(m_white, m_background, m_pattern, points);
    for (int i = 0; i < kAutoDotCount; ++i)
        config.setImagePoint(nDevNum, i, points[i].x, points[i].y);
    // Sorting works on the points in the configuration, so all 16 must be stored first; the tuning
    // comes after it to work from the sorted order.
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
