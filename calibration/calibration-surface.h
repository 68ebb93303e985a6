#pragma once
// The calibration window as its owner, the tracking controller, drives it
// from the GUI thread, on top of what the worker's handlers ask of it. The
// controller sees no widget: the window's own target provides an adapter.

#include "calibration-paint-target.h"

class QObject;

namespace slate {

class CalibrationSurface : public CalibPaintTarget {
public:
    // Carries the signal calDlgWorkingDone(int).
    virtual QObject* object() = 0;
    virtual void prepare(int nDevNum, int ePaint, bool bKeyStarted) = 0;
    virtual void buildGrid(int nVariant) = 0;
    // Shows the window and returns once its picture is on the display; the
    // window is then activated and raised.
    virtual void showAndWait() = 0;
    virtual void hideWindow() = 0;
};

}  // namespace slate
