#include "display-metrics.h"

#include <algorithm>
#include <utility>

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

namespace slate {

namespace {

constexpr int kReferenceWidth = 1280;
constexpr int kReferenceHeight = 800;
constexpr int kDefaultDpi = 96;

// Under high-DPI scaling QScreen::geometry() is in logical pixels, but the
// pointer, the X root window and the camera mapping work in device pixels.
// Qt keeps a screen's top-left at its native position and divides only the
// size, so the size is scaled back. A fractional factor can leave the size a
// pixel off, since Qt rounded the logical size.
QRect deviceGeometry(const QScreen* screen)
{
    const QRect logical = screen->geometry();
    const qreal dRatio = screen->devicePixelRatio();
    return QRect(logical.topLeft(),
                 QSize(qRound(logical.width() * dRatio), qRound(logical.height() * dRatio)));
}

class QtScreenProvider final : public ScreenProvider {
public:
    QList<QRect> screenGeometries() const override
    {
        QList<QRect> rects;
        for (const QScreen* screen : QGuiApplication::screens())
            rects.append(deviceGeometry(screen));
        return rects;
    }
    QRect primaryGeometry() const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? deviceGeometry(screen) : QRect();
    }
    int logicalDpiX() const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? qRound(screen->logicalDotsPerInchX()) : 0;
    }
};

// Integer part of x + 0.5; every value here is positive.
int roundHalfUp(double x)
{
    return static_cast<int>(x + 0.5);
}

}  // namespace

const ScreenProvider& qtScreenProvider()
{
    static QtScreenProvider provider;
    return provider;
}

void screenRects(QRect out[2], const ScreenProvider& provider)
{
    const QList<QRect> screens = provider.screenGeometries();
    const QRect primary = provider.primaryGeometry();
    for (int i = 0; i < 2; ++i)
        out[i] = i < screens.size() ? screens[i] : primary;
    if (out[0].left() > out[1].left())
        std::swap(out[0], out[1]);
}

void referenceMarkSizes(int nWidth, int nHeight, int& nLarge, int& nSmall)
{
    nLarge = std::max(roundHalfUp(nWidth * 60.0 / kReferenceWidth),
                      roundHalfUp(nHeight * 60.0 / kReferenceHeight));
    nSmall = std::max(roundHalfUp(nWidth * 40.0 / kReferenceWidth),
                      roundHalfUp(nHeight * 40.0 / kReferenceHeight));
}

double calibrationMargin(int nWidth, int nHeight, bool bScaled)
{
    if (static_cast<long long>(nWidth) * kReferenceHeight ==
        static_cast<long long>(nHeight) * kReferenceWidth)
        return nWidth * 70.0 / kReferenceWidth;
    if (bScaled) {
        int nLarge = 0;
        int nSmall = 0;
        referenceMarkSizes(nWidth, nHeight, nLarge, nSmall);
        return nLarge + 10.0;
    }
    return 70.0;
}

int screenDpi(const ScreenProvider& provider)
{
    int nDpi = provider.logicalDpiX();
    if (nDpi <= 0)
        nDpi = kDefaultDpi;
    qDebug() << "dpi =" << nDpi;
    return nDpi;
}

}  // namespace slate
