/*
 * Leads the user through the pen check: shows one target after another, records where the pointer
 * landed for each, then has the emitter height evaluated and draws the outcome. The number of
 * touches drives everything: while targets remain, presses are recorded and the current target is
 * painted; the last touch triggers the evaluation and brings up the buttons. Nothing is changed in
 * the calibration until the user chooses to keep the result. The count is never reset, so one
 * window object serves one check.
 */
#include "calibration-pen-check-window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "calibration-log.h"

namespace slate {

namespace {

constexpr int kTargetRadiusPx = 14;
constexpr int kCrossPx = 24;
constexpr double kPixelCentre = 0.5;
// The board picture takes this part of the screen.
constexpr double kPictureScale = 0.55;
// Error lines are drawn this many times longer than they are: a few pixels
// on a picture half the screen's size would not show.
constexpr double kErrorMagnification = 10.0;
const QColor kBackground(24, 24, 28);
const QColor kTargetColour(255, 255, 255);
const QColor kPointerColour(255, 170, 40);

}  // namespace

// Gives the enumerator's own name; a value outside the enumeration yields a null string.
QString toString(PenCheckText eText)
{
    switch (eText) {
    case PenCheckText::Title: return QStringLiteral("Title");
    case PenCheckText::Instruction: return QStringLiteral("Instruction");
    case PenCheckText::ResultHeading: return QStringLiteral("ResultHeading");
    case PenCheckText::MeanDistance: return QStringLiteral("MeanDistance");
    case PenCheckText::Good: return QStringLiteral("Good");
    case PenCheckText::OfferManual: return QStringLiteral("OfferManual");
    case PenCheckText::NotPossible: return QStringLiteral("NotPossible");
    case PenCheckText::Keep: return QStringLiteral("Keep");
    case PenCheckText::CalibrateByHand: return QStringLiteral("CalibrateByHand");
    case PenCheckText::Close: return QStringLiteral("Close");
    }
    return {};
}

// The targets are fixed here from the given screen and stay the same for the evaluation and the
// result picture, which both compare the pointers with them index by index.
PenCheckWindow::PenCheckWindow(CalibrationContext& ctx, int nDevNum, const QRect& screen, PenCheckTexts texts,
                               QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_nDevNum(nDevNum), m_screen(screen), m_texts(std::move(texts)),
      m_targets(penCheckTargets(screen))
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(m_texts(PenCheckText::Title));
    setGeometry(screen);
    m_pKeep = new QPushButton(m_texts(PenCheckText::Keep), this);
    m_pManual = new QPushButton(m_texts(PenCheckText::CalibrateByHand), this);
    m_pClose = new QPushButton(m_texts(PenCheckText::Close), this);
    // Shown by showResult(); until then a button would take presses meant for a target.
    for (QPushButton* pButton : {m_pKeep, m_pManual, m_pClose})
        pButton->hide();
    connect(m_pKeep, &QPushButton::clicked, this, &PenCheckWindow::keep);
    connect(m_pManual, &QPushButton::clicked, this, [this] {
        // The request goes out before the dialog is accepted, so a directly connected receiver
        // runs while the window is still open. The measured height is not applied on this path.
        emit manualCalibrationRequested();
        accept();
    });
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<QPointF> PenCheckWindow::nextTarget() const
{
    if (m_nTouched >= kPenCheckTargets)
        return std::nullopt;
    return m_targets[m_nTouched];
}

// Touches beyond the last target are dropped, which keeps the index inside the array and the
// result unchanged.
void PenCheckWindow::touch(const QPointF& screenPoint)
{
    if (m_nTouched >= kPenCheckTargets)
        return;
    // The pointer goes into the slot of the target that was current, so both arrays stay paired.
    m_pointers[m_nTouched++] = screenPoint;
    if (m_nTouched == kPenCheckTargets)
        showResult();
    // Needed after every touch: it brings up the next target or, after the last one, the result.
    update();
}

void PenCheckWindow::showResult()
{
    // Evaluated once and stored, so repaints only read it. An empty result is a valid outcome, and
    // the window then shows the text for it.
    m_result = evaluatePenCheck(m_ctx, m_nDevNum, m_targets, m_pointers);
    if (!m_result)
        qCWarning(lcCalibration) << "Pen check: the calibration in force cannot be measured";
    const int nButtonY = height() - height() / 8;
    const int nButtonW = width() / 6;
    const int nButtonH = std::max(32, height() / 22);
    // Centres three buttons with gaps of an eighth of their width. At 1920 pixels a button is 320
    // wide and a gap 40, 1040 in total, so they start at x = 440, 800 and 1160.
    int nX = width() / 2 - (3 * nButtonW + 2 * nButtonW / 8) / 2;
    for (QPushButton* pButton : {m_pKeep, m_pManual, m_pClose}) {
        pButton->setGeometry(nX, nButtonY, nButtonW, nButtonH);
        nX += nButtonW + nButtonW / 8;
    }
    // Without a result there is no height to keep, so only the other two choices appear.
    m_pKeep->setVisible(m_result.has_value());
    m_pManual->setVisible(true);
    m_pClose->setVisible(true);
    // The manual calibration is the suggestion when the pointer stays off.
    (m_result && !m_result->offersManualCalibration() ? m_pKeep : m_pManual)->setDefault(true);
    (m_result && !m_result->offersManualCalibration() ? m_pKeep : m_pManual)->setFocus();
}

void PenCheckWindow::keep()
{
    if (m_result)
        applyPenCheck(m_ctx, m_nDevNum, *m_result);
    accept();
}

// Targets and pointers are held in screen coordinates; painting needs them relative to the window,
// which covers that screen from its top left corner.
QPointF PenCheckWindow::local(const QPointF& screenPoint) const
{
    return screenPoint - QPointF(m_screen.topLeft());
}

// Paints one of three views: the current target, the notice that no measurement is possible, or
// the result. The early returns keep them apart, and the result part may rely on m_result being
// set.
void PenCheckWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kBackground);
    painter.setPen(kTargetColour);
    QFont font = painter.font();
    // Enlarged for the heading and the summary; the labels at the targets divide by the same 1.6
    // to get back to the normal size.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    painter.setFont(font);
    const QRect textBox(0, height() / 30, width(), height() / 12);

