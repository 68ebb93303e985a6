#pragma once
// Sixteen stored dot pairs of an affine camera, which the sixteen-point
// model meets exactly, on a store set for that model.

#include "settings-config-store.h"

namespace slate::test {

inline void storeAffineSixteenPointPairs(ConfigStore& store, int nDevNum)
{
    store.setCheckCeiling(false);
    store.setCheckRear(false);
    store.setLensSelect(1);
    store.setCalibAction(3);
    store.setParallaxCorrection(false);
    for (int i = 0; i < kCalibPointCount; ++i) {
        const double x = 150.0 + 40.0 * (i % 4) + 3.0 * (i / 4);
        const double y = 80.0 + 50.0 * (i / 4) - 2.0 * (i % 4);
        store.setImagePoint(nDevNum, i, float(x), float(y));
        store.setPatternPoint(nDevNum, i, float(2.5 * x - 0.25 * y - 200.0), float(0.125 * x + 2.0 * y - 100.0));
    }
}

}  // namespace slate::test
