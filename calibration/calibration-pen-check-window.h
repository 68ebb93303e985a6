#pragma once
// The pen check's window: five targets on the camera's screen, one at a
// time, each touched with the pen (a left press); then a picture of the
// board with each target, where the pointer landed and how far off, and the
// choice to keep the measured emitter height or to calibrate by hand.

#include <array>
#include <functional>
#include <optional>

#include <QDialog>

#include "calibration-pen-check.h"

class QPushButton;
class QLabel;

namespace slate {

// The texts of the window (the language file's PEN CHECK group), by index.
enum class PenCheckText {
    Title,
    Instruction,
    ResultHeading,
    MeanDistance,
    Good,
    OfferManual,
    NotPossible,
    Keep,
    CalibrateByHand,
    Close,
};
QString toString(PenCheckText eText);
using PenCheckTexts = std::function<QString(PenCheckText)>;

class PenCheckWindow : public QDialog {
    Q_OBJECT
public:
    PenCheckWindow(CalibrationContext& ctx, int nDevNum, const QRect& screen, PenCheckTexts texts,
                   QWidget* parent = nullptr);

    // Where the next target sits, in screen coordinates; nothing once all
    // five are touched.
    std::optional<QPointF> nextTarget() const;
    // The outcome once all five are touched (nothing when the calibration
    // in force cannot be measured).
    const std::optional<PenCheckResult>& result() const { return m_result; }
    // A touch at a screen point (what a left press delivers).
    void touch(const QPointF& screenPoint);

signals:
    void manualCalibrationRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showResult();
    void keep();
    QPointF local(const QPointF& screenPoint) const;

    CalibrationContext& m_ctx;
    int m_nDevNum;
    QRect m_screen;
    PenCheckTexts m_texts;
    std::array<QPointF, kPenCheckTargets> m_targets;
    std::array<QPointF, kPenCheckTargets> m_pointers{};
    int m_nTouched = 0;
    std::optional<PenCheckResult> m_result;
    QPushButton* m_pKeep = nullptr;
    QPushButton* m_pManual = nullptr;
    QPushButton* m_pClose = nullptr;
};

}  // namespace slate
