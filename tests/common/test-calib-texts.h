#pragma once
// The calibration window's two texts, fixed, left to right.

#include "calibration-texts.h"

namespace slate::test {

class StubCalibTexts final : public CalibTexts {
public:
    QString calibText(int k) const override { return k == 0 ? "Touch the target" : "Esc ends"; }
    bool isRightToLeft() const override { return false; }
};

}  // namespace slate::test
