// Prints what the display helpers and Qt see of the screens, for tests that
// run it on an X server under high-DPI settings.

#include <cstdio>

#include <QGuiApplication>
#include <QScreen>

#include "display-metrics.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        std::printf("logical %d %d %d %d ratio %g\n", g.x(), g.y(), g.width(), g.height(),
                    screen->devicePixelRatio());
    }
    QRect rects[2];
    slate::screenRects(rects);
    for (const QRect& r : rects)
        std::printf("rect %d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
    return 0;
}
