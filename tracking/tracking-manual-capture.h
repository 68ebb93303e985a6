#pragma once
// The manual calibration of one camera (grey frames, the manual capture mode): the pen spot
// against the screen's learned brightest picture, averaged over 8
// consecutive frames, becomes the image point of the target the calibration
// window shows. The pen must leave the screen before the next target counts.

#include <array>
#include <cstdint>
#include <vector>

#include <QPointF>
#include <opencv2/core.hpp>

#include "calibration-paint-target.h"
#include "settings-config-store.h"
#include "tracking-reception.h"
#include "tracking-worker-request.h"

class QElapsedTimer;

namespace slate {

class CameraModels;

inline constexpr int kCaptureGoodFrames = 8;
inline constexpr int kCaptureSlots = 10;

// The controller's parts the capture uses.
struct ManualCaptureContext {
    CalibPaintTarget* pPaint = nullptr;
    QElapsedTimer* pTimerCapture = nullptr;  // restarted at every good frame; may be null
    CameraModels* pModels = nullptr;         // the camera's models (nine-point lens correction)
    RoiRect* pRoi = nullptr;                 // the camera's roi; whole frame after 16 points
    const cv::Mat* pPixelMax = nullptr;      // 640 x 480 brightest picture of the last learning pass
};

class ManualCapture {
public:
    explicit ManualCapture(ConfigStore* pConfig);

    // State entry: accumulators, good-frame count, position sum and the
    // point-taken flag cleared.
    void reset();

    // The grey-image handler of the manual capture. Returns "manual captured" when the last
    // target was taken.
    WorkerResult manualCaptureFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                    FrameAssembler& frame, const ReceptionState& reception,
                                    const ManualCaptureContext& context);

    int goodFrames() const { return m_nGoodFrames; }
    QPointF positionSum() const { return m_positionSum; }
    bool pointTaken() const { return m_bPointTaken; }
    // Where the captured points are kept until the last one is taken.
    const std::array<CalPoint, 9>& ninePoints() const { return m_ninePoints; }
    const std::array<CalPoint, kCalibPointCount>& sixteenPoints() const { return m_sixteenPoints; }

    enum class SpotSearch { Found, None, Ignored };
    // The pen spot of a 640 x 480 frame: the centroid of the largest
    // pen-shaped spot; Ignored for a picture too noisy to judge.
    SpotSearch findSpot(int nDevNum, const cv::Mat& frame, const cv::Mat& pixelMax, QPointF& spot);

private:
    void noSpotReset(int nDevNum);
    void tellSpotSeen(bool bSeen, const ManualCaptureContext& context);
    WorkerResult captureStep(int nDevNum, const ManualCaptureContext& context);

    ConfigStore* m_pConfig;
    std::array<QPointF, kCaptureSlots> m_candidates{};
    std::array<int, kCaptureSlots> m_counts{};
    int m_nGoodFrames = 0;
    QPointF m_positionSum;
    bool m_bPointTaken = false;
    bool m_bSpotSeen = false;  // as the window was last told
    std::array<CalPoint, 9> m_ninePoints{};
    std::array<CalPoint, kCalibPointCount> m_sixteenPoints{};

    std::array<cv::Mat, kCameraCount> m_frameImage;
    std::array<cv::Mat, kCameraCount> m_difference;
    std::array<cv::Mat, kCameraCount> m_spotImage;
    std::array<cv::Mat, kCameraCount> m_spotCopy;
    std::vector<std::vector<cv::Point>> m_contours;
    std::vector<cv::Vec4i> m_hierarchy;
};

}  // namespace slate
