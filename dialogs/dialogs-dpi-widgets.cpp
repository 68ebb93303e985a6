/*
 * Divides a widget's font size by the ratio of the DPI to 96 and, above 96 DPI, fixes the size of
 * check and radio indicators by style sheet.
 */
#include "dialogs-dpi-widgets.h"

#include <QDebug>
#include <QFont>
#include <QWidget>

namespace slate {

namespace {
constexpr int kIndicatorPx = 13;
constexpr double kBaseDpi = 96.0;

void pinIndicator(QWidget* pWidget, int nDpi, const char* pStyle)
{
    if (!pWidget || nDpi <= kBaseDpi)
        return;
    // This replaces any style sheet set on the widget before.
    pWidget->setStyleSheet(QString::fromLatin1(pStyle).arg(kIndicatorPx).arg(kIndicatorPx));
}
}  // namespace

void scaleFontForDpi(QWidget* pWidget, int nDpi)
{
    if (!pWidget || nDpi <= 0)
        return;
    QFont font = pWidget->font();
    const double dOld = font.pointSizeF();
    if (dOld <= 0)
        return;  // sized in pixels: already independent of DPI
    // 12 points at 144 DPI become 8, which is 16 pixels there just as 12 points are at 96. The
    // input is the current font, so a second call would shrink it again.
    const double dNew = dOld / (nDpi / kBaseDpi);
    font.setPointSizeF(dNew);
    pWidget->setFont(font);
    qDebug() << "fontSize =" << dOld << "->" << dNew;
}

void fixCheckIndicatorSize(QWidget* pWidget, int nDpi)
{
    pinIndicator(pWidget, nDpi, "QCheckBox::indicator { width: %1px; height: %2px; }");
}

void fixRadioIndicatorSize(QWidget* pWidget, int nDpi)
{
    pinIndicator(pWidget, nDpi, "QRadioButton::indicator { width: %1px; height: %2px; }");
}

}  // namespace slate
