#include "platform-screen-watch.h"

#include <QGuiApplication>
#include <QScreen>

namespace slate {

namespace {

class QtScreenSource final : public ScreenChangeSource {
public:
    explicit QtScreenSource(QObject* pParent) : ScreenChangeSource(pParent)
    {
        // Screens that are already present raise no screenAdded, so they are hooked up here; the
        // QGuiApplication must exist by then.
        for (QScreen* pScreen : QGuiApplication::screens())
            watch(pScreen);
        // The log of what went or came is the display layer's: it also
        // sees the last output switched off, which Qt does not report.
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* pScreen) {
            watch(pScreen);
            emit screensChanged();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenChangeSource::screensChanged);
    }

private:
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
    // With 500 ms, signals at 0, 200 and 400 ms give one displayChanged at about 900 ms.
    m_settle.setInterval(nSettleMs);
    // Every signal of a burst restarts the wait; the quiet end gives one event.
    connect(pSource, &ScreenChangeSource::screensChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_settle, &QTimer::timeout, this, &DisplayChangeWatch::displayChanged);
}

}  // namespace slate
