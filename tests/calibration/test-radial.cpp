#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "calib-ground-truth.h"
#include "calibration-damped-iteration.h"
#include "calibration-radial.h"

using namespace slate;
using namespace slate::test;
using R = RadialCalib;

namespace {

TEST(RadialStart, MountingRowsAndNeutralDefaults)
{
    const R::Parameters desk = R::startingParameters(0, 0);
    EXPECT_DOUBLE_EQ(desk[R::H0], 4.915138);
    EXPECT_DOUBLE_EQ(desk[R::H5], -22.68721);
    EXPECT_DOUBLE_EQ(desk[R::CY], 255.9804);
    EXPECT_DOUBLE_EQ(desk[R::K3], -2.663172e-16);
    const R::Parameters rear = R::startingParameters(0, 1);
    EXPECT_DOUBLE_EQ(rear[R::H2], -819.8368);
    EXPECT_DOUBLE_EQ(rear[R::K1], 5.392461e-8);
    const R::Parameters ceiling = R::startingParameters(1, 0);
    EXPECT_DOUBLE_EQ(ceiling[R::H6], -0.0002488769);
    EXPECT_DOUBLE_EQ(ceiling[R::K2], -8.19056e-12);
    const R::Parameters both = R::startingParameters(1, 1);
    EXPECT_DOUBLE_EQ(both[R::H7], 0.002489228);
    EXPECT_DOUBLE_EQ(both[R::CX], 336.9294);

    // A flag other than 0 or 1 gives this neutral set, even when the other flag is valid: an
    // identity homography, the centre at (320, 240) and no distortion.
    const R::Parameters neutral = {1, 0, 0, 0, 1, 0, 0, 0, 320, 240, 0, 0, 0};
    EXPECT_EQ(R::startingParameters(2, 0), neutral);
    EXPECT_EQ(R::startingParameters(0, 2), neutral);
    EXPECT_EQ(R::startingParameters(255, 1), neutral);
}

// The damping rules, driven by a scripted cost per step.
struct Script {
    explicit Script(std::vector<double> c) : costs(std::move(c)) {}
    std::vector<double> costs;  // returned in turn; the last one repeats
    std::vector<double> lambdas;
    int nKept = 0;
    int nUndone = 0;
    double tryStep(double dLambda)
    {
        lambdas.push_back(dLambda);
        // Clamping the index makes the last cost repeat for as long as the loop keeps trying. The
        // script needs at least one cost, because size() - 1 would wrap around on an empty vector.
        const size_t i = std::min(lambdas.size() - 1, costs.size() - 1);
        return costs[i];
    }
    void keepStep() { ++nKept; }
    void undoStep() { ++nUndone; }
};

TEST(DampedPasses, KeptStepsLowerAndUndoneStepsRaiseTheDamping)
{
    // 120 and 110 are worse than 100 (undone), 95 is kept at 0.1, 90 then at
    // 0.01, and 90 again is no gain: the damping climbs to its limit.
    Script script({120.0, 110.0, 95.0, 90.0, 90.0});
    // An undone step multiplies the damping by ten and a kept one divides it by ten: 110 takes
    // 0.01 to 0.1, 95 brings it back to 0.01 and 90 to 0.001. From there each repeated 90 is
    // undone until the limit is passed. That last, fruitless pass is not counted, so nPasses
    // equals the two kept steps.
    double dLambda = kDampingStart;
    double dCost = 100.0;
    const auto result = runDampedPasses(dLambda, dCost, script);
    ASSERT_GE(script.lambdas.size(), 5u);
    EXPECT_DOUBLE_EQ(script.lambdas[1], 0.01);
    EXPECT_DOUBLE_EQ(script.lambdas[2], 0.1);
    EXPECT_DOUBLE_EQ(script.lambdas[3], 0.01);
    EXPECT_DOUBLE_EQ(script.lambdas[4], 0.001);
    EXPECT_EQ(script.nKept, 2);
    EXPECT_EQ(script.nUndone, int(script.lambdas.size()) - 2);
    EXPECT_EQ(result.nPasses, 2);
    EXPECT_TRUE(result.bConverged);
    EXPECT_EQ(dCost, 90.0);
    EXPECT_GT(dLambda, kDampingLimit);
}

TEST(DampedPasses, EqualAndNotANumberCostsAreUndone)
{
    // A step has to be strictly better to be kept. Comparisons with NaN are false, so a broken
    // cost is undone like an equal one, and the following 99 is then taken.
    for (const double dBad : {100.0, double(NAN)}) {
        Script script({dBad, 99.0, 99.0});
        double dLambda = kDampingStart;
        double dCost = 100.0;
        runDampedPasses(dLambda, dCost, script);
        ASSERT_GE(script.lambdas.size(), 2u);
        EXPECT_DOUBLE_EQ(script.lambdas[1], 0.01);
        EXPECT_GE(script.nUndone, 1);
        EXPECT_EQ(dCost, 99.0);
    }
}

TEST(DampedPasses, DampingStaysAboveItsFloor)
{
    double dNext = 100.0;
    struct Halving {
        double& dNext;
        // Each trial is 1 % cheaper than the last, starting at 99 against a cost of 200, so no
        // step is undone. The damping falls to its floor, and the pass limit ends the run without
        // convergence.
        double tryStep(double) { return dNext *= 0.99; }
        void keepStep() {}
        void undoStep() {}
    } model{dNext};
    double dLambda = kDampingStart;
    double dCost = 200.0;
    const auto result = runDampedPasses(dLambda, dCost, model);
    EXPECT_EQ(result.nPasses, kLastPass + 1);
    EXPECT_FALSE(result.bConverged);
    EXPECT_EQ(dLambda, kDampingFloor);
}

TEST(DampedPasses, NegligibleGainEndsTheFit)
{
    // The relative gain is half of kNegligibleGain. The step still counts as a pass, but the fit
    // ends there as converged instead of trying further.
    Script script({100.0 * (1.0 - kNegligibleGain / 2)});
    double dLambda = kDampingStart;
    double dCost = 100.0;
    const auto result = runDampedPasses(dLambda, dCost, script);
    EXPECT_EQ(result.nPasses, 1);
    EXPECT_TRUE(result.bConverged);
}

// Sixteen targets row-major on a 1920 x 1080 screen with the scaled margin.
std::vector<cv::Point2d> sixteenPatternPoints()
{
    std::vector<cv::Point2d> out;
    const double m = 100.0;
    // The spans are 1919 - 200 = 1719 and 1079 - 200 = 879, so column 1 is at 100 + 1720 / 3 =
    // 673.33 and the last target at (1819.33, 979.33).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.push_back({m + (c * (1919 - 2 * m) + 1) / 3, m + (r * (1079 - 2 * m) + 1) / 3});
    return out;
}

struct MountingRow {
    const char* name;
    int nCeiling;
    int nRear;
};

class RadialGroundTruth : public ::testing::TestWithParam<MountingRow> {};

TEST_P(RadialGroundTruth, ConvergesOntoTheKnownModel)
{
    const R::Parameters truth = nearStartInstallation(GetParam().nCeiling, GetParam().nRear);
    R truthModel;
    truthModel.setParameters(truth);
    const std::vector<cv::Point2d> pattern = sixteenPatternPoints();
    R model;
    // Each target is sent backwards through the true model to find the dot a camera would see.
    // Rounding to float leaves a small residue, so the cost is held under a bound and not compared
    // with zero.
    for (int i = 0; i < 16; ++i) {
        const cv::Point2d p = invertRadial(truth, pattern[i].x, pattern[i].y);
        model.setImagePoint(i, static_cast<float>(p.x), static_cast<float>(p.y));
        model.setPatternPoint(i, static_cast<float>(pattern[i].x),
                              static_cast<float>(pattern[i].y));
    }
    const int nPasses = model.runFit(GetParam().nCeiling, GetParam().nRear);
    EXPECT_EQ(nPasses, model.passCount());
    // A count of kLastPass + 1 would mean that the pass limit stopped the fit, not convergence.
    EXPECT_LT(nPasses, kLastPass + 1);
    EXPECT_TRUE(model.converged());
    EXPECT_LT(model.cost(), 1e-4);
    for (int i = 0; i < 16; ++i) {
        // The corrected coordinates are doubles that hold float values: casting to float and back
        // must lose nothing.
        const float fu = static_cast<float>(model.correctedX(i));
        const float fv = static_cast<float>(model.correctedY(i));
        EXPECT_EQ(model.correctedX(i), static_cast<double>(fu)) << "corrected u of point " << i;
        EXPECT_EQ(model.correctedY(i), static_cast<double>(fv)) << "corrected v of point " << i;
    }

    // The sixteen points alone could hide an error between them or in the 100 px margin outside
    // them, so both mappings are compared over the full screen.
    const ErrorStats stats = compareOverGrid(
        [&](double x, double y, double& X, double& Y) { truthModel.apply(x, y, X, Y); },
        [&](double x, double y, double& X, double& Y) { model.apply(x, y, X, Y); },
        cv::Rect2d(0, 0, 1920, 1080));
    std::cout << "[ sixteen-point " << GetParam().name << " ] " << nPasses << " passes, "
              << stats.nPoints << " grid points, mean " << stats.dMean << " max " << stats.dMax
              << " px\n";
    // Guards the maximum below: an error taken over few points would say little.
    EXPECT_GT(stats.nPoints, 10000);
    EXPECT_LT(stats.dMax, 0.01);
}

// The names become part of the test names, where GoogleTest accepts no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Mountings, RadialGroundTruth,
                         ::testing::Values(MountingRow{"Desk", 0, 0}, MountingRow{"Rear", 0, 1},
                                           MountingRow{"Ceiling", 1, 0},
                                           MountingRow{"CeilingRear", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reported as fitted only when the model reaches its own points: a run-away
// fit is a failed calibration, not one to store.
TEST(RadialFit, ReportsWhetherTheModelReachesItsPoints)
{
    const std::vector<cv::Point2d> pattern = sixteenPatternPoints();
    R model;
    for (int i = 0; i < 16; ++i) {
        model.setImagePoint(i, pattern[i].x / 4, pattern[i].y / 4);
        model.setPatternPoint(i, pattern[i].x, pattern[i].y);
    }
    EXPECT_TRUE(model.fitAndReport(0, 0));
    EXPECT_GT(model.passCount(), 0);

    // Dots that no camera could have seen in this order: targets swapped
    // across the screen.
    R scrambled;
    // As 7 and 16 share no factor, i * 7 % 16 uses each target once: dot 1 gets target 7 and dot 2
    // gets target 14. The points stay valid one by one, but no smooth mapping joins them.
    for (int i = 0; i < 16; ++i) {
        scrambled.setImagePoint(i, pattern[i].x / 4, pattern[i].y / 4);
        scrambled.setPatternPoint(i, pattern[(i * 7) % 16].x, pattern[(i * 7) % 16].y);
    }
    EXPECT_FALSE(scrambled.fitAndReport(0, 0));
    EXPECT_GT(scrambled.rmsAtPoints(), 5.0);
}

TEST(RadialFit, DegenerateInputEndsWithoutCrashing)
{
    struct Row {
        const char* name;
        double (*x)(int);
        double (*y)(int);
    };
    // Lambdas without captures convert to the plain function pointers in Row. NotANumber spoils a
    // single coordinate, x of point 3, and the values in Huge overflow to infinity once squared.
    const Row rows[] = {
        {"AllZero", [](int) { return 0.0; }, [](int) { return 0.0; }},
        {"OnePoint", [](int) { return 320.0; }, [](int) { return 240.0; }},
        {"AtTheCentre", [](int) { return 334.7408; }, [](int) { return 255.9804; }},
        {"Collinear", [](int i) { return 200.0 + 10 * i; }, [](int i) { return 100.0 + 5 * i; }},
        {"NotANumber", [](int i) { return i == 3 ? NAN : 100.0 + 20 * i; },
         [](int i) { return 50.0 + 7 * i; }},
        {"Huge", [](int i) { return 1e300 * (i + 1); }, [](int) { return 1e300; }},
    };
    const std::vector<cv::Point2d> pattern = sixteenPatternPoints();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        R model;
        for (int i = 0; i < 16; ++i) {
            model.setImagePoint(i, row.x(i), row.y(i));
            model.setPatternPoint(i, pattern[i].x, pattern[i].y);
        }
        const int nPasses = model.runFit(0, 0);
        // Zero passes is a valid outcome here, since a fit may find no step worth keeping.
        EXPECT_GE(nPasses, 0);
        EXPECT_LE(nPasses, kLastPass + 1);
        double X = 0.0;
        double Y = 0.0;
        // X and Y are left unchecked: after a failed fit the mapping has to return, whatever it
        // yields.
        model.apply(320, 240, X, Y);
        EXPECT_FALSE(model.fitAndReport(0, 0));
    }
}

}  // namespace
