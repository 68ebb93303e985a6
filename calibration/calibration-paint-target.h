#pragma once
// What the worker's calibration handlers ask of the calibration window: which
// picture it shows and which manual target is current. The window implements
// it; tests use a recorder. The engine never sees a widget.

namespace slate {

// What the window shows (paint state).
inline constexpr int kPaintBlack = 0;
inline constexpr int kPaintWhite = 1;
inline constexpr int kPaintTarget = 2;
inline constexpr int kPaintPattern = 3;
// Repaint what is shown without changing the paint state.
inline constexpr int kPaintRepaint = 5;

class CalibPaintTarget {
public:
    virtual ~CalibPaintTarget() = default;

    // Called from the worker thread. Returns once the new picture has been
    // painted and flushed to the display (the camera must see it), or after
    // a bounded wait; false when the wait gave up.
    virtual bool setPaintState(int nCode) = 0;

    // Manual target index; safe from either thread.
    virtual int pointIndex() const = 0;
    virtual void setPointIndex(int nIndex) = 0;
    virtual void nextPoint() = 0;

    // The manual capture sees the pen's spot, or lost it (worker thread;
    // returns at once). A window that shows no mark ignores it.
    virtual void setSpotSeen(bool bSeen) { (void)bSeen; }
};

}  // namespace slate
