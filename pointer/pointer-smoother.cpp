#include "pointer-smoother.h"

#include <cmath>

namespace slate {

namespace {

constexpr int kOrder = 10;

// Ten knots at 0 and eighteen at 1: a clamped vector whose first ten basis
// functions are the degree-9 Bernstein polynomials.
constexpr std::array<float, PointSmoother::kKnots> makeKnots()
{
    std::array<float, PointSmoother::kKnots> knots{};
    for (int i = 0; i < PointSmoother::kKnots; ++i)
        knots[i] = i < kOrder ? 0.0f : 1.0f;
    return knots;
}

constexpr std::array<float, PointSmoother::kKnots> kKnotVector = makeKnots();

}  // namespace

PointSmoother::PointSmoother() = default;

void PointSmoother::push(int x, int y)
{
    const QPoint point(x, y);
    if (!m_bInitialised) {
        m_history.fill(point);
        m_lastInput = point;
        m_bInitialised = true;
        return;
    }
    // A repeated position would pull the curve towards a pen that stands
    // still only because the tracker saw the same pixel again.
    if (point == m_lastInput)
        return;
    for (int i = 0; i + 1 < kHistory; ++i)
        m_history[i] = m_history[i + 1];
    m_history[kHistory - 1] = point;
    m_lastInput = point;
}

std::array<float, PointSmoother::kHistory> PointSmoother::weights(double t)
{
    // Cox-de Boor, in place: after the pass for order k, basis[i] is N(i, k).
    const float u = static_cast<float>(t);
    constexpr int kSpans = kKnots - 1;
    std::array<float, kSpans> basis{};
    for (int i = 0; i < kSpans; ++i)
        basis[i] = (kKnotVector[i] <= u && u < kKnotVector[i + 1]) ? 1.0f : 0.0f;
    for (int k = 2; k <= kOrder; ++k) {
        for (int i = 0; i + k < kKnots; ++i) {
            const float fLeftSpan = kKnotVector[i + k - 1] - kKnotVector[i];
            const float fRightSpan = kKnotVector[i + k] - kKnotVector[i + 1];
            const float fLeft = fLeftSpan != 0.0f ? (u - kKnotVector[i]) / fLeftSpan * basis[i] : 0.0f;
            const float fRight =
                fRightSpan != 0.0f ? (kKnotVector[i + k] - u) / fRightSpan * basis[i + 1] : 0.0f;
            basis[i] = fLeft + fRight;
        }
    }
    std::array<float, kHistory> w{};
    for (int i = 0; i < kHistory; ++i)
        w[i] = basis[i];
    return w;
}

QPoint PointSmoother::evaluate(double t)
{
    const std::array<float, kHistory> w = weights(t);
    double dX = 0.0;
    double dY = 0.0;
    for (int i = 0; i < kHistory; ++i) {
        dX += static_cast<double>(w[i]) * m_history[i].x();
        dY += static_cast<double>(w[i]) * m_history[i].y();
    }
    m_lastOutput = QPoint(static_cast<int>(std::trunc(dX)), static_cast<int>(std::trunc(dY)));
    return m_lastOutput;
}

}  // namespace slate
