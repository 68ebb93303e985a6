// The worker task: one pass of its loop per iteration while bRun holds. It
// never sleeps while connected; the driver's read timeout paces it.

#include <chrono>
#include <thread>

#include "tracking-controller.h"

namespace slate {

void TrackingController::workerMain(TrackingController* pSelf)
{
    pSelf->bRunning.store(true);
    if (pSelf->bRun.load())
        pSelf->workerLoop();
    // bRunning is cleared by the task once it has reported its end.
}

void TrackingController::workerLoop()
{
    const LinkReadFn& read = m_read;
    const GreyImageHandler manualHandler = [this](int d, const std::uint8_t* p, int n) {
        m_pHandlers->manualCaptureFrame(d, p, n, m_frame, m_reception[d]);
    };
    const GreyImageHandler autoHandler = [this](int d, const std::uint8_t* p, int n) {
        m_pHandlers->autoCalibrationFrame(d, p, n, m_frame, m_reception[d]);
    };
    const GreyImageHandler learnHandler = [this](int d, const std::uint8_t* p, int n) {
        const LearnContext context{eFlow.load(), &timerSense};
        if (const std::optional<ControlEvent> eEvent =
                m_learner.learnThresholdFrame(d, p, n, m_frame, m_reception[d], context))
            raiseControlEvent(*eEvent, d);
    };

    while (bRun.load()) {
        const WorkerState eNow = eState.load();
        if (!bConnected.load() || eNow == WorkerState::Idle) {
            // Nothing to read; do not burn a core while disconnected.
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSpinMs));
            continue;
        }
        switch (eNow) {
        case WorkerState::Alignment:
            if (m_pHandlers)
                workerAlignment();
            break;
        case WorkerState::ManualCapture:
            if (m_pHandlers)
                workerPieceLoop(manualHandler);
            break;
        case WorkerState::AutoCalibration:
            if (m_pHandlers)
                workerPieceLoop(autoHandler);
            break;
        case WorkerState::Learning:
            workerPieceLoop(learnHandler);
            break;
        case WorkerState::Tracking:
            workerTracking();
            break;
        case WorkerState::LightPenCheck: {
            std::uint8_t nByte = 0;
            FT_DWORD nRead = 0;
            read(pConfig->deviceHandle(nDevNum), &nByte, 1, &nRead);
            break;
        }
        case WorkerState::Idle:
            break;
        }
    }
}

void TrackingController::workerPieceLoop(const GreyImageHandler& handler)
{
    runPieceLoop(m_read, pConfig->deviceHandle(nDevNum), nDevNum, m_reception[nDevNum],
                 m_frame, handler);
}

void TrackingController::workerAlignment()
{
    ReceptionState& reception = m_reception[nDevNum];
    const bool bWanted = bRunOutputWanted.load();
    if (bWanted != bRunOutputNow.load()) {
        if (bOutputSwitching.load())
            return;
        // The new kind starts clean; the module's old stream is drained.
        if (!bWanted) {
            m_frame.reset();
            reception.nSyncMatch = 0;
            reception.bFrameStart = false;
        }
        m_pHandlers->alignmentOutputSwitched(nDevNum, bWanted);
        reception.nDrainCount = 0;
        bRunOutputNow = bWanted;
    }
    const FT_HANDLE hDevice = pConfig->deviceHandle(nDevNum);
    if (!bWanted) {
        const GreyImageHandler handler = [this](int d, const std::uint8_t* p, int n) {
            m_pHandlers->alignmentFrame(d, p, n, m_frame, m_reception[d]);
        };
        workerPieceLoop(handler);
        return;
    }
    if (!drainReception(m_read, hDevice, reception, m_drainBuffer.data()))
        return;
    std::uint8_t nByte = 0;
    FT_DWORD nRead = 0;
    if (m_read(hDevice, &nByte, 1, &nRead) == FT_OK && nRead == 1)
        m_pHandlers->alignmentByte(nByte, nDevNum);
}

void TrackingController::workerTracking()
{
    const int nCameras = m_nWorkerCameras;
    for (int d = 0; d < nCameras; ++d) {
        const FT_HANDLE hDevice = pConfig->deviceHandle(d);
        if (!drainReception(m_read, hDevice, m_reception[d], m_drainBuffer.data()))
            continue;
        if (bFrameReady[d].load())
            continue;
        std::uint8_t nByte = 0;
        FT_DWORD nRead = 0;
        if (m_read(hDevice, &nByte, 1, &nRead) == FT_OK && nRead == 1 && m_pSpotFrames) {
            bool bReady = false;
            m_pSpotFrames->trackByte(nByte, d, &bReady);
            if (bReady)
                bFrameReady[d] = true;
        }
    }
    const bool bAllReady =
        nCameras == 1 ? bFrameReady[0].load() : nCameras == 2 && bFrameReady[0].load() && bFrameReady[1].load();
    if (bAllReady) {
        if (m_pSpotFrames)
            m_pSpotFrames->dispatchTouchSlots(nCameras);
        bFrameReady[0] = false;
        bFrameReady[1] = false;
    }
}

}  // namespace slate
