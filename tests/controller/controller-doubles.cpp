/*
 * Writes down what the controller does to its surroundings, as text lines or counters that a test
 * reads back later. The spot seam, the window and the handlers hand out copies of theirs, taken
 * under the lock they are written with. Spot bytes go through feedRecordByte, and an end-of-frame
 * record closes a frame. The scripted handlers count whole grey frames, three to a step, and
 * finish a calibration by storing camera points from the truth function and then raising a control
 * event. An enter call must come before a state's frames: it zeroes the shared count, whose value
 * -1 marks a calibration that has ended.
 */
#include "controller-doubles.h"

#include <algorithm>
#include <cmath>

#include "calibration-points.h"
#include "tracking-autocal.h"

namespace slate::test {

std::vector<std::string> RecordingUi::boxes() const
{
    std::vector<std::string> out;
    // Both kinds of message box log this prefix, so both are listed in call order; "delete box"
    // begins differently and stays out.
    for (const std::string& s : log)
        if (s.rfind("box ", 0) == 0)
            out.push_back(s);
    return out;
}

// ---- spot seam

void RecordingSpotSeam::resetCamera(int nDevNum)
{
    std::lock_guard lock(m_mutex);
    // The run count goes with the parser, so runs seen before the reset cannot make the next frame
    // count as lit. The totals in m_seen stay.
    m_parser[nDevNum].reset();
    m_nRuns[nDevNum] = 0;
    m_seen.resets.push_back(nDevNum);
}

// Sets the flag at a frame's end and otherwise leaves it alone, so the caller has to clear it
// before the next frame.
void RecordingSpotSeam::trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady)
{
    std::lock_guard lock(m_mutex);
    switch (feedRecordByte(m_parser[nDevNum], nByte)) {
    case RecordKind::Run:
        ++m_nRuns[nDevNum];
        break;
    case RecordKind::EndOfFrame:
        ++m_seen.nFrames[nDevNum];
        // Two runs and an end record add one to both counters; a second end record right after
        // adds only to nFrames, as the run count is back at zero.
        if (m_nRuns[nDevNum] > 0)
            ++m_seen.nRunFrames[nDevNum];
        m_nRuns[nDevNum] = 0;
        *pbFrameReady = true;
        break;
    case RecordKind::None:
        break;
    }
}

void RecordingSpotSeam::dispatchTouchSlots(int nCameraCount)
{
    std::lock_guard lock(m_mutex);
    ++m_seen.nDispatches;
    m_seen.dispatchCameras.push_back(nCameraCount);
}

void RecordingSpotSeam::releaseAll()
{
    std::lock_guard lock(m_mutex);
    ++m_seen.nReleases;
}

RecordingSpotSeam::Seen RecordingSpotSeam::seen() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

// ---- calibration window

void RecordingCalibWindow::add(std::string strLine)
{
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(strLine));
}

std::vector<std::string> RecordingCalibWindow::log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

void RecordingCalibWindow::prepare(int nDevNum, int ePaint, bool bKeyStarted)
{
    add("prepare " + std::to_string(nDevNum) + " " + std::to_string(ePaint) + (bKeyStarted ? " key" : ""));
}

void RecordingCalibWindow::buildGrid(int nVariant)
{
    add("grid " + std::to_string(nVariant));
}

void RecordingCalibWindow::showAndWait()
{
    // Set before the line is logged, so a test that finds "show" in the log does not read the flag
    // from before the call.
    m_bVisible = true;
    add("show");
}

void RecordingCalibWindow::hideWindow()
{
    // Hides come with every stop; only a visible window's hide is news.
    if (m_bVisible.exchange(false))
        add("hide");
}

bool RecordingCalibWindow::setPaintState(int nCode)
{
    add("paint " + std::to_string(nCode));
    return true;
}

// ---- calibration-state handlers

void ScriptedHandlers::add(std::string strLine)
{
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(strLine));
}

std::vector<std::string> ScriptedHandlers::log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

void ScriptedHandlers::enterAlignment(int nDevNum)
{
    m_nFrames = 0;
    add("enter 1 camera " + std::to_string(nDevNum));
}

void ScriptedHandlers::enterManualCapture(int nDevNum)
{
    m_nFrames = 0;
    add("enter 2 camera " + std::to_string(nDevNum));
}

void ScriptedHandlers::enterAutoCalibration(int nDevNum, int nAutoRetry)
{
    m_nFrames = 0;
    m_nResult = 0;
    add("enter 3 camera " + std::to_string(nDevNum) + " retry " + std::to_string(nAutoRetry));
}

void ScriptedHandlers::alignmentFrame(int, const std::uint8_t* pData, int nLength, FrameAssembler& frame,
                                      ReceptionState& reception)
{
    if (!acceptGreyPiece(frame, reception, pData, nLength))
        return;
    QImage image(frame.data(), kFrameWidth, kFrameHeight, kFrameWidth, QImage::Format_Grayscale8);
    // The QImage above only wraps the assembler's buffer. The copy owns its pixels and stays valid
    // when that buffer takes the next frame.
    m_host.alignImage(image.copy());
    ++m_nAlignImages;
}

