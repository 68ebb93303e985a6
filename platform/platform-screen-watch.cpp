#include "platform-screen-watch.h"

#include <QGuiApplication>
#include <QScreen>

namespace slate {

namespace {

class QtScreenSource final : public ScreenChangeSource {
public:
    explicit QtScreenSource(QObject* pParent) : ScreenChangeSource(pParent)
    {
        for (QScreen* pScreen : QGuiApplication::screens())
            watch(pScreen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* pScreen) {
            logScreen("came", pScreen);
            watch(pScreen);
            emit screensChanged();
        });
        // An output that loses its CRTC leaves the pointer nowhere to go on
        // its part of the desktop: the log has to say so.
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* pScreen) {
            logScreen("is gone", pScreen);
            emit screensChanged();
        });
    }

private:
    static void logScreen(const char* pWhat, const QScreen* pScreen)
    {
        const QRect rect = pScreen->geometry();
        qInfo("display: output %s (%dx%d at %d,%d) %s; %d output(s) now", qPrintable(pScreen->name()),
              rect.width(), rect.height(), rect.x(), rect.y(), pWhat, int(QGuiApplication::screens().size()));
    }

    void watch(QScreen* pScreen)
    {
        connect(pScreen, &QScreen::geometryChanged, this, &ScreenChangeSource::screensChanged);
    }
};

}  // namespace

std::unique_ptr<ScreenChangeSource> makeScreenChangeSource(QObject* pParent)
{
    return std::make_unique<QtScreenSource>(pParent);
}

DisplayChangeWatch::DisplayChangeWatch(ScreenChangeSource* pSource, int nSettleMs, QObject* pParent)
    : QObject(pParent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(nSettleMs);
    // Every signal of a burst restarts the wait; the quiet end gives one event.
    connect(pSource, &ScreenChangeSource::screensChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_settle, &QTimer::timeout, this, &DisplayChangeWatch::displayChanged);
}

}  // namespace slate
