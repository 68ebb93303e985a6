#pragma once
// Smooths one output point over its last ten distinct positions with the
// Bernstein weights of a degree-9 curve (a B-spline over a clamped knot
// vector), evaluated in single precision like the weights it reproduces.

#include <array>

#include <QPoint>

namespace slate {

class PointSmoother {
public:
    static constexpr int kHistory = 10;
    static constexpr int kKnots = 28;

    PointSmoother();
    void reset() { m_bInitialised = false; }
    void push(int x, int y);
    QPoint evaluate(double t);
    QPoint lastOutput() const { return m_lastOutput; }
    bool isInitialised() const { return m_bInitialised; }
    const std::array<QPoint, kHistory>& history() const { return m_history; }

    // The ten weights at t, P0 first.
    static std::array<float, kHistory> weights(double t);

private:
    bool m_bInitialised = false;
    std::array<QPoint, kHistory> m_history{};
    QPoint m_lastInput;
    QPoint m_lastOutput;
};

}  // namespace slate