void ScriptedHandlers::alignmentOutputSwitched(int, bool)
{
    // Drops a record cut off by the switch, so its first bytes are not joined to those of the next
    // spot stream.
    m_parser.reset();
}

void ScriptedHandlers::alignmentByte(std::uint8_t nByte, int)
{
    if (feedRecordByte(m_parser, nByte) == RecordKind::EndOfFrame) {
        m_host.alignImage(QImage(kFrameWidth, kFrameHeight, QImage::Format_Grayscale8));
        ++m_nAlignImages;
    }
}

// Returns false at the first point without a camera position. Points before it are then already
// stored, but the corner count, the calibration action and the camera's region keep their old
// values.
bool ScriptedHandlers::storeTruePoints(int nDevNum, bool bAuto)
{
    CalibrationContext& ctx = m_host.calibration();
    buildPatternPoints(ctx, bAuto ? kPrepareAfterAuto : kPrepareAfterManual);
    const QRect& screen = ctx.screenRect(nDevNum);
    double dMinX = 1e9, dMinY = 1e9, dMaxX = -1e9, dMaxY = -1e9;
    const int nPoints = m_config.lensSelect() == 0 && !bAuto ? 9 : 16;
    for (int k = 0; k < nPoints; ++k) {
        const CalPoint pattern = m_config.patternPoint(nDevNum, k);
        double dCamX = 0.0, dCamY = 0.0;
        // Pattern points count from the screen's own corner while the truth function takes desktop
        // positions, hence the added screen origin.
        if (!truth || !truth(nDevNum, screen.x() + pattern.x, screen.y() + pattern.y, dCamX, dCamY))
            return false;
        m_config.setImagePoint(nDevNum, k, float(dCamX), float(dCamY));
        dMinX = std::min(dMinX, dCamX);
        dMinY = std::min(dMinY, dCamY);
        dMaxX = std::max(dMaxX, dCamX);
        dMaxY = std::max(dMaxY, dCamY);
    }
    m_config.setCornerCount(nDevNum, nPoints);
    m_config.setCalibAction(bAuto ? 3 : 2);
    RoiRect& roi = m_host.cameraRoi(nDevNum);
    // The region is the points' bounding box with five pixels around it, cut at the frame's edges.
    // Camera x from 100.4 to 500.9 gives x = 95 and width 400 + 11 = 411, so columns 95 to 505.
    roi.x = std::max(0, int(dMinX) - 5);
    roi.y = std::max(0, int(dMinY) - 5);
    roi.width = std::min(kFrameWidth - roi.x, int(dMaxX - dMinX) + 11);
    roi.height = std::min(kFrameHeight - roi.y, int(dMaxY - dMinY) + 11);
    if (nPoints == 16) {
        sortImagePoints(m_config, nDevNum);
        applyTuning(m_config, nDevNum, bAuto);
    }
    return true;
}

void ScriptedHandlers::manualCaptureFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                          FrameAssembler& frame, ReceptionState& reception)
{
    // The piece is handed over before the count is looked at, so the assembler keeps its place in
    // the stream even after the capture has ended.
    if (!acceptGreyPiece(frame, reception, pData, nLength) || m_nFrames < 0)
        return;
    if (++m_nFrames < kFramesPerStep)
        return;
    // Closes the capture before the event goes out; later frames do nothing until
    // enterManualCapture.
    m_nFrames = -1;
    if (CalibrationSurface* pWindow = m_host.calibWindow()) {
        for (int k = 0; k < 16; ++k) {
            pWindow->nextPoint();
            pWindow->setPaintState(kPaintRepaint);
        }
        pWindow->setPointIndex(0);
    }
    if (storeTruePoints(nDevNum, false))
        m_host.raiseControlEvent(ControlEvent::ManualCaptured, nDevNum);
}

void ScriptedHandlers::autoCalibrationFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                            FrameAssembler& frame, ReceptionState& reception)
{
    if (!acceptGreyPiece(frame, reception, pData, nLength) || m_nFrames < 0)
        return;
    // Frame 3 turns the window white, frame 6 shows the pattern and frame 9 brings the result; the
    // frames between change nothing.
    ++m_nFrames;
    CalibrationSurface* pWindow = m_host.calibWindow();
    if (m_nFrames == kFramesPerStep) {
        m_host.setFlow(Flow::AutoWhite);
        if (pWindow)
            pWindow->setPaintState(kPaintWhite);
    } else if (m_nFrames == 2 * kFramesPerStep) {
        m_host.setFlow(Flow::AutoPattern);
        if (pWindow)
            pWindow->setPaintState(kPaintPattern);
    } else if (m_nFrames == 3 * kFramesPerStep) {
        m_nFrames = -1;
        // With NotFound the stored points stay untouched, since storeTruePoints is not called. A
        // point without a camera position ends the same way as NotFound.
        if (eAuto.load() == AutoOutcome::Found && storeTruePoints(nDevNum, true)) {
            m_nResult = 16;
            m_host.raiseControlEvent(ControlEvent::AutoCalibrated, nDevNum);
        } else {
            m_nResult = 15;
            m_host.cameraRoi(nDevNum) = RoiRect{0, 0, 0, 0};
            m_host.autoCalibrationStop(nDevNum);
        }
    }
}

}  // namespace slate::test
