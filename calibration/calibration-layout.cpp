#include "calibration-layout.h"

#include <cmath>

#include <QPainter>

#include "display-metrics.h"

namespace slate {

namespace {

constexpr int kPatternGrid = 4;

}  // namespace

// h is a whole-number division, 1 for grids of 3 and 4. With width 1280, margin 40 and grid 4, Sx
// is 1199 and column 1 lies at 40 + 1200 / 3 = 440. nGrid must be above 1.
QPointF gridPoint(int nRow, int nColumn, int nGrid, int nWidth, int nHeight, double dMargin)
{
    const double Sx = (nWidth - 1) - 2.0 * dMargin;
    const double Sy = (nHeight - 1) - 2.0 * dMargin;
    const double h = (nGrid - 1) / 2;
    return {dMargin + (nColumn * Sx + h) / (nGrid - 1), dMargin + (nRow * Sy + h) / (nGrid - 1)};
}

int targetGridSize(int nLensSelect, int nVariant)
{
    return nLensSelect == 0 && nVariant == kLayoutManual ? 3 : 4;
}

std::array<QPointF, kTargetSlots> windowTargets(int nWidth, int nHeight, int nVariant,
                                                int nLensSelect)
{
    const int n = targetGridSize(nLensSelect, nVariant);
    const double m =
        n == 3 ? kNineGridMarginPx : calibrationMargin(nWidth, nHeight, nVariant != kLayoutManual);
    // A grid of 3 fills slots 0 to 8; the rest stay at (0, 0).
    std::array<QPointF, kTargetSlots> targets{};
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            // Automatic: a is the row; manual: a is the column.
            targets[a * n + b] = nVariant == kLayoutAutomatic
                                     ? gridPoint(a, b, n, nWidth, nHeight, m)
                                     : gridPoint(b, a, n, nWidth, nHeight, m);
        }
    }
    return targets;
}

int roundedPixel(double d)
{
    // Halves go up, for negative values too: 440.5 gives 441 and -0.5 gives 0.
    return int(std::floor(d + 0.5));
}

// k counts row by row, as in the automatic layout. The small dots are 5, 6, 9, 10, 13 and 14, or
// with bCeiling 1, 2, 5, 6, 9 and 10.
bool isLargeDot(int k, bool bCeiling)
{
    const int r = k / kPatternGrid;
    const int c = k % kPatternGrid;
    const int nOpenRowOpposite = bCeiling ? kPatternGrid - 1 : 0;
    return r == nOpenRowOpposite || c == 0 || c == kPatternGrid - 1;
}

void paintAutoPattern(QPainter& painter, int nWidth, int nHeight,
                      const std::array<QPointF, kTargetSlots>& targets, bool bCeiling)
{
    painter.fillRect(QRect(0, 0, nWidth, nHeight), Qt::white);
    int nLarge = 0;
    int nSmall = 0;
    referenceMarkSizes(nWidth, nHeight, nLarge, nSmall);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The program's screen coordinates name pixel centres (the pointer goes
    // to the pixel nearest the mapped point, and the manual target sits on
    // its pixel's centre), while an antialiased painter's coordinates name
    // pixel corners: the dot's centre is the target's point, half a pixel
    // on. Not rounded: the fit takes the target's exact point for the dot.
    constexpr double kPixelCentre = 0.5;
    for (int k = 0; k < kTargetSlots; ++k) {
        const QPointF centre(targets[k].x() + kPixelCentre, targets[k].y() + kPixelCentre);
        const double dRadius = isLargeDot(k, bCeiling) ? nLarge : nSmall;
        painter.drawEllipse(centre, dRadius, dRadius);
    }
    painter.restore();
}

void paintManualTarget(QPainter& painter, int nWidth, int nHeight, const QImage& background,
                       const QImage& targetPicture, bool bTarget, const QPointF& target)
{
    if (!background.isNull())
        painter.drawImage(QRect(0, 0, nWidth, nHeight), background, background.rect());
    // The target picture is drawn unscaled around the rounded target, while the background is
    // stretched to the window.
    if (bTarget && !targetPicture.isNull()) {
        const QPoint topLeft(roundedPixel(target.x()) - kTargetPictureHalfPx,
                             roundedPixel(target.y()) - kTargetPictureHalfPx);
        painter.drawImage(topLeft, targetPicture,
                          QRect(0, 0, kTargetPictureSizePx, kTargetPictureSizePx));
    }
}

}  // namespace slate
