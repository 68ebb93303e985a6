/*
 * Maps device-pixel rectangles to Qt's logical pixels: both functions first find the screen that
 * holds the rectangle's centre, then work with that screen's pixel ratio.
 */
#include "display-device-geometry.h"

#include "display-metrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace slate {

namespace {

const QScreen* screenHolding(const QRect& rDevice)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Both lists follow the order of QGuiApplication::screens(), so index i means the same screen
    // in each.
    const QList<QRect> deviceRects = qtScreenProvider().screenGeometries();
    for (int i = 0; i < screens.size() && i < deviceRects.size(); ++i) {
        if (deviceRects[i].contains(rDevice.center()))
            return screens[i];
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

double devicePixelRatioAt(const QRect& rDevice)
{
    const QScreen* pScreen = screenHolding(rDevice);
    return pScreen ? pScreen->devicePixelRatio() : 1.0;
}

QRect logicalFromDevice(const QRect& rDevice)
{
    const QScreen* pScreen = screenHolding(rDevice);
    if (!pScreen)
        return rDevice;
    const double dRatio = pScreen->devicePixelRatio();
    const QPoint origin = pScreen->geometry().topLeft();
    const QPoint offset = rDevice.topLeft() - origin;
    // At ratio 2 and screen origin 1920,0, an 800x600 rectangle at 2120,100 becomes 400x300 at
    // 2020,50.
    return QRect(origin + QPoint(int(std::lround(offset.x() / dRatio)),
                                 int(std::lround(offset.y() / dRatio))),
                 QSize(int(std::lround(rDevice.width() / dRatio)),
                       int(std::lround(rDevice.height() / dRatio))));
}

}  // namespace slate
