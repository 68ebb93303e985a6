#pragma once
// The calibration point pairs: where the targets sit on the screen, in which
// order the captured camera points are kept, their per-point tuning, and the
// form in which the camera module stores them.

#include <array>

#include <QPointF>

#include "calibration-context.h"
#include "calibration-layout.h"  // gridPoint: the window shows its targets by the same rule
#include "settings-config-store.h"
#include "settings-edition.h"

namespace slate {

// Calibration preparation kinds.
inline constexpr int kPrepareAfterManual = 4;
inline constexpr int kPrepareAfterAuto = 8;
inline constexpr int kPrepareOnConnect = 9;

// Lays out every camera's USPattern for the preparation kind.
void buildPatternPoints(CalibrationContext& ctx, int kind);
// Orders the 16 image points row-major in camera coordinates.
void sortImagePoints(ConfigStore& config, int nDevNum);
// Adds the per-point tuning offsets; only with LensSelect 2.
void applyTuning(ConfigStore& config, int nDevNum, bool bAuto);
// Between the working form and the camera module's form of the image points.
void convertPoints(ConfigStore& config, int nDevNum, bool bToModule);

struct TuningTable {
    std::array<double, kCalibPointCount> tx;
    std::array<double, kCalibPointCount> ty;
};
// The offsets applyTuning adds, by edition and capture kind.
const TuningTable& tuningTable(Edition eEdition, bool bAuto);

// Index of grid point (row, column) in the stored arrays.
int patternIndex(int nRow, int nColumn, int nGrid, bool bColumnMajor);

}  // namespace slate
