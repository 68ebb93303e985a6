/*
 * Shows a full-screen black field with one white disc at a time on a grid, and moves on at each
 * left press. setup() works out the screen scale, the disc radius and the target positions in
 * device pixels; painting and presses rely on them, so it has to run before the window is shown.
 * The press handler advances the counter, and the paint handler reads it to choose the disc.
 */
#include "calibration-light-pen-check.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "calibration-fullscreen-flags.h"
#include "display-device-geometry.h"
#include "settings-classroom-texts.h"
#include "ui_calibration-light-pen-check.h"

namespace slate {

namespace {

constexpr int kGridSide = 5;
constexpr int kMarginPx = 70;
// On a plain 96-DPI screen; larger screens' targets grow with them, so the
// disc stays as large to the eye.
constexpr int kTargetRadiusPx = 10;
constexpr double kBaseDpi = 96.0;

}  // namespace

LightPenCheck::LightPenCheck(QWidget* parent, const ScreenProvider& screens)
    : QDialog(parent), ui(std::make_unique<Ui::LightPenCheck>()), m_screens(screens)
{
    ui->setupUi(this);
    setWindowTitle(classroom::text(classroom::kLightPenCheckTitle));
    setWindowFlags(kFullScreenDialogFlags);
}

LightPenCheck::~LightPenCheck() = default;

void LightPenCheck::setup()
{
    m_nCounter = 0;
    const QRect rScreen = m_screens.primaryGeometry();
    m_rect = QRect(0, 0, rScreen.width(), rScreen.height());
    m_dRatio = devicePixelRatioAt(rScreen);
    // With a ratio of 1.5 at 96 logical DPI the factor is 1.5 and the radius 15; the outer max
    // keeps it from falling below 10.
    m_nTargetRadiusPx =
        int(std::lround(kTargetRadiusPx * std::max(1.0, m_dRatio * std::max(1, m_screens.logicalDpiX()) / kBaseDpi)));
    setGeometry(logicalFromDevice(rScreen));

    const int nSpanX = m_rect.right() - m_rect.left() - 2 * kMarginPx;
    const int nSpanY = m_rect.bottom() - m_rect.top() - 2 * kMarginPx;
    for (int a = 0; a < kGridSide; ++a) {
        for (int b = 0; b < kGridSide; ++b) {
            // The outer index a picks the column, so the targets run down one column before moving
            // right. On a 1920 pixel wide screen the span is 1919 - 140 = 1779, which puts the
            // columns at x = 70, 514, 959, 1404 and 1849.
            m_targets[kGridSide * a + b] = {float(kMarginPx + (nSpanX * a) / (kGridSide - 1)),
                                            float(kMarginPx + (nSpanY * b) / (kGridSide - 1))};
        }
    }
}

void LightPenCheck::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The stored positions are device pixels while the painter works in logical ones; the inverse
    // scale lets them be used unchanged.
    painter.scale(1.0 / m_dRatio, 1.0 / m_dRatio);
    painter.fillRect(0, 0, m_rect.right() - m_rect.left(), m_rect.bottom() - m_rect.top(), Qt::black);
    const auto at = [this](int i) { return QPoint(int(m_targets[i].x), int(m_targets[i].y)); };
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    for (int i = 0; i < kGridSide; ++i) {
        const int nLast = kGridSide * (kGridSide - 1);
        painter.drawLine(at(i), at(nLast + i));
        painter.drawLine(at(kGridSide * i), at(kGridSide * i + kGridSide - 1));
    }
    // At a count of 25 only the grid is left, and the next press closes the window.
    if (m_nCounter < kLightPenTargetCount) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(at(m_nCounter), m_nTargetRadiusPx, m_nTargetRadiusPx);
    }
}

void LightPenCheck::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    ++m_nCounter;
    // Emitted after the increment, so a directly connected slot already reads the new counter().
    emit startTracking();
    if (m_nCounter == kLightPenTargetCount + 1) {
        m_nCounter = 0;
        hide();
        destroy(true, true);
    } else {
        update();
    }
}

}  // namespace slate
