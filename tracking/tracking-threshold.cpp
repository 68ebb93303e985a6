/*
 * Learns from a run of grey frames how bright each block of a camera's picture gets, turns that
 * into thresholds and packs them for the module. learnThresholdFrame drives a pass piece by piece:
 * it drops the first frames, folds the next ones into the maximum images, then builds the table
 * and returns the event that moves the procedure on. The maxima only grow during a pass, so
 * clearMaxImages has to come before the next one.
 */
#include "tracking-threshold.h"

#include <algorithm>

#include <QElapsedTimer>

#include "calibration-mapping.h"
#include "tracking-cvutils.h"

namespace slate {

namespace {

constexpr int kPenOffset = 88;
// One below kThresholdDisabled, so a very bright block cannot turn itself off merely by its
// computed value.
constexpr int kThresholdCap = 254;
// Without a screen mask to vouch for it, a block this bright leaves a pen no
// headroom; it is switched off instead.
constexpr int kUnmaskedDisableFrom = 250;
constexpr int kPercent = 100;
constexpr int kBlockPx = 4;

constexpr int kGrid3x3 = 9;
constexpr int kGrid4x4 = 16;

}  // namespace

// With two cameras, camera 0 leads to the next-camera event of its flow and camera 1 to
// StartTracking. The two manual request flows ask for a capture whichever camera it is.
ControlEvent nextThresholdEvent(Flow eFlow, int nDevNum, int nDeviceCount)
{
    const bool bLast = nDevNum + 1 == nDeviceCount;
    switch (eFlow) {
    case Flow::ManualRequested:
    case Flow::ManualNextCamera:
        return ControlEvent::ManualCapture;
    case Flow::ManualDone:
        return bLast ? ControlEvent::StartTracking : ControlEvent::ManualNextCamera;
    case Flow::AutoDone:
        return bLast ? ControlEvent::StartTracking : ControlEvent::AutoNextCamera;
    case Flow::Sensing:
    case Flow::SensingNextCamera:
        return bLast ? ControlEvent::StartTracking : ControlEvent::SenseNextCamera;
    default:
        return ControlEvent::SensingDone;
    }
}

void buildThresholdMessage(const cv::Mat& sendTable, std::uint8_t* pMessage)
{
    std::uint8_t* p = pMessage;
    const auto put = [&p](const CommandPacket& packet) {
        p = std::copy(packet.begin(), packet.end(), p);
    };
    for (int b = 0; b < kTableColumnPairs; ++b) {
        put(buildCommandPacket(kCmdThresholdColumn, 0, 0, b));
        for (int r = 0; r < kTableMessageRows; ++r) {
            const std::uint8_t* pRow = sendTable.ptr<std::uint8_t>(r);
            // The higher column goes first: pair 3 carries column 7, then column 6.
            put(buildCommandPacket(kCmdThresholdCells, r, pRow[2 * b + 1], pRow[2 * b]));
        }
    }
}

ThresholdLearner::ThresholdLearner(ConfigStore* pConfig, InsideScreenFn isInsideScreen)
    : m_pConfig(pConfig),
      m_isInsideScreen(std::move(isInsideScreen)),
      m_blockMax(kBlockRows, kBlockCols, CV_8UC1, cv::Scalar(0)),
      m_pixelMax(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0)),
      m_thresholdTable(kBlockRows, kBlockCols, CV_8UC1, cv::Scalar(0))
{
}

void ThresholdLearner::clearMaxImages()
{
    m_blockMax.setTo(0);
    m_pixelMax.setTo(0);
}

std::optional<ControlEvent> ThresholdLearner::learnThresholdFrame(int nDevNum, const std::uint8_t* pData,
                                                         int nLength, FrameAssembler& frame,
                                                         ReceptionState& reception,
                                                         const LearnContext& context)
{
    if (!acceptGreyPiece(frame, reception, pData, nLength))
        return std::nullopt;
    cv::Mat& image = m_frameImage[nDevNum];
    frame.toImage(image);

    int& nCounter = reception.nDrainCount;
    // The counter is 0 to 4 for the dropped frames, 5 to 9 for the folded ones and 10 for the
    // frame that triggers the table; that eleventh frame is not folded itself.
    if (nCounter < kLearnIgnoredFrames) {
        ++nCounter;
        return std::nullopt;
    }
    if (nCounter < kLearnResultFrame) {
        kescvutils::cvMaxPool4Mono(image, m_blockMax);
        kescvutils::cvMaxImageMono(image, m_pixelMax);
        ++nCounter;
        return std::nullopt;
    }
    // The counter is left at 11 once the table is built, so frames still arriving in this pass
    // raise no second event.
    if (nCounter > kLearnResultFrame)
        return std::nullopt;
    buildThresholdTable(nDevNum, context);
    ++nCounter;
    return nextThresholdEvent(context.eFlow, nDevNum, m_pConfig->count());
}

