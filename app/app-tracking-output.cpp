/*
 * Carries camera bytes to pointer output. PenTracker turns the bytes into touch slots, and
 * dispatchTouchSlots hands these to PointerOutput together with the controller's current flags. A
 * TUIO sender and output are attached as a contact sink while the settings enable them. attach
 * must come first, since without a tracker and controller the bytes are dropped and nothing is
 * dispatched. The monitor area is kept in m_monitor so that a TUIO output created later starts
 * with it.
 */
#include "app-tracking-output.h"

#include <algorithm>

#include <QRect>

#include <unistd.h>

#include <QDebug>

#include "display-metrics.h"
#include "settings-input-choices.h"
#include "tracking-controller.h"
#include "tracking-pen.h"

namespace slate {

namespace {

// Pen_Touch_Mode's finger value.
constexpr int kFingerPenTouchMode = 1;

std::string hostName()
{
    // gethostname may cut a long name without ending it; the zeroed last byte, kept out of its
    // reach, ends the string.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

}  // namespace

TrackingOutput::TrackingOutput() : m_output(m_platform.backends()) {}

// Defined here because destroying the unique_ptr needs the complete PenTracker, which the header
// only declares.
TrackingOutput::~TrackingOutput() = default;

void TrackingOutput::attach(TrackingController& controller)
{
    m_pControl = &controller;
    m_pPen = std::make_unique<PenTracker>(controller.calibration());
}

void TrackingOutput::resetCamera(int nDevNum)
{
    if (m_pPen)
        m_pPen->resetCamera(nDevNum);
    // Called for every camera as tracking starts, worker stopped: the mode
    // and the monitor are read here, not on the worker thread.
    if (m_pControl) {
        CalibrationContext& calibration = m_pControl->calibration();
        m_bFingerMode = calibration.config().penTouchMode() == kFingerPenTouchMode;
        // Two modules side by side make one board over both their monitors.
        QRect board;
        // Uniting with the empty start rectangle gives the other one, so two 1920x1080 monitors
        // side by side yield 3840x1080. If no camera has a screen, the former m_monitor stays.
        for (int d = 0; d < std::min(calibration.config().count(), kCameraCount); ++d)
            board |= calibration.screenRect(d);
        if (!board.isEmpty())
            m_monitor = board;
        if (m_pTuio)
            m_pTuio->setMonitor(m_monitor);
    }
}

void TrackingOutput::trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady)
{
    if (m_pPen)
        m_pPen->trackByte(nByte, nDevNum, pbFrameReady);
}

int TrackingOutput::trackBytes(const std::uint8_t* pBytes, int nBytes, int nDevNum, bool* pbFrameReady)
{
    if (m_pPen)
        return m_pPen->trackBytes(pBytes, nBytes, nDevNum, pbFrameReady);
    *pbFrameReady = false;
    return nBytes;
}

void TrackingOutput::dispatchTouchSlots(int nCameraCount)
{
    if (!m_pPen || !m_pControl)
        return;
    DispatchContext context;
    context.hTargetWnd = WindowHandle(m_pControl->whiteboardWindow());
    context.bTrackingEnabled = m_pControl->trackingEnabled();
    context.bTouchRoute = InputChoices::instance().touchInputChosen();
    context.bFingerMode = m_bFingerMode.load();
    context.bIntel = m_pControl->intel();
    // Checked at each dispatch, before the slots go out, so a changed TUIO setting takes effect
    // without restarting the tracking.
    followTuioSettings();
    m_output.dispatchTouchSlots(m_pPen->touchSlots(), nCameraCount, context);
}

void TrackingOutput::followTuioSettings()
{
    const InputChoices& choices = InputChoices::instance();
    const unsigned nGeneration = choices.tuioGeneration();
    if (nGeneration == m_nTuioGeneration)
        return;
    // Noted before the sender is tried: a receiver that cannot be reached is not tried again at
    // every dispatch, only after the settings change.
    m_nTuioGeneration = nGeneration;
    // Taken down from the user to the used: the output lets go of the sink, then TuioOutput goes,
    // then the sender whose plain pointer it was given.
    m_output.setContactSink(nullptr);
    m_pTuio.reset();
    m_pTuioSender.reset();
    const ConfigStore::TuioSettings tuio = choices.tuio();
    if (!tuio.bEnabled)
        return;
    const std::string strSource = "slatework@" + hostName();
    m_pTuioSender = makeTuioSender(tuio.strHost.toStdString(), tuio.nPort, strSource);
    if (!m_pTuioSender) {
        qInfo().noquote() << "tuio: no receiver at" << tuio.strHost << tuio.nPort;
        return;
    }
    m_pTuio = std::make_unique<TuioOutput>(m_pTuioSender.get());
    m_pTuio->setMonitor(m_monitor);
    m_output.setContactSink(m_pTuio.get());
    qInfo().noquote() << "tuio: cursors to" << tuio.strHost << tuio.nPort;
}

void TrackingOutput::releaseAll()
{
    m_output.releaseAll();
}

bool TrackingOutput::touchInjectionAvailable() const
{
    return m_output.touchInjectionAvailable();
}

void TrackingOutput::setScreenSize(int nWidth, int nHeight)
{
    // Called with every calibration preparation, worker stopped: the moment
    // the monitors are read again too.
    QRect screens[2];
    screenRects(screens);
    // Equal rectangles mean a single monitor, which is then passed once rather than twice.
    m_output.setScreens(std::span<const QRect>(screens, screens[0] == screens[1] ? 1 : 2));
    m_output.setScreenSize(nWidth, nHeight);
    // The first screen only fills in while no area is known; one found by resetCamera is not
    // overwritten.
    if (m_monitor.isEmpty())
        m_monitor = screens[0];
    if (m_pTuio)
        m_pTuio->setMonitor(m_monitor);
}

}  // namespace slate
