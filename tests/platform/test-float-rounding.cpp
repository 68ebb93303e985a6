#include <gtest/gtest.h>

#include "float-rounding-pair.h"

// Regression: GCC 12 at -O2 folded this pair of float round trips into a
// plain copy, and stored calibration points kept their double bits.
TEST(CompilerFloatRounding, PairRoundTripReallyRounds)
{
    const double in[2] = {0.1, 0.2};
    const RoundedPair out = roundPairToFloat(in);
    EXPECT_EQ(out.x, static_cast<double>(0.1f));
    EXPECT_EQ(out.y, static_cast<double>(0.2f));
}
