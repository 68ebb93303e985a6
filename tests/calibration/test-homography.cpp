#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "calib-ground-truth.h"
#include "calibration-homography.h"

using namespace slate;
using namespace slate::test;

namespace {

struct LensRow {
    const char* name;
    double x, y;
    double xc, yc;
};

class LensCorrection : public ::testing::TestWithParam<LensRow> {};

TEST_P(LensCorrection, MatchesTheFixedLensModel)
{
    HomographyCalib model;
    model.setLensCoefficients();
    double xc = 0.0;
    double yc = 0.0;
    model.correctLens(GetParam().x, GetParam().y, xc, yc);
    EXPECT_NEAR(xc, GetParam().xc, 1e-9);
    EXPECT_NEAR(yc, GetParam().yc, 1e-9);
}

// Worked by hand from the coefficients: both radial terms multiply r^2. The
// point is taken half a pixel lower, where stored calibrations put it.
INSTANTIATE_TEST_SUITE_P(
    Rows, LensCorrection,
    ::testing::Values(LensRow{"Centre", 320.5, 240.5, 320, 240},
                      LensRow{"RightOfCentre", 560.5, 240.5, 573.86432, 238.95024},
                      LensRow{"TopLeftDiagonal", 80.5, 0.5, 50.93264, -31.31904}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LensCorrection, WithoutCoefficientsOnlyTakesOffHalfAPixel)
{
    HomographyCalib model;
    double xc = 0.0;
    double yc = 0.0;
    model.correctLens(100.7, 50.2, xc, yc);
    EXPECT_DOUBLE_EQ(xc, 100.2);
    EXPECT_DOUBLE_EQ(yc, 49.7);
}

// Cutting points to whole pixels put up to a camera pixel of noise on every
// mapped pen point.
TEST(LensCorrection, FractionsOfAPixelAreKept)
{
    HomographyCalib model;
    model.setLensCoefficients();
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    model.correctLens(400.1, 300.1, x0, y0);
    model.correctLens(400.9, 300.9, x1, y1);
    EXPECT_NEAR(x1 - x0, 0.8, 0.05);
    EXPECT_NEAR(y1 - y0, 0.8, 0.05);
}

// The 3 x 3 targets on a 1280 x 800 screen, capture order (by column).
std::vector<cv::Point2d> ninePatternPoints()
{
    std::vector<cv::Point2d> out;
    const double m = 100.0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out.push_back({m + (c * 1079.0 + 1) / 2, m + (r * 699.0 + 1) / 2});
    return out;
}

struct Mounting {
    const char* name;
    // Screen corner that the camera quad's corners 0..3 show.
    std::array<int, 4> corner;
};

const Mounting kMountings[] = {
    {"Desk", {0, 1, 2, 3}},
    {"Rear", {1, 0, 3, 2}},
    {"Ceiling", {2, 3, 0, 1}},
    {"CeilingRear", {3, 2, 1, 0}},
};

Homography trueHomography(const Mounting& mounting)
{
    const std::array<cv::Point2d, 4> quad = {
        cv::Point2d{130, 70}, {520, 85}, {540, 410}, {110, 395}};
    const std::array<cv::Point2d, 4> screen = {
        cv::Point2d{0, 0}, {1279, 0}, {1279, 799}, {0, 799}};
    std::array<cv::Point2d, 4> dst;
    for (int i = 0; i < 4; ++i)
        dst[i] = screen[mounting.corner[i]];
    return homographyFromCorners(quad, dst);
}

// The camera points of the nine targets through the inverse of the truth,
// plus capture noise when given, stored in the model as floats; returns the
// same floats for the peer. (Kept as Point2f: GCC 12's SLP pass can drop a
// double-float-double pair.)
std::vector<cv::Point2d> storeNinePairs(HomographyCalib& model, const Homography& inverse,
                                        const std::vector<cv::Point2d>& pattern,
                                        const double (*noise)[2] = nullptr)
{
    std::vector<cv::Point2d> image;
    for (int i = 0; i < 9; ++i) {
        double x = 0.0;
        double y = 0.0;
        applyHomography(inverse, pattern[i].x, pattern[i].y, x, y);
        if (noise) {
            x += noise[i][0];
            y += noise[i][1];
        }
        const cv::Point2f stored(static_cast<float>(x), static_cast<float>(y));
        model.setImagePoint(i, stored.x, stored.y);
        model.setPatternPoint(i, static_cast<float>(pattern[i].x),
                              static_cast<float>(pattern[i].y));
        image.emplace_back(stored.x, stored.y);
    }
    return image;
}

class NinePointGroundTruth : public ::testing::TestWithParam<Mounting> {};

// Exact point pairs from a known homography: the fit maps the whole camera
// area back onto the truth and agrees with an independent normalised DLT.
TEST_P(NinePointGroundTruth, RecoversTheKnownHomography)
{
    const Homography truth = trueHomography(GetParam());
    const Homography inverse = homographyFromMatx(cv::Matx33d(truth.data()).inv());
    HomographyCalib model;
    model.setLensCoefficients();
    const std::vector<cv::Point2d> pattern = ninePatternPoints();
    const std::vector<cv::Point2d> image = storeNinePairs(model, inverse, pattern);
    model.fit();

    EXPECT_EQ(model.pointCount(), 9);
    // The eigenvector as it comes: unit length, not scaled to h8 = 1.
    double dNorm = 0.0;
    for (double v : model.homography())
        dNorm += v * v;
    EXPECT_NEAR(dNorm, 1.0, 1e-12);

    const cv::Rect2d screen(0, 0, 1280, 800);
    const ErrorStats vsTruth = compareOverGrid(
        [&](double x, double y, double& X, double& Y) { applyHomography(truth, x, y, X, Y); },
        [&](double x, double y, double& X, double& Y) { model.apply(x, y, X, Y); }, screen);
    const Homography peer = referenceDlt(image, pattern);
    auto peerFn = [&](double x, double y, double& X, double& Y) {
        applyHomography(peer, x, y, X, Y);
    };
    const ErrorStats vsPeer = compareOverGrid(
        peerFn, [&](double x, double y, double& X, double& Y) { model.apply(x, y, X, Y); },
        screen);
    const ErrorStats peerVsTruth = compareOverGrid(
        [&](double x, double y, double& X, double& Y) { applyHomography(truth, x, y, X, Y); },
        peerFn, screen);
    std::cout << "[ nine-point " << GetParam().name << " ] " << vsTruth.nPoints
              << " grid points; fit vs truth mean " << vsTruth.dMean << " max " << vsTruth.dMax
              << " px; peer vs truth mean " << peerVsTruth.dMean << " max " << peerVsTruth.dMax
              << " px; fit vs peer max " << vsPeer.dMax << " px\n";
    // The points are floats and the normal matrix is not normalised (its
    // entries reach 1e12), so the fit resolves the residual less finely than
    // the peer; both stay far inside a hundredth of a pixel.
    EXPECT_GT(vsTruth.nPoints, 10000);
    EXPECT_LT(vsTruth.dMax, 0.01);
    EXPECT_LT(vsPeer.dMax, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Mountings, NinePointGroundTruth, ::testing::ValuesIn(kMountings),
                         [](const auto& info) { return std::string(info.param.name); });

// Capture noise of a third of a camera pixel: the fit stays as close to the
// truth as the peer fit does.
TEST(NinePointGroundTruth, NoisyPointsFitAsWellAsThePeer)
{
    const Homography truth = trueHomography(kMountings[0]);
    const Homography inverse = homographyFromMatx(cv::Matx33d(truth.data()).inv());
    const std::vector<cv::Point2d> pattern = ninePatternPoints();
    const double noise[9][2] = {{0.3, -0.2}, {-0.3, 0.1}, {0.1, 0.3},  {-0.2, -0.3}, {0.3, 0.3},
                                {0.0, -0.3}, {-0.1, 0.2}, {0.2, -0.1}, {-0.3, 0.0}};
    HomographyCalib model;
    const std::vector<cv::Point2d> image = storeNinePairs(model, inverse, pattern, noise);
    model.fit();
    const Homography peer = referenceDlt(image, pattern);
    const cv::Rect2d screen(0, 0, 1280, 800);
    auto truthFn = [&](double x, double y, double& X, double& Y) {
        applyHomography(truth, x, y, X, Y);
    };
    const ErrorStats ours = compareOverGrid(
        truthFn, [&](double x, double y, double& X, double& Y) { model.apply(x, y, X, Y); },
        screen);
    const ErrorStats theirs = compareOverGrid(
        truthFn,
        [&](double x, double y, double& X, double& Y) { applyHomography(peer, x, y, X, Y); },
        screen);
    std::cout << "[ nine-point noisy ] ours mean " << ours.dMean << " max " << ours.dMax
              << " px; peer mean " << theirs.dMean << " max " << theirs.dMax << " px\n";
    EXPECT_LT(ours.dMean, theirs.dMean * 1.05 + 0.05);
    EXPECT_LT(ours.dMax, theirs.dMax * 1.05 + 0.05);
    EXPECT_LT(ours.dMax, 15.0);
}

struct DegenerateRow {
    const char* name;
    std::array<std::array<float, 4>, 9> pairs;  // x, y, X, Y
};

std::array<std::array<float, 4>, 9> filled(std::array<float, 4> (*f)(int))
{
    std::array<std::array<float, 4>, 9> out{};
    for (int i = 0; i < 9; ++i)
        out[i] = f(i);
    return out;
}

// Nothing to fit: the model must still come back and map without crashing.
TEST(NinePointDegenerate, FitsAndMapsWithoutCrashing)
{
    const DegenerateRow rows[] = {
        {"AllZero", {}},
        {"Collinear", filled([](int i) {
             return std::array<float, 4>{100.0f + 10 * i, 50.0f + 5 * i, 100.0f * i, 80.0f * i};
         })},
        {"OnePoint", filled([](int) { return std::array<float, 4>{320, 240, 640, 400}; })},
        {"NotANumber", filled([](int i) {
             return std::array<float, 4>{i == 4 ? NAN : 100.0f + i, 50.0f * i, 10.0f * i,
                                         20.0f * i};
         })},
    };
    for (const DegenerateRow& row : rows) {
        SCOPED_TRACE(row.name);
        HomographyCalib model;
        model.setLensCoefficients();
        for (int i = 0; i < 9; ++i) {
            model.setImagePoint(i, row.pairs[i][0], row.pairs[i][1]);
            model.setPatternPoint(i, row.pairs[i][2], row.pairs[i][3]);
        }
        model.fit();
        double X = 0.0;
        double Y = 0.0;
        model.apply(320, 240, X, Y);
        model.apply(0, 0, X, Y);
        const auto& h = model.homography();
        const bool bAllFinite =
            std::all_of(h.begin(), h.end(), [](double v) { return std::isfinite(v); });
        const bool bAllNaN =
            std::all_of(h.begin(), h.end(), [](double v) { return std::isnan(v); });
        EXPECT_TRUE(bAllFinite || bAllNaN);
        EXPECT_EQ(bAllNaN, std::string(row.name) == "NotANumber");
    }
}

}  // namespace
