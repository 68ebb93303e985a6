#pragma once
// The sixteen-point model: a radial distortion about a fitted centre, then an
// eight-parameter homography; all thirteen parameters are fitted together by
// damped Gauss-Newton from a starting set chosen by the projector's mounting.

#include <array>
#include <cstdint>

namespace slate {

class RadialCalib {
public:
    static constexpr int kPointCount = 16;
    static constexpr int kParamCount = 13;
    // h0 ... h7, cx, cy, k1, k2, k3.
    using Parameters = std::array<double, kParamCount>;
    enum Param { H0, H1, H2, H3, H4, H5, H6, H7, CX, CY, K1, K2, K3 };

    // The mounting's built-in start; flag values other than 0 and 1 give the
    // neutral set (identity homography, centre (320, 240), no distortion).
    static Parameters startingParameters(std::uint8_t nCeiling, std::uint8_t nRear);

    void setImagePoint(int i, double x, double y) { m_imagePoints[i] = {x, y}; }
    void setPatternPoint(int i, double X, double Y) { m_patternPoints[i] = {X, Y}; }

    // From the mounting's start; returns the number of completed passes.
    int runFit(std::uint8_t nCeiling, std::uint8_t nRear);
    // Fits from the mounting's start and from the points' own homography,
    // keeps the closer, and logs the pass counts. False when the kept one
    // still misses its points by more than 5 px rms, so the calibration
    // counts as failed.
    bool fitAndReport(std::uint8_t nCeiling, std::uint8_t nRear);

    // Full double precision, unlike the projection inside the fit.
    void apply(double x, double y, double& X, double& Y) const;

    const Parameters& parameters() const { return m_params; }
    // Replaces the model, e.g. to generate points from a known one.
    void setParameters(const Parameters& params) { m_params = params; }
    double lambda() const { return m_dLambda; }
    // Cost of the last projection: sum of squared pattern-minus-model
    // distances, screen pixels squared.
    double cost() const { return m_dCost; }
    // The same as a root mean square distance over the points, screen pixels.
    double rmsAtPoints() const;
    // Point i after the distortion step of the last projection (single
    // precision values).
    double correctedX(int i) const { return m_correctedPoints[i].a; }
    double correctedY(int i) const { return m_correctedPoints[i].b; }
    // Passes of the last fit.
    int passCount() const { return m_nPasses; }
    // Whether the last fit ended at a minimum rather than by the pass count.
    bool converged() const { return m_bConverged; }

    // The iteration's side of the damped passes (see runDampedPasses).
    double tryStep(double dLambda);
    void keepStep();
    void undoStep() {}

private:
    struct Pair {
        double a = 0.0;
        double b = 0.0;
    };

    // The model itself: distortion about (cx, cy), then the homography.
    static void distort(const Parameters& p, double x, double y, double& u, double& v);
    static void applyHomography(const Parameters& p, double u, double v, double& X, double& Y);
    using Pairs = std::array<Pair, kPointCount>;
    double project(const Parameters& p, Pairs& corrected, Pairs& projected) const;
    double project() { return project(m_params, m_correctedPoints, m_projectedPoints); }
    // The same fit from another start.
    int runFitFrom(const Parameters& start);
    // The points' own homography, no distortion, about the mounting's
    // centre: a start near any installation, for a fit that ran away.
    Parameters startFromPoints(std::uint8_t nCeiling, std::uint8_t nRear) const;
    void buildNormalEquations();
    // Solves the damped normal equations into m_delta; false when the
    // system has no usable solution.
    bool solveDamped(double dLambda);

    Pairs m_imagePoints{};
    Pairs m_patternPoints{};
    Pairs m_correctedPoints{};
    Pairs m_projectedPoints{};
    double m_dLambda = 0.0;
    Parameters m_params = startingParameters(0xFF, 0xFF);
    double m_normal[kParamCount][kParamCount]{};
    double m_gradient[kParamCount]{};
    // The pending step: parameters and their projection.
    Parameters m_candidate{};
    Pairs m_candidateCorrected{};
    Pairs m_candidateProjected{};
    double m_delta[kParamCount]{};
    double m_dCost = 0.0;
    int m_nPasses = 0;
    bool m_bConverged = false;
};

}  // namespace slate
