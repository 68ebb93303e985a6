#include "tracking-calib-handlers.h"

#include "link-projector.h"

namespace slate {

CalibrationHandlers::CalibrationHandlers(HandlerHost& host, ProjectorLink& link, ConfigStore& config,
                                         QElapsedTimer* pTimerCapture)
    : m_host(host), m_gain(link), m_pTimerCapture(pTimerCapture), m_manual(&config), m_auto(&config)
{
}

void CalibrationHandlers::hand(const WorkerResult& result)
{
    if (!result)
        return;
    switch (result->eKind) {
    case WorkerRequest::Kind::Event:
        m_host.raiseControlEvent(result->eEvent, result->nDevNum);
        break;
    case WorkerRequest::Kind::AutoCalibrationStop:
        m_host.autoCalibrationStop(result->nDevNum);
        break;
    case WorkerRequest::Kind::AutoCalibrationFail:
        // The fit's failure is the controller's own finding (event "auto calibrated").
        break;
    }
}

void CalibrationHandlers::enterAlignment(int)
{
    m_imager.reset();
}

void CalibrationHandlers::enterManualCapture(int)
{
    m_manual.reset();
}

void CalibrationHandlers::enterAutoCalibration(int, int nAutoRetry)
{
    m_nAutoRetry = nAutoRetry;
    m_auto.beginAttempt(nAutoRetry, m_gain);
}

void CalibrationHandlers::alignmentFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                         FrameAssembler& frame, ReceptionState& reception)
{
    if (const std::optional<QImage> image = m_imager.alignmentFrame(nDevNum, pData, nLength, frame, reception))
        m_host.alignImage(*image);
}

void CalibrationHandlers::alignmentByte(std::uint8_t nByte, int nDevNum)
{
    if (const std::optional<QImage> image = m_imager.alignmentByte(nByte, nDevNum))
        m_host.alignImage(*image);
}

void CalibrationHandlers::alignmentOutputSwitched(int, bool bSpots)
{
    if (bSpots)
        m_imager.parser().reset();
}

void CalibrationHandlers::manualCaptureFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                             FrameAssembler& frame, ReceptionState& reception)
{
    ManualCaptureContext context;
    context.pPaint = m_host.calibWindow();
    context.pTimerCapture = m_pTimerCapture;
    context.pModels = &m_host.calibration().models(nDevNum);
    context.pRoi = &m_host.cameraRoi(nDevNum);
    context.pPixelMax = &m_host.learnedPixelMax();
    hand(m_manual.manualCaptureFrame(nDevNum, pData, nLength, frame, reception, context));
}

void CalibrationHandlers::autoCalibrationFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                               FrameAssembler& frame, ReceptionState& reception)
{
    // The phase goes through a copy: the controller's flow is an atomic the
    // GUI thread reads.
    const Flow eFlowBefore = m_host.flow();
    Flow eFlow = eFlowBefore;
    AutoCalContext context;
    context.pFlow = &eFlow;
    context.pAutoRetry = &m_nAutoRetry;
    context.pRoi = &m_host.cameraRoi(nDevNum);
    context.pGain = &m_gain;
    context.pPaint = m_host.calibWindow();
    const WorkerResult result = m_auto.autoCalibrationFrame(nDevNum, pData, nLength, frame, reception, context);
    // Only the handler's own phase step goes back. Meanwhile the GUI thread
    // may have moved the flow on ("auto calibrated" moves it to "auto done" while this pass still
    // runs); writing the old phase back would undo that, and the sensing
    // pass after the calibration then ends without its threshold map.
    if (eFlow != eFlowBefore)
        m_host.setFlow(eFlow);
    hand(result);
}

}  // namespace slate
