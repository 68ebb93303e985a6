#pragma once
// Where the calibration targets sit on a W x H area and how the calibration
// pictures are drawn: shared by the calibration window, the pictures drawn
// at build time for projector-key procedures, and the tests. Qt Gui only.

#include <array>

#include <QImage>
#include <QPointF>
#include <QRect>

class QPainter;

namespace slate {

inline constexpr int kTargetSlots = 16;
// Target layouts: the manual one is visited column by column, the automatic
// pattern row by row.
inline constexpr int kLayoutManual = 0;
inline constexpr int kLayoutAutomatic = 1;
// The nine-point grid keeps this margin on every screen.
inline constexpr double kNineGridMarginPx = 100.0;
// Size of the pictures drawn for projector-key procedures.
inline constexpr int kKeyPictureWidthPx = 1280;
inline constexpr int kKeyPictureHeightPx = 800;
// The target picture is drawn with its top-left this far from the target.
inline constexpr int kTargetPictureHalfPx = 56;
inline constexpr int kTargetPictureSizePx = 113;

// Where target (row, column) of an n x n grid sits on a W x H area with the
// given margin.
QPointF gridPoint(int nRow, int nColumn, int nGrid, int nWidth, int nHeight, double dMargin);

// 3 for the manual layout with LensSelect 0, else 4.
int targetGridSize(int nLensSelect, int nVariant);

// The targets of a W x H window in the order they are used (entries past
// n x n stay 0).
std::array<QPointF, kTargetSlots> windowTargets(int nWidth, int nHeight, int nVariant,
                                                int nLensSelect);

// Nearest integer, halves up, as the pictures place marks.
int roundedPixel(double d);

// The automatic pattern: white, ten large dots forming a U open toward the
// bottom (toward the top with a ceiling mount), six small ones inside, each
// centred on its target (pixel coordinates, as the pointer's).
void paintAutoPattern(QPainter& painter, int nWidth, int nHeight,
                      const std::array<QPointF, kTargetSlots>& targets, bool bCeiling);
// Whether dot k of the pattern is a large one.
bool isLargeDot(int k, bool bCeiling);

// A manual target screen without its text: the background scaled onto the
// area, then the target picture centred on target (when bTarget).
void paintManualTarget(QPainter& painter, int nWidth, int nHeight, const QImage& background,
                       const QImage& targetPicture, bool bTarget, const QPointF& target);

}  // namespace slate
