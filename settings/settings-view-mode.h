#pragma once
// The camera views the engineer mode offers for the alignment view. The
// numbers are stable: the link's mode codes and the controller's view switch
// are chosen by them.

namespace slate {

enum ALIGNMENT_VIEW_MODE {
    VIEW_AV = 0,               // grey image, alignment gain
    VIEW_ACAL = 1,             // grey image, auto-calibration gain
    VIEW_PEN_MCAL = 2,         // grey image, pen / manual-calibration mode
    VIEW_FINGER = 3,           // grey image, finger gain
    VIEW_PEN_ANALYSIS = 4,     // spot runs of pen mode
    VIEW_FINGER_ANALYSIS = 5,  // spot runs of finger mode
};

inline constexpr int kViewModeCount = 6;

}  // namespace slate
