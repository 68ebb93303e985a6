#pragma once
// Windows and marks are laid out for a 1280 x 800 reference screen; these
// helpers adapt them to the real displays. Stateless.

#include <QList>
#include <QRect>

namespace slate {

// Where the screen geometry comes from; tests hand in monitor layouts.
class ScreenProvider {
public:
    virtual ~ScreenProvider() = default;
    // Geometry of every screen in the desktop's order, in device pixels of
    // the desktop (the X root window), whatever Qt's high-DPI scaling.
    virtual QList<QRect> screenGeometries() const = 0;
    virtual QRect primaryGeometry() const = 0;
    // Logical horizontal DPI of the primary screen; 0 when there is none.
    virtual int logicalDpiX() const = 0;
};

// The application's screens (QGuiApplication), in device pixels.
const ScreenProvider& qtScreenProvider();

// Screens 0 and 1 in device pixels, the left one first. With one screen both
// are equal; a missing index yields the primary screen.
void screenRects(QRect out[2], const ScreenProvider& provider = qtScreenProvider());

void referenceMarkSizes(int nWidth, int nHeight, int& nLarge, int& nSmall);

double calibrationMargin(int nWidth, int nHeight, bool bScaled);

// Horizontal logical DPI of the screen; 96 without one.
int screenDpi(const ScreenProvider& provider = qtScreenProvider());

}  // namespace slate
