#pragma once
// Threshold learning: from grey frames of the screen with nobody writing on
// it, the brightest value of every 4 x 4 block, turned into the 160 x 120
// table of white-pixel thresholds the module uses to report spots (255 = block
// disabled), and the upload of that table. The controller owns one learner;
// the table is single and is sent for a camera before the next camera's pass
// overwrites it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "link-protocol.h"
#include "settings-config-store.h"
#include "tracking-control-event.h"
#include "tracking-flow.h"
#include "tracking-link-io.h"
#include "tracking-reception.h"

class QElapsedTimer;

namespace slate {

inline constexpr int kBlockCols = 160;
inline constexpr int kBlockRows = 120;
inline constexpr int kBlockCount = kBlockCols * kBlockRows;
inline constexpr int kTableMessageRows = kBlockRows + 1;  // the last row goes twice
inline constexpr int kTableColumnPairs = kBlockCols / 2;
inline constexpr int kTableBlockBytes = kPacketBytes * (1 + kTableMessageRows);
inline constexpr int kTableMessageBytes = kTableBlockBytes * kTableColumnPairs;
static_assert(kTableBlockBytes == 732 && kTableMessageBytes == 58560);

inline constexpr std::uint8_t kThresholdDisabled = 255;

// Frames of a learning pass, counted from the state entry.
inline constexpr int kLearnIgnoredFrames = 5;
inline constexpr int kLearnFoldedFrames = 5;
inline constexpr int kLearnResultFrame = kLearnIgnoredFrames + kLearnFoldedFrames;

// Camera pixel (x, y) inside the camera's screen, optionally with the margin.
using InsideScreenFn = std::function<bool(int x, int y, bool bWithMargin, int nDevNum)>;

// What the running procedure is, read when a pass ends.
struct LearnContext {
    Flow eFlow = Flow::None;
    QElapsedTimer* pTimerSense = nullptr;  // restarted when the table is built; may be null
};

// The control event that continues the running procedure once a camera's
// table is built; "last" when nDevNum + 1 is the device count.
ControlEvent nextThresholdEvent(Flow eFlow, int nDevNum, int nDeviceCount);

// The 58560-byte upload of a 160 x 121 table (row 120 repeats row 119):
// per column pair b the header 24 10 00 00 b 26, then for every row r the
// packet 24 11 r value(r, 2b + 1) value(r, 2b) 26.
void buildThresholdMessage(const cv::Mat& sendTable, std::uint8_t* pMessage);

class ThresholdLearner {
public:
    ThresholdLearner(ConfigStore* pConfig, InsideScreenFn isInsideScreen);

    // State entry: both maximum images back to 0.
    void clearMaxImages();

    // The grey-image handler of the learning state (reception.nDrainCount counts the
    // frames of the pass). Returns the event to raise when this frame
    // completed the pass.
    std::optional<ControlEvent> learnThresholdFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                           FrameAssembler& frame, ReceptionState& reception,
                                           const LearnContext& context);

    // Builds the table from the block maxima and stores the enabled-block
    // count in Area_Count_H / Area_Count_L. Normally reached through
    // learnThresholdFrame.
    void buildThresholdTable(int nDevNum, const LearnContext& context);

    // Writes camera nDevNum's copy of the table in one call; the controller
    // ignores the result.
    FT_STATUS sendThresholdTable(int nDevNum, const LinkWriteFn& write);

    const cv::Mat& blockMax() const { return m_blockMax; }
    const cv::Mat& pixelMax() const { return m_pixelMax; }
    const cv::Mat& thresholdTable() const { return m_thresholdTable; }
    cv::Mat& blockMax() { return m_blockMax; }
    const cv::Mat& frameImage(int nDevNum) const { return m_frameImage[nDevNum]; }

private:
    ConfigStore* m_pConfig;
    InsideScreenFn m_isInsideScreen;
    cv::Mat m_blockMax;        // 160 x 120
    cv::Mat m_pixelMax;        // 640 x 480
    cv::Mat m_thresholdTable;  // 160 x 120
    std::array<cv::Mat, kCameraCount> m_frameImage;  // made on first use
    std::array<cv::Mat, kCameraCount> m_sendTable;   // 160 x 121, made on first use
    std::vector<std::uint8_t> m_message;
};

}  // namespace slate
