#pragma once
struct RoundedPair {
    double x, y;
};
// In its own translation unit, so the optimiser sees only the pair.
RoundedPair roundPairToFloat(const double* p);
