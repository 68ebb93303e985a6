/*
 * Stands in for the calibration window by painting what it would show into an image and giving
 * that to one virtual module. Call prepare before buildGrid, because the targets are laid out in
 * the rectangle that prepare stores. Showing, hiding and changing the paint state redraw through
 * present, which takes the mutex itself and so must not be called with the lock held.
 */
#include "sim-picture-window.h"

#include <QPainter>
#include <opencv2/core.hpp>

namespace slate::test {

namespace {
constexpr int kNineTargets = 9;
}

SimPictureWindow::SimPictureWindow(sim::VirtualProjector& projector, const ConfigStore& config,
                                   const ScreenProvider& screens)
    : m_projector(projector), m_config(config), m_screens(screens)
{
}

void SimPictureWindow::prepare(int nDevNum, int ePaint, bool)
{
    QRect rects[2];
    screenRects(rects, m_screens);
    std::lock_guard lock(m_mutex);
    m_nDevNum = std::clamp(nDevNum, 0, kCameraCount - 1);
    m_rect = rects[m_nDevNum];
    m_ePaint = ePaint;
}

void SimPictureWindow::buildGrid(int nVariant)
{
    std::lock_guard lock(m_mutex);
    m_nVariant = nVariant;
    m_targets = windowTargets(m_rect.width(), m_rect.height(), nVariant, m_config.lensSelect());
}

void SimPictureWindow::showAndWait()
{
    m_bVisible = true;
    present();
}

void SimPictureWindow::hideWindow()
{
    // A second hide finds the flag already down and hands over no further picture.
    if (m_bVisible.exchange(false))
        present();
}

bool SimPictureWindow::setPaintState(int nCode)
{
    // A repaint code draws the state in force again; storing it would lose that state.
    if (nCode != kPaintRepaint)
        m_ePaint = nCode;
    present();
    return true;
}

bool SimPictureWindow::currentTarget(QPointF& target) const
{
    std::lock_guard lock(m_mutex);
    // The manual layout of the nine-point model uses nine targets, so index 9 yields false there.
    const int nLast = m_config.lensSelect() == 0 && m_nVariant == kLayoutManual ? kNineTargets : kTargetSlots;
    const int nIndex = m_nPoint.load();
    if (!m_bVisible || m_ePaint != kPaintTarget || nIndex < 0 || nIndex >= nLast)
        return false;
    target = m_targets[nIndex] + m_rect.topLeft();
    return true;
}

void SimPictureWindow::present()
{
    std::lock_guard lock(m_mutex);
    if (m_rect.isEmpty())
        return;
    const int ePaint = m_ePaint.load();
    QImage picture(m_rect.size(), QImage::Format_Grayscale8);
    picture.fill(!m_bVisible ? kDesktopGrey : ePaint == kPaintWhite || ePaint == kPaintPattern ? 255 : 0);
    if (m_bVisible && ePaint == kPaintPattern) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        paintAutoPattern(painter, m_rect.width(), m_rect.height(), m_targets, m_config.checkCeiling());
    }
    // The view borrows the pixels of picture, which die on return, so the module gets a deep copy.
    const cv::Mat view(picture.height(), picture.width(), CV_8UC1, picture.bits(), picture.bytesPerLine());
    m_projector.setScreenPicture(m_nDevNum, view.clone());
    ++m_nPaints;
}

}  // namespace slate::test
