#pragma once
// The texts the calibration window shows, from the language file's group
// "CALIBRATION WINDOW" (entries 0 to 2). The language texts implement it;
// tests hand in their own.

#include <QString>

namespace slate {

class CalibTexts {
public:
    virtual ~CalibTexts() = default;
    // Entry k, empty outside 0 to 2.
    virtual QString calibText(int k) const = 0;
    virtual bool isRightToLeft() const = 0;
};

}  // namespace slate
