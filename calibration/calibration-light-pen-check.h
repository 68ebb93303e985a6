#pragma once
// The light-pen check: a black field over the default screen with a dashed
// 5 x 5 grid and one white target at a time. Every left press (normally the
// pen through the pointer output) moves on and asks for the controller's
// check to (re)start; the press after the 25th target closes the window.

#include <QDialog>
#include <QRect>
#include <array>
#include <memory>

#include "display-metrics.h"

namespace Ui {
class LightPenCheck;
}

namespace slate {

inline constexpr int kLightPenTargetCount = 25;

struct LightPenTarget {
    float x = 0.0f;
    float y = 0.0f;
};

class LightPenCheck : public QDialog {
    Q_OBJECT
public:
    explicit LightPenCheck(QWidget* parent, const ScreenProvider& screens = qtScreenProvider());
    ~LightPenCheck() override;

    // Back to target 0 on the default screen's current geometry.
    void setup();

    int counter() const { return m_nCounter; }
    // Target i in device pixels, relative to the window.
    LightPenTarget target(int i) const { return m_targets[i]; }

signals:
    void startTracking();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<Ui::LightPenCheck> ui;
    const ScreenProvider& m_screens;
    int m_nCounter = 0;
    // Device pixels, origin at the window's top left.
    QRect m_rect;
    double m_dRatio = 1.0;
    int m_nTargetRadiusPx = 0;  // device pixels
    std::array<LightPenTarget, kLightPenTargetCount> m_targets{};
};

}  // namespace slate
