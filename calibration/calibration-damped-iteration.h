#pragma once
// The pass and damping rules of the sixteen-point fit, apart from the model
// they drive, so the rules can be checked with a scripted cost sequence.
//
//   pass:   E_prev = E; E = step(lambda)
//           E < E_prev            -> accepted: lambda = 0.001
//           otherwise, retry:     lambda *= 10; E = step(lambda)
//                                 lambda > 1e7  -> the fit ends here
//                                 E < E_prev    -> accepted: lambda /= 10
//   A rejected step is not undone; the retry steps on from where it went.
//   A cost that is not a number leaves lambda where the retry put it.
//   Before each pass: E <= 16 with lambda >= 1e7 ends the fit; at most
//   4097 passes run; retries do not count as passes.

namespace slate {

inline constexpr double kDampingStart = 0.001;
inline constexpr double kDampingLimit = 1.0e7;
inline constexpr double kDampingFactor = 10.0;
// Squared screen pixels summed over the sixteen points.
inline constexpr double kGoodCostPx2 = 16.0;
inline constexpr int kLastPass = 4096;

struct DampedRunResult {
    int nPasses = 0;
    // Ended by the damping limit inside a retry (rather than by the pass
    // count or the cost test).
    bool bDampingLimit = false;
};

// step(dLambda) takes one damped step from the current parameters and returns
// the cost after it.
template <class Step>
DampedRunResult runDampedPasses(double& dLambda, double& dCost, Step&& step)
{
    DampedRunResult result;
    while (result.nPasses <= kLastPass) {
        if (dCost <= kGoodCostPx2 && dLambda >= kDampingLimit)
            break;
        const double dPrevCost = dCost;
        dCost = step(dLambda);
        bool bRaised = false;
        if (!(dCost < dPrevCost)) {
            bRaised = true;
            do {
                dLambda *= kDampingFactor;
                dCost = step(dLambda);
                if (dLambda > kDampingLimit) {
                    result.bDampingLimit = true;
                    return result;
                }
            } while (dCost >= dPrevCost);
        }
        if (dCost < dPrevCost)
            dLambda = bRaised ? dLambda / kDampingFactor : kDampingStart;
        ++result.nPasses;
    }
    return result;
}

}  // namespace slate