    if (const auto target = nextTarget()) {
        painter.drawText(textBox, Qt::AlignCenter,
                         m_texts(PenCheckText::Instruction) + QStringLiteral("  (%1 / %2)").arg(m_nTouched + 1).arg(kPenCheckTargets));
        // On the target pixel's centre, where the pointer is right: an
        // antialiased painter's point is a pixel corner.
        const QPointF c = local(*target) + QPointF(kPixelCentre, kPixelCentre);
        painter.setPen(QPen(kTargetColour, 2));
        painter.drawEllipse(c, kTargetRadiusPx, kTargetRadiusPx);
        painter.drawLine(c - QPointF(kCrossPx, 0), c + QPointF(kCrossPx, 0));
        painter.drawLine(c - QPointF(0, kCrossPx), c + QPointF(0, kCrossPx));
        return;
    }
    if (!m_result) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_texts(PenCheckText::NotPossible));
        return;
    }
    painter.drawText(textBox, Qt::AlignCenter, m_texts(PenCheckText::ResultHeading));

    // The board, scaled, with each target, the pointer's miss (magnified)
    // and its size in pixels and millimetres.
    const double dScale = kPictureScale;
    const QSizeF size(width() * dScale, height() * dScale);
    // Half of the space left over on each axis, which centres the board picture in the window.
    const QPointF origin((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    painter.setPen(QPen(kTargetColour, 2));
    painter.drawRect(QRectF(origin, size));
    const auto onPicture = [&](const QPointF& screenPoint) { return origin + local(screenPoint) * dScale; };
    QFont small = painter.font();
    small.setPointSizeF(small.pointSizeF() / 1.6);
    painter.setFont(small);
    for (int i = 0; i < kPenCheckTargets; ++i) {
        const QPointF t = onPicture(m_targets[i]);
        // The miss is scaled with the picture and then magnified: a pointer 4 pixels off gives a
        // line of 4 * 0.55 * 10 = 22 pixels.
        const QPointF miss = (m_pointers[i] - m_targets[i]) * dScale * kErrorMagnification;
        painter.setPen(QPen(kTargetColour, 2));
        painter.drawEllipse(t, kTargetRadiusPx / 2.0, kTargetRadiusPx / 2.0);
        painter.setPen(QPen(kPointerColour, 2));
        painter.drawLine(t, t + miss);
        painter.setBrush(kPointerColour);
        painter.drawEllipse(t + miss, 3.0, 3.0);
        // Taken off again so that the next target's circle is drawn hollow.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(kTargetColour);
        // The true distance on the screen, neither scaled nor magnified as the line is.
        const double dPx = m_result->before[i];
        // A box 240 wide and centred on the target, so the text stays under it whatever its length
        // in digits.
        painter.drawText(QRectF(t.x() - 120, t.y() + kTargetRadiusPx, 240, 40), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("%1 px / %2 mm").arg(dPx, 0, 'f', 1).arg(dPx * m_result->dMmPerPx, 0, 'f', 1));
    }
    painter.setFont(font);
    const QRectF summary(0, origin.y() + size.height() + height() / 40.0, width(), height() / 10.0);
    // The means as touched stand left of the arrow, those expected with the fitted height right of
    // it, each in pixels and converted to millimetres.
    const QString strMean = m_texts(PenCheckText::MeanDistance)
                            + QStringLiteral(" %1 px / %2 mm  \u2192  %3 px / %4 mm")
                                  .arg(m_result->dMeanBeforePx, 0, 'f', 1)
                                  .arg(m_result->dMeanBeforePx * m_result->dMmPerPx, 0, 'f', 1)
                                  .arg(m_result->dMeanAfterPx, 0, 'f', 1)
                                  .arg(m_result->dMeanAfterPx * m_result->dMmPerPx, 0, 'f', 1);
    const QString strVerdict = m_result->offersManualCalibration() ? m_texts(PenCheckText::OfferManual)
                                                                   : m_texts(PenCheckText::Good);
    painter.drawText(summary, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, strMean + '\n' + strVerdict);
}

void PenCheckWindow::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and presses once all targets are done, go to the base class instead of being
    // recorded.
    if (event->button() != Qt::LeftButton || !nextTarget()) {
        QDialog::mousePressEvent(event);
        return;
    }
    // The global position is in the same screen coordinates as the targets, so the two can be
    // subtracted directly.
    touch(event->globalPosition());
}

void PenCheckWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace slate
