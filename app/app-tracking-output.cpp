#include "app-tracking-output.h"

#include <QRect>

#include "display-metrics.h"
#include "tracking-controller.h"
#include "tracking-pen.h"

namespace slate {

TrackingOutput::TrackingOutput() : m_output(m_platform.backends()) {}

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
}

void TrackingOutput::trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady)
{
    if (m_pPen)
        m_pPen->trackByte(nByte, nDevNum, pbFrameReady);
}

void TrackingOutput::dispatchTouchSlots(int nCameraCount)
{
    if (!m_pPen || !m_pControl)
        return;
    DispatchContext context;
    context.hTargetWnd = WindowHandle(m_pControl->whiteboardWindow());
    context.bTrackingEnabled = m_pControl->trackingEnabled();
    context.bTouchRoute = m_pControl->touchInjectionAvailable();
    context.bIntel = m_pControl->intel();
    m_output.dispatchTouchSlots(m_pPen->touchSlots(), nCameraCount, context);
}

void TrackingOutput::releaseAll()
{
    m_output.releaseAll(m_pControl && m_pControl->touchInjectionAvailable());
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
    m_output.setScreens(std::span<const QRect>(screens, screens[0] == screens[1] ? 1 : 2));
    m_output.setScreenSize(nWidth, nHeight);
}

}  // namespace slate
