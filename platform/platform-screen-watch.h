#pragma once
// Display changes (a monitor added or removed, a new mode). One change of
// layout shows up as a burst of screen signals; the watch folds a burst into
// a single displayChanged.

#include <memory>

#include <QObject>
#include <QTimer>

namespace slate {

inline constexpr int kDisplaySettleMs = 500;

class ScreenChangeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void screensChanged();
};

// The application's screens: added, removed, geometry changed.
std::unique_ptr<ScreenChangeSource> makeScreenChangeSource(QObject* pParent = nullptr);

class DisplayChangeWatch : public QObject {
    Q_OBJECT
public:
    DisplayChangeWatch(ScreenChangeSource* pSource, int nSettleMs = kDisplaySettleMs,
                       QObject* pParent = nullptr);

signals:
    void displayChanged();

private:
    QTimer m_settle;
};

}  // namespace slate
