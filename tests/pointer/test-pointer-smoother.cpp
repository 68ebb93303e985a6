// The smoother: Bernstein weights from the knot recursion, a history that
// only moves on new positions, and outputs truncated toward zero.

#include <gtest/gtest.h>

#include <cmath>

#include "pointer-smoother.h"

using namespace slate;

namespace {

double bernstein(int i, double t)
{
    double dBinomial = 1.0;
    for (int k = 1; k <= i; ++k)
        dBinomial = dBinomial * (9 - i + k) / k;
    return dBinomial * std::pow(t, i) * std::pow(1.0 - t, 9 - i);
}

TEST(PointSmoother, WeightsAreTheDegreeNineBernsteinPolynomials)
{
    for (const double t : {0.1, 0.5, 0.8, 0.95}) {
        const auto w = PointSmoother::weights(t);
        for (int i = 0; i < PointSmoother::kHistory; ++i)
            EXPECT_NEAR(w[i], bernstein(i, t), 2e-7) << "t " << t << " w" << i;
    }
    // The figures the output rule is known by, at t = 0.8.
    const double expected[] = {0.0000005, 0.000018, 0.000295, 0.00275, 0.0165,
                               0.0661,    0.176,    0.302,    0.302,   0.134};
    const auto w = PointSmoother::weights(0.8);
    for (int i = 0; i < PointSmoother::kHistory; ++i)
        EXPECT_NEAR(w[i], expected[i], expected[i] * 0.005 + 5e-7) << "w" << i;
}

TEST(PointSmoother, FirstPushFillsTheHistoryAndARepeatDoesNotAdvanceIt)
{
    PointSmoother s;
    s.push(100, 200);
    for (const QPoint& p : s.history())
        EXPECT_EQ(p, QPoint(100, 200));

    s.push(110, 200);
    s.push(110, 200);  // the tracker saw the same pixel again
    s.push(110, 200);
    EXPECT_EQ(s.history()[8], QPoint(100, 200));
    EXPECT_EQ(s.history()[9], QPoint(110, 200));

    s.push(120, 200);
    EXPECT_EQ(s.history()[7], QPoint(100, 200));
    EXPECT_EQ(s.history()[8], QPoint(110, 200));
    EXPECT_EQ(s.history()[9], QPoint(120, 200));
}

TEST(PointSmoother, OutputIsTheWeightedSumTruncatedTowardZero)
{
    PointSmoother s;
    s.push(0, 0);
    s.push(1000, -1000);
    // Only P9 moved: 1000 * w9, and -1000 * w9 truncated toward zero.
    const double dW9 = PointSmoother::weights(0.8)[9];
    const QPoint out = s.evaluate(0.8);
    EXPECT_EQ(out, QPoint(static_cast<int>(1000 * dW9), -static_cast<int>(1000 * dW9)));
    EXPECT_EQ(out, QPoint(134, -134));
    EXPECT_EQ(s.lastOutput(), out);

    // A fresh start after reset forgets the old path.
    s.reset();
    s.push(500, 300);
    // The single-precision weights sum to a hair above 1: a still point
    // keeps its pixel.
    EXPECT_EQ(s.evaluate(0.8), QPoint(500, 300));
}

}  // namespace
