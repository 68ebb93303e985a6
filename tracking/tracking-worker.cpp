// The worker's passes, one per turn of the runner's loop. They never sleep
// while connected; the driver's read timeout paces them (in tracking the
// longer wait of a spot read, so a pass comes once a frame).

#include "tracking-controller.h"

namespace slate {

// The runner calls this again on every turn with the state it has just read, so a state change
// takes effect at the next call. Alignment, manual capture and auto calibration do nothing without
// m_pHandlers; learning and tracking do not need it.
void TrackingController::runPass(WorkerState eState, int nCamera)
{
    switch (eState) {
    case WorkerState::Alignment:
        if (m_pHandlers)
            workerAlignment();
        break;
    case WorkerState::ManualCapture:
        if (m_pHandlers)
            workerPieceLoop(m_manualHandler);
        break;
    case WorkerState::AutoCalibration:
        if (m_pHandlers)
            workerPieceLoop(m_autoHandler);
        break;
    case WorkerState::Learning:
        workerPieceLoop(m_learnHandler);
        break;
    case WorkerState::Tracking:
        workerTracking();
        break;
    case WorkerState::LightPenCheck: {
        // The check only keeps the spot stream flowing; its bytes are read
        // as tracking reads them and dropped.
        std::array<std::uint8_t, kSpotReadBytes>& bytes = m_reception[nCamera].spotBytes;
        readSpotBytes(m_spotCalls, pConfig->deviceHandle(nCamera), bytes.data(), int(bytes.size()));
        break;
    }
    case WorkerState::Idle:
        break;
    }
}

// Reception state is kept per camera, but m_frame is shared by the grey-image states, so only one
// camera's frame can be in assembly at a time.
void TrackingController::workerPieceLoop(const GreyImageHandler& handler)
{
    const int nCamera = m_pRunner->camera();
    runPieceLoop(m_pRunner->read(), pConfig->deviceHandle(nCamera), nCamera, m_reception[nCamera], m_frame,
                 handler);
}

void TrackingController::workerAlignment()
{
    const int nDevNum = m_pRunner->camera();
    const LinkReadFn& read = m_pRunner->read();
    ReceptionState& reception = m_reception[nDevNum];
    const bool bWanted = bRunOutputWanted.load();
    if (bWanted != bRunOutputNow.load()) {
        // While the output is being switched nothing is read; the pass ends here and the next turn
        // looks again.
        if (bOutputSwitching.load())
            return;
        // The new kind starts clean; the module's old stream is drained.
        if (!bWanted) {
            // Drops a half-collected image and the sync progress, so that the first grey frame is
            // not joined to older bytes.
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
    // No byte reaches the handler until the drain reports that it is done; until then the turn
    // ends here.
    if (!drainReception(read, hDevice, reception, m_drainBuffer.data()))
        return;
    std::uint8_t nByte = 0;
    FT_DWORD nRead = 0;
    // A read that times out can succeed with no byte, so the count is checked as well as the
    // status.
    if (read(hDevice, &nByte, 1, &nRead) == FT_OK && nRead == 1)
        m_pHandlers->alignmentByte(nByte, nDevNum);
}

void TrackingController::workerTracking()
{
    const int nCameras = m_nWorkerCameras;
    const LinkReadFn& read = m_pRunner->read();
    for (int d = 0; d < nCameras; ++d) {
        const FT_HANDLE hDevice = pConfig->deviceHandle(d);
        if (!drainReception(read, hDevice, m_reception[d], m_drainBuffer.data()))
            continue;
        // A camera whose frame is complete waits for the other one. Its unparsed bytes stay
        // between nSpotAt and nSpotEnd.
        if (bFrameReady[d].load())
            continue;
        ReceptionState& reception = m_reception[d];
        // The buffer is refilled only when it is used up. If 100 bytes came and the frame ended
        // after 60, nSpotAt is 60 and the other 40 are parsed after the dispatch, before the next
        // refill.
        if (reception.nSpotAt == reception.nSpotEnd) {
            reception.nSpotAt = 0;
            reception.nSpotEnd =
                readSpotBytes(m_spotCalls, hDevice, reception.spotBytes.data(), int(reception.spotBytes.size()));
            if (reception.nSpotEnd == 0)
                continue;
        }
        if (!m_pSpotFrames) {
            reception.nSpotAt = reception.nSpotEnd;
            continue;
        }
        bool bReady = false;
        reception.nSpotAt += m_pSpotFrames->trackBytes(reception.spotBytes.data() + reception.nSpotAt,
                                                       reception.nSpotEnd - reception.nSpotAt, d, &bReady);
        if (bReady)
            bFrameReady[d] = true;
    }
    // Camera counts other than 1 and 2 never dispatch.
    const bool bAllReady =
        nCameras == 1 ? bFrameReady[0].load() : nCameras == 2 && bFrameReady[0].load() && bFrameReady[1].load();
    if (bAllReady) {
        if (m_pSpotFrames)
            m_pSpotFrames->dispatchTouchSlots(nCameras);
        // Cleared only after the dispatch, which lets the next turn parse both cameras again.
        bFrameReady[0] = false;
        bFrameReady[1] = false;
    }
}

}  // namespace slate
