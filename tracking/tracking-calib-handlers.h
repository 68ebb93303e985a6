#pragma once
// The alignment and calibration handlers as the controller runs them: the
// alignment imager, the manual capture and the automatic calibration, with what they
// produce handed to the controller's queue.

#include <memory>

#include "tracking-align-image.h"
#include "tracking-autocal.h"
#include "tracking-controller-seams.h"
#include "tracking-manual-capture.h"

class QElapsedTimer;

namespace slate {

class ProjectorLink;

class CalibrationHandlers final : public StateHandlers {
public:
    CalibrationHandlers(HandlerHost& host, ProjectorLink& link, ConfigStore& config,
                        QElapsedTimer* pTimerCapture = nullptr);

    void enterAlignment(int nDevNum) override;
    void enterManualCapture(int nDevNum) override;
    void enterAutoCalibration(int nDevNum, int nAutoRetry) override;
    int lastDetectionResult() const override { return m_auto.resultCode(); }
    bool lastDetectionFoundScreen() const override { return m_auto.screenFound(); }
    void alignmentFrame(int nDevNum, const std::uint8_t* pData, int nLength, FrameAssembler& frame,
                        ReceptionState& reception) override;
    void alignmentByte(std::uint8_t nByte, int nDevNum) override;
    void alignmentOutputSwitched(int nDevNum, bool bSpots) override;
    void manualCaptureFrame(int nDevNum, const std::uint8_t* pData, int nLength, FrameAssembler& frame,
                            ReceptionState& reception) override;
    void autoCalibrationFrame(int nDevNum, const std::uint8_t* pData, int nLength, FrameAssembler& frame,
                              ReceptionState& reception) override;

    const AutoCalibrator& autoCalibrator() const { return m_auto; }

private:
    void hand(const WorkerResult& result);

    HandlerHost& m_host;
    LinkGainSteps m_gain;
    QElapsedTimer* m_pTimerCapture;
    AlignmentImager m_imager;
    ManualCapture m_manual;
    AutoCalibrator m_auto;
    int m_nAutoRetry = 0;  // the attempt's copy; the controller counts failures itself
};

}  // namespace slate
