#pragma once
// Screen positions are device pixels of the X root window; Qt widgets are
// placed in logical pixels, which differ under high-DPI scaling. Windows that
// must cover a monitor exactly convert here.

#include <QRect>

namespace slate {

// Device pixels per logical pixel on the screen that holds the rectangle's
// centre (the primary screen when none does); 1 without screens.
double devicePixelRatioAt(const QRect& rDevice);

// The same rectangle in Qt's logical pixels: the screen's origin stays, the
// offset and the size shrink by the ratio.
QRect logicalFromDevice(const QRect& rDevice);

}  // namespace slate
