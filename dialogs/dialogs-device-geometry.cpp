#include "dialogs-device-geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace slate {

namespace {

// Qt keeps a screen's origin in device pixels and scales only its size.
QRect deviceGeometry(const QScreen* pScreen)
{
    const QRect r = pScreen->geometry();
    const double dRatio = pScreen->devicePixelRatio();
    return QRect(r.topLeft(), QSize(int(std::lround(r.width() * dRatio)),
                                    int(std::lround(r.height() * dRatio))));
}

const QScreen* screenHolding(const QRect& rDevice)
{
    const QPoint centre = rDevice.center();
    for (const QScreen* pScreen : QGuiApplication::screens()) {
        if (deviceGeometry(pScreen).contains(centre))
            return pScreen;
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
    // With ratio 2 and origin (1920, 0), a rectangle at (2120, 100) of 800 x 600 becomes one at
    // (2020, 50) of 400 x 300.
    const QPoint offset = rDevice.topLeft() - origin;
    return QRect(origin + QPoint(int(std::lround(offset.x() / dRatio)),
                                 int(std::lround(offset.y() / dRatio))),
                 QSize(int(std::lround(rDevice.width() / dRatio)),
                       int(std::lround(rDevice.height() / dRatio))));
}

}  // namespace slate
