/*
 * Checks that perspectiveDotCentres turns the centroids and spreads of sixteen dot images into the
 * places where the dots' centres land in the camera. Two tests use computed data: pinhole makes a
 * board-to-camera homography and seenThrough sends dot outlines through it, keeping input and
 * truth under one index. The last test goes through pictures instead: medianScene renders black,
 * white and pattern, sweepDotsFast finds dots in their differences, and its best candidate feeds
 * perspectiveDotCentres, with sim::Optics supplying the truth.
 */
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "autocal-scene.h"
#include "calibration-layout.h"
#include "sim-optics.h"
#include "sim-sensor.h"
#include "tracking-cvutils.h"
#include "tracking-dot-centres.h"

using namespace slate;

namespace {

// Sixteen round dots of a 4 x 4 grid on a 1280 x 800 board, seen through a
// pinhole camera (a homography board -> camera): their exact image ellipses'
// centroids and spreads, and where their centres land.
struct PerspectiveDots {
    std::array<CalPoint, kAutoDotCount> centroids;
    // Central second moments divided by the area, in square pixels. An undistorted disc of radius
    // 60 would give 60 * 60 / 4 = 900 in both axes and 0 for the mixed term.
    std::array<DotSpread, kAutoDotCount> spreads;
    std::array<cv::Point2d, kAutoDotCount> centres;
};

// Homogeneous mapping: the division by q[2] is what makes it perspective, so (x, y) must not lie
// on the line that h sends to infinity.
cv::Point2d project(const cv::Matx33d& h, double x, double y)
{
    const cv::Vec3d q = h * cv::Vec3d(x, y, 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

// Traces each dot's rim through the homography and takes the moments of the resulting polygon. The
// centre is projected separately, because a homography does not keep midpoints: the centroid of
// the image ellipse is not the image of the circle's centre.
PerspectiveDots seenThrough(const cv::Matx33d& boardToCamera)
{
    constexpr int kRimPoints = 720;
    PerspectiveDots dots;
    for (int k = 0; k < kAutoDotCount; ++k) {
        const double dX = 70.0 + 380.0 * (k % 4);
        const double dY = 70.0 + 220.0 * (k / 4);
        // The left and right columns and the top row have the larger radius. For example k = 6 is
        // column 2, row 1: centre (830, 290), radius 40.
        const double dRadius = (k % 4 == 0 || k % 4 == 3 || k / 4 == 0) ? 60.0 : 40.0;
        std::vector<cv::Point2f> rim;
        for (int a = 0; a < kRimPoints; ++a) {
            const double t = 2.0 * M_PI * a / kRimPoints;
            const cv::Point2d p = project(boardToCamera, dX + dRadius * std::cos(t), dY + dRadius * std::sin(t));
            rim.emplace_back(float(p.x), float(p.y));
        }
        // For a list of points cv::moments integrates over the enclosed polygon, so no pixel
        // raster limits the accuracy; the rim points must stay in order around the dot.
        const cv::Moments m = cv::moments(rim);
        dots.centroids[k] = {float(m.m10 / m.m00), float(m.m01 / m.m00)};
        dots.spreads[k] = {float(m.mu20 / m.m00), float(m.mu11 / m.m00), float(m.mu02 / m.m00)};
        dots.centres[k] = project(boardToCamera, dX, dY);
    }
    return dots;
}

// A camera close below the board, in front of it and looking up at its
// centre, turned about its axis by the roll: K [r1 r2 t] for the board's
// pixels (1280 px = 1770 mm wide).
cv::Matx33d pinhole(double dDistanceMm, double dBelowMm, double dOffsetMm, double dRollDeg, double dFocalPx)
{
    constexpr double kWidthMm = 1770.0;
    constexpr double kHeightMm = 1106.0;
    constexpr double kMmPerPx = kWidthMm / 1280.0;
    // Board coordinates have y pointing down and the board in the plane z = 0, so a camera below
    // the board has y greater than kHeightMm, and one in front of it has a negative z.
    const cv::Vec3d camera(kWidthMm / 2 + dOffsetMm, kHeightMm + dBelowMm, -dDistanceMm);
    const cv::Vec3d forward = cv::normalize(cv::Vec3d(kWidthMm / 2, kHeightMm / 2, 0.0) - camera);
    // Removes from the board's x axis its part along the viewing direction, leaving a unit vector
    // at right angles to it. This needs a view that is not parallel to the x axis.
    const cv::Vec3d across = cv::normalize(cv::Vec3d(1, 0, 0) - forward[0] * forward);
    // The order of the factors matters: for a view straight along +z and across = +x it gives +y,
    // which is down in the image too.
    const cv::Vec3d down = forward.cross(across);
    const double r = dRollDeg * M_PI / 180.0;
    const cv::Vec3d x = std::cos(r) * across - std::sin(r) * down;
    const cv::Vec3d y = std::sin(r) * across + std::cos(r) * down;
    const cv::Matx33d rotation(x[0], x[1], x[2], y[0], y[1], y[2], forward[0], forward[1], forward[2]);
    // Puts the camera's position at the origin of its own coordinates: rotation * camera + t is
    // zero.
    const cv::Vec3d t = -(rotation * camera);
    const cv::Matx33d k(dFocalPx, 0, 320, 0, dFocalPx, 240, 0, 0, 1);
    // Only the first two rotation columns are needed since z is 0 on the board. They are scaled by
    // about 1.383 mm per pixel so that the input is in board pixels, while t stays in millimetres.
    const cv::Matx33d board(rotation(0, 0) * kMmPerPx, rotation(0, 1) * kMmPerPx, t[0],
                            rotation(1, 0) * kMmPerPx, rotation(1, 1) * kMmPerPx, t[1],
                            rotation(2, 0) * kMmPerPx, rotation(2, 1) * kMmPerPx, t[2]);
    return k * board;
}

// Compares points of equal index, so both arrays must list the dots in the same order.
double meanDistance(const std::array<CalPoint, kAutoDotCount>& points, const std::array<cv::Point2d, kAutoDotCount>& to)
{
    double dSum = 0.0;
    for (int k = 0; k < kAutoDotCount; ++k)
        dSum += std::hypot(points[k].x - to[k].x, points[k].y - to[k].y);
    return dSum / kAutoDotCount;
}

}  // namespace

TEST(DotCentres, ThePerspectiveCentreOfEveryDotIsFound)
{
    struct Row {
        const char* name;
        cv::Matx33d boardToCamera;
    };
    // Outlines 450 to 580 camera px wide; in the steep view the near dots'
    // centroids lie up to 9.8 px off their centres. Shifting the camera's
    // coordinates puts the vanishing line through its
    // origin, where a homography fixed to h8 = 1 has no solution.
    const cv::Matx33d steep = pinhole(330.0, 200.0, 40.0, 1.5, 95.0);
    // Lines map by the inverse transpose of the matrix that maps points. (0, 0, 1) is the board's
    // line at infinity, so the result holds the coefficients a, b, c of its image a*x + b*y + c =
    // 0.
    const cv::Vec3d vanishing = steep.inv().t() * cv::Vec3d(0, 0, 1);
    // The vanishing line's point at x = 0, where y = -c / b. The translation below moves this very
    // point to (0, 0).
    const cv::Point2d onLine(0.0, -vanishing[2] / vanishing[1]);
    const cv::Matx33d throughOrigin = cv::Matx33d(1, 0, -onLine.x, 0, 1, -onLine.y, 0, 0, 1) * steep;
    const Row rows[] = {
        {"short throw", pinhole(530.0, 320.0, 15.0, 0.0, 200.0)},
        {"short throw, off centre and rolled", pinhole(620.0, 260.0, -70.0, -1.8, 190.0)},
        {"steep wide lens", steep},
        {"vanishing line through the camera's origin", throughOrigin},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PerspectiveDots dots = seenThrough(row.boardToCamera);
        // The fixture is one where the centroids are off.
        EXPECT_GT(meanDistance(dots.centroids, dots.centres), 0.2);
        // Only centroids and spreads go in; the homography is not handed over. The bound of 0.02
        // px holds for each dot and axis, not just on average.
        const auto centres = perspectiveDotCentres(dots.centroids, dots.spreads);
        for (int k = 0; k < kAutoDotCount; ++k) {
            EXPECT_NEAR(centres[k].x, dots.centres[k].x, 0.02) << k;
            EXPECT_NEAR(centres[k].y, dots.centres[k].y, 0.02) << k;
        }
    }
}

// Input that fits no grid must come back bit for bit: EXPECT_EQ allows no tolerance, and it covers
// all sixteen dots, not just the one that was spoilt. The spreads stay those of the intact view.
TEST(DotCentres, PointsThatFormNoGridKeepTheirCentroids)
{
    PerspectiveDots dots = seenThrough(pinhole(530.0, 320.0, 15.0, 0.0, 200.0));
    struct Row {
        const char* name;
        std::array<CalPoint, kAutoDotCount> points;
    };
    auto collinear = dots.centroids;
    for (int k = 0; k < kAutoDotCount; ++k)
        collinear[k] = {float(100 + 20 * k), 200.0f};
    auto moved = dots.centroids;
    moved[5] = {moved[5].x + 40.0f, moved[5].y + 15.0f};
    auto notANumber = dots.centroids;
    notANumber[3].x = std::nanf("");
    const Row rows[] = {{"collinear", collinear}, {"a dot far off its slot", moved}, {"not a number", notANumber}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto centres = perspectiveDotCentres(row.points, dots.spreads);
        for (int k = 0; k < kAutoDotCount; ++k) {
            // NaN never compares equal to itself, so the spoilt dot needs its own check. The other
            // fifteen still go through the exact comparison.
            if (std::isnan(row.points[k].x))
                EXPECT_TRUE(std::isnan(centres[k].x));
            else
                EXPECT_EQ(centres[k], row.points[k]) << k;
        }
    }
}

namespace {

// What the automatic calibration sees: medians of eight frames of each
// screen at the brightest gain whose white stays unsaturated, every effect
// of the projector on.
test::AutoCalScene medianScene(const sim::ModuleScenario& scenario, bool bCeiling)
{
    // Tried from the brightest down, each half the one before, so the first gain that passes is
    // the highest usable one.
    constexpr std::array<double, 4> kGains = {11.5, 5.75, 2.875, 1.4375};
    constexpr double kVisible = 38.4;
    constexpr int kFrames = 8;
    const sim::Optics optics(scenario);
    sim::SensorRenderer renderer(scenario, optics);
    const int W = scenario.monitor.nWidth;
    const int H = scenario.monitor.nHeight;
    const auto white = std::make_shared<const cv::Mat>(H, W, CV_8UC1, cv::Scalar(255));
    // Starts at the lowest gain, which therefore stays in force when no gain passes the test in
    // the loop.
    sim::SensorResponse response{kGains.back(), kVisible};
    for (double dGain : kGains) {
        cv::Mat frame;
        renderer.setPicture(white);
        renderer.render({dGain, kVisible}, {}, 1, frame);
        cv::Mat bright;
        cv::compare(frame, 128, bright, cv::CMP_GE);
        // Fewer than 7 % of the pixels at 128 or above.
        if (cv::countNonZero(bright) < 21504) {
            response = {dGain, kVisible};
            break;
        }
    }
    // Renders eight frames with the chosen response and takes their median. The starting numbers
    // 10, 20 and 30 keep the three pictures' frame numbers apart: 10 to 17, 20 to 27 and 30 to 37.
    // It captures response by reference, so it must run after the gain is settled.
    const auto median = [&](std::shared_ptr<const cv::Mat> picture, std::uint64_t nFirst) {
        renderer.setPicture(std::move(picture));
        std::array<cv::Mat, kFrames> frames;
        for (int k = 0; k < kFrames; ++k)
            renderer.render(response, {}, nFirst + k, frames[k]);
        cv::Mat out(kFrameHeight, kFrameWidth, CV_8UC1);
        kescvutils::cvMedianImageMono(frames.data(), kFrames, out);
        return out;
    };
    test::AutoCalScene scene;
    scene.black = median(std::make_shared<const cv::Mat>(H, W, CV_8UC1, cv::Scalar(0)), 10);
    scene.white = median(white, 20);
    scene.pattern = median(std::make_shared<const cv::Mat>(test::patternPicture(W, H, bCeiling)), 30);
    cv::subtract(scene.white, scene.black, scene.screenDiff);
    // 8-bit subtraction stops at 0, so a difference remains only where the white picture is
    // brighter than the pattern. Swapping the operands would lose the dots.
    cv::subtract(scene.white, scene.pattern, scene.dotDiff);
    return scene;
}

}  // namespace

// Installations of the projector's own generator (not those of the bench):
// the best candidate's centroids against the truth, then the centres.
TEST(DotCentres, OnTheVirtualProjectorTheDotsLandOnTheirCentres)
{
    constexpr int W = 1280;
    constexpr int H = 800;
    const sim::Mount kMounts[] = {sim::Mount::Floor, sim::Mount::Ceiling, sim::Mount::Rear, sim::Mount::CeilingRear};
    double dSumCentroids = 0.0;
    double dSumCentres = 0.0;
    int nInstallations = 0;
    SweepWork work;
    for (int nLens = 0; nLens < 3; ++nLens) {
        for (int m = 0; m < 4; ++m) {
            sim::ModuleScenario scenario;
            scenario.monitor = {0, 0, W, H};
            scenario.bMonitorGiven = true;
            scenario.nLensType = nLens;
            // Gives each of the twelve installations its own seed: lens 2 with mount 3 gets 4223.
            scenario.nSetupSeed = 4200 + 10 * nLens + m;
            scenario.nSeed = scenario.nSetupSeed;
            scenario.eMount = kMounts[m];
            const bool bCeiling = kMounts[m] == sim::Mount::Ceiling || kMounts[m] == sim::Mount::CeilingRear;
            SCOPED_TRACE("lens " + std::to_string(nLens) + " mount " + std::to_string(m));
            test::AutoCalScene scene = medianScene(scenario, bCeiling);
            SweepResult result;
            sweepDotsFast(scene.screenDiff, scene.dotDiff, work, result);
            // Has to stop the test here, because front() on an empty vector is undefined.
            ASSERT_FALSE(result.candidates.empty());
            const DotCandidate* pBest = &result.candidates.front();
            // With >= the later of two equally scored candidates wins.
            for (const DotCandidate& candidate : result.candidates)
                if (candidate.dScore >= pBest->dScore)
                    pBest = &candidate;
            const auto centres = perspectiveDotCentres(pBest->points, pBest->spreads);

            // Built from the same scenario that medianScene rendered with, so that the truth
            // belongs to the pictures.
            const sim::Optics optics(scenario);
            const auto targets = windowTargets(W, H, kLayoutAutomatic, nLens);
            // Matches by distance instead of index, so the order of the candidate's points need
            // not agree with that of the targets. Two targets may pick the same point; a missing
            // dot then shows up as a large distance.
            const auto nearest = [](const std::array<CalPoint, kAutoDotCount>& points, double dX, double dY) {
                double dBest = 1e9;
                for (const CalPoint& p : points)
                    dBest = std::min(dBest, std::hypot(p.x - dX, p.y - dY));
                return dBest;
            };
            double dCentroids = 0.0;
            double dCentres = 0.0;
            for (const QPointF& target : targets) {
                // The window centres each dot on the middle of its target's pixel.
                double dX = 0.0;
                double dY = 0.0;
                optics.cameraFromScreen(target.x() + 0.5, target.y() + 0.5, dX, dY);
                dCentroids += nearest(pBest->points, dX, dY) / kAutoDotCount;
                dCentres += nearest(centres, dX, dY) / kAutoDotCount;
            }
            std::printf("lens %d mount %d: centroids %.3f px, centres %.3f px off the truth\n", nLens, m, dCentroids,
                        dCentres);
            // Measured 0.11 to 0.19 (0.34 to 0.57 for the centroids).
            EXPECT_LT(dCentres, 0.25);
            dSumCentroids += dCentroids;
            dSumCentres += dCentres;
            ++nInstallations;
        }
    }
    std::printf("mean over %d installations: centroids %.3f px, centres %.3f px\n", nInstallations,
                dSumCentroids / nInstallations, dSumCentres / nInstallations);
    // Measured 0.144.
    EXPECT_LT(dSumCentres / nInstallations, 0.17);
    // A relative bound beside the absolute ones: the correction has to remove more than half of
    // the centroids' total error. Both sums cover the same installations, so the means compare
    // alike.
    EXPECT_LT(dSumCentres, 0.5 * dSumCentroids);
}
