/*
 * Rounds p[0] and p[1] to float precision and widens them back.
 */
#include "float-rounding-pair.h"

RoundedPair roundPairToFloat(const double* p)
{
    return RoundedPair{static_cast<double>(static_cast<float>(p[0])),
                       static_cast<double>(static_cast<float>(p[1]))};
}
