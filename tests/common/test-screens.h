#pragma once
// A screen provider of fixed rectangles for tests that need no X server.

#include <QList>
#include <QRect>

#include "display-metrics.h"

namespace slate::test {

class FakeScreens final : public ScreenProvider {
public:
    explicit FakeScreens(QList<QRect> screens, int nPrimary = 0, int nDpi = 96)
        : m_screens(std::move(screens)), m_nPrimary(nPrimary), m_nDpi(nDpi)
    {
    }
    QList<QRect> screenGeometries() const override { return m_screens; }
    QRect primaryGeometry() const override { return m_screens.value(m_nPrimary); }
    int logicalDpiX() const override { return m_nDpi; }
    // A display change: the rectangles a later query sees.
    void set(QList<QRect> screens) { m_screens = std::move(screens); }

private:
    QList<QRect> m_screens;
    int m_nPrimary;
    int m_nDpi;
};

}  // namespace slate::test