void ThresholdLearner::buildThresholdTable(int nDevNum, const LearnContext& context)
{
    const ConfigStore& config = *m_pConfig;
    const int nExpectedCorners = usesNinePointModel(config) ? kGrid3x3 : kGrid4x4;
    const bool bComplete = config.cornerCount(nDevNum) == nExpectedCorners;
    const Flow eFlow = context.eFlow;
    // The screen test is used only with a full set of calibration corners. An empty callback must
    // not be called either: std::function would throw.
    const bool bMask = bComplete && m_isInsideScreen &&
                       (eFlow == Flow::Sensing || eFlow == Flow::SensingNextCamera ||
                        eFlow == Flow::ManualDone || eFlow == Flow::AutoDone);
    const bool bFinger = config.penTouchMode() == 1 && !isManualRequest(eFlow);
    const int nParA = config.fingerThParA();
    const int nPlusB = config.fingerThPlusB();

    // start(), not restart(): the elapsed time is not wanted, and restart()
    // on a timer that was never started is undefined in Qt.
    if (context.pTimerSense)
        context.pTimerSense->start();

    // One corner inside is enough, so blocks cut by the screen edge stay on. Block (10, 5) is
    // tested at x 40 and 43, y 20 and 23.
    const auto isBlockOnScreen = [&](int nCx, int nCy) {
        const int x = nCx * kBlockPx;
        const int y = nCy * kBlockPx;
        const int nLast = kBlockPx - 1;
        return m_isInsideScreen(x, y, true, nDevNum) ||
               m_isInsideScreen(x + nLast, y, true, nDevNum) ||
               m_isInsideScreen(x, y + nLast, true, nDevNum) ||
               m_isInsideScreen(x + nLast, y + nLast, true, nDevNum);
    };

    int nEnabled = 0;
    for (int nCy = 0; nCy < kBlockRows; ++nCy) {
        const std::uint8_t* pMax = m_blockMax.ptr<std::uint8_t>(nCy);
        std::uint8_t* pTable = m_thresholdTable.ptr<std::uint8_t>(nCy);
        for (int nCx = 0; nCx < kBlockCols; ++nCx) {
            const int v = pMax[nCx];
            // Integer division drops the fraction: slope 150, maximum 101 and offset 10 give 151 +
            // 10 = 161. With the pen formula the same maximum gives 189.
            int nThreshold = bFinger ? (nParA * v) / kPercent + nPlusB : v + kPenOffset;
            // A negative slope or offset from config.ini would wrap in the
            // 8-bit table; the lowest threshold is 0.
            nThreshold = std::clamp(nThreshold, 0, kThresholdCap);
            if (!bMask) {
                if (nThreshold >= kUnmaskedDisableFrom)
                    nThreshold = kThresholdDisabled;
            } else if (!isBlockOnScreen(nCx, nCy)) {
                nThreshold = kThresholdDisabled;
            }
            pTable[nCx] = std::uint8_t(nThreshold);
            if (nThreshold != kThresholdDisabled)
                ++nEnabled;
        }
    }
    // At most 19200 blocks can be enabled, which fits two bytes: 19200 is stored as 75 and 0.
    m_pConfig->setAreaCountH((nEnabled >> 8) & 0xFF);
    m_pConfig->setAreaCountL(nEnabled & 0xFF);
}

FT_STATUS ThresholdLearner::sendThresholdTable(int nDevNum, const LinkWriteFn& write)
{
    if (nDevNum < 0 || nDevNum >= kCameraCount || !write)
        return FT_INVALID_PARAMETER;
    cv::Mat& send = m_sendTable[nDevNum];
    // create keeps the existing buffer when size and type already match, so only the first upload
    // for a camera allocates it.
    send.create(kTableMessageRows, kBlockCols, CV_8UC1);
    m_thresholdTable.copyTo(send.rowRange(0, kBlockRows));
    m_thresholdTable.row(kBlockRows - 1).copyTo(send.row(kBlockRows));

    m_message.resize(kTableMessageBytes);
    buildThresholdMessage(send, m_message.data());
    FT_DWORD nWritten = 0;
    return write(m_pConfig->deviceHandle(nDevNum), m_message.data(), kTableMessageBytes, &nWritten);
}

}  // namespace slate
