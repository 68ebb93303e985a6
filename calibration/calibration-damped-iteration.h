#pragma once
// The pass and damping rules of the sixteen-point fit, apart from the model
// they drive, so the rules can be checked with a scripted cost sequence.
//
//   pass:   E_prev = E; E' = tryStep(lambda)
//           E' < E_prev      -> kept: E = E', lambda /= 10 (not below the floor)
//           otherwise        -> undone: lambda *= 10 and tried again from the
//                               same parameters; lambda > limit ends the fit
//   The damping is relative to the normal matrix's diagonal (Marquardt), so
//   parameters of very different scales are damped alike. A cost that is not
//   a number is a rejection. A kept pass that gains almost nothing ends the
//   fit; at most 4097 passes run; retries do not count as passes.

#include <algorithm>

namespace slate {

inline constexpr double kDampingStart = 0.001;
inline constexpr double kDampingFloor = 1.0e-9;
inline constexpr double kDampingLimit = 1.0e7;
inline constexpr double kDampingFactor = 10.0;
// A kept pass gaining less than this part of the cost has reached the minimum
// as closely as the single-precision corrected points allow.
inline constexpr double kNegligibleGain = 1.0e-9;
inline constexpr int kLastPass = 4096;

struct DampedRunResult {
    int nPasses = 0;
    // Ended at a minimum (by the damping limit or a negligible gain) rather
    // than by the pass count.
    bool bConverged = false;
};

// The model offers tryStep(dLambda): a step from its current parameters,
// returning the cost there while the step stays pending; keepStep() makes it
// current, undoStep() drops it.
template <class Model>
DampedRunResult runDampedPasses(double& dLambda, double& dCost, Model& model)
{
    DampedRunResult result;
    while (result.nPasses <= kLastPass) {
        const double dPrevCost = dCost;
        for (;;) {
            const double dTried = model.tryStep(dLambda);
            if (dTried < dPrevCost) {
                model.keepStep();
                dCost = dTried;
                dLambda = std::max(dLambda / kDampingFactor, kDampingFloor);
                break;
            }
            model.undoStep();
            dLambda *= kDampingFactor;
            if (dLambda > kDampingLimit) {
                result.bConverged = true;
                return result;
            }
        }
        ++result.nPasses;
        if (dPrevCost - dCost <= kNegligibleGain * dPrevCost) {
            result.bConverged = true;
            return result;
        }
    }
    return result;
}

}  // namespace slate
