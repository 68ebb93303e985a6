// Dot centres from their coverage of the white picture: a lens's fall-off
// shades a dot's sides unequally, which moves the outline at one threshold
// but not the covered part.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

#include "tracking-dot-coverage.h"

using namespace slate;

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr double kDotRadiusPx = 4.5;
constexpr std::uint8_t kBlack = 20;
constexpr float kBorderLight = 24.0f;

struct Pictures {
    cv::Mat white, black, pattern;
    std::array<cv::Point2d, kAutoDotCount> centres;
};

// A 4 x 4 grid of dark dots at sub-pixel places on a white screen whose
// brightness falls from dWhiteLeft to dWhiteRight, with the lens's blur and
// a grey level of noise; the screen ends nScreenRight pixels from the left,
// in a dim, noisy border.
Pictures render(double dWhiteLeft, double dWhiteRight, int nScreenRight = kW)
{
    Pictures p;
    cv::Mat light(kH, kW, CV_32F, cv::Scalar(0));
    cv::Mat coverage(kH, kW, CV_32F, cv::Scalar(0));
    for (int k = 0; k < kAutoDotCount; ++k)
        p.centres[k] = {120.0 + 130.0 * (k % 4) + 0.13 * k, 90.0 + 95.0 * (k / 4) + 0.29 * (k % 5)};
    constexpr int kSub = 8;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Beyond the screen's edge a dim border (a lit frame, stray light).
            light.at<float>(y, x) = x < nScreenRight ? float(dWhiteLeft + (dWhiteRight - dWhiteLeft) * x / kW) : kBorderLight;
            for (const cv::Point2d& c : p.centres) {
                if (std::abs(x - c.x) > kDotRadiusPx + 1 || std::abs(y - c.y) > kDotRadiusPx + 1)
                    continue;
                int nIn = 0;
                for (int sy = 0; sy < kSub; ++sy)
                    for (int sx = 0; sx < kSub; ++sx) {
                        // Pixel (x, y) has its centre at (x, y).
                        const double px = x - 0.5 + (sx + 0.5) / kSub;
                        const double py = y - 0.5 + (sy + 0.5) / kSub;
                        nIn += std::hypot(px - c.x, py - c.y) <= kDotRadiusPx;
                    }
                coverage.at<float>(y, x) = float(nIn) / (kSub * kSub);
            }
        }
    cv::Mat dots = light.mul(1.0f - coverage);
    cv::GaussianBlur(light, light, cv::Size(5, 5), 0.8);
    cv::GaussianBlur(dots, dots, cv::Size(5, 5), 0.8);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::normal_distribution<float> borderNoise(0.0f, 6.0f);
    p.white.create(kH, kW, CV_8UC1);
    p.pattern.create(kH, kW, CV_8UC1);
    p.black = cv::Mat(kH, kW, CV_8UC1, cv::Scalar(kBlack));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            p.white.at<std::uint8_t>(y, x) = cv::saturate_cast<std::uint8_t>(kBlack + light.at<float>(y, x) + noise(random));
            p.pattern.at<std::uint8_t>(y, x) = cv::saturate_cast<std::uint8_t>(
                kBlack + dots.at<float>(y, x) + (x < nScreenRight ? noise(random) : borderNoise(random)));
        }
    return p;
}

// What one threshold's outline gives: the centroid of the pixels darker
// than half the screen's brightest white, as the sweep's outline centroid.
std::array<CalPoint, kAutoDotCount> outlineCentroids(const Pictures& p)
{
    std::array<CalPoint, kAutoDotCount> points{};
    for (int k = 0; k < kAutoDotCount; ++k) {
        const cv::Point2d c = p.centres[k];
        double dSum = 0.0, dX = 0.0, dY = 0.0;
        for (int y = int(c.y) - 8; y <= int(c.y) + 8; ++y)
            for (int x = int(c.x) - 8; x <= int(c.x) + 8; ++x)
                if (int(p.white.at<std::uint8_t>(y, x)) - int(p.pattern.at<std::uint8_t>(y, x)) > 60) {
                    dSum += 1.0;
                    dX += x;
                    dY += y;
                }
        points[k] = {float(dX / dSum), float(dY / dSum)};
    }
    return points;
}

double worstError(const std::array<CalPoint, kAutoDotCount>& points, const Pictures& p)
{
    double dWorst = 0.0;
    for (int k = 0; k < kAutoDotCount; ++k)
        dWorst = std::max(dWorst, std::hypot(points[k].x - p.centres[k].x, points[k].y - p.centres[k].y));
    return dWorst;
}

}  // namespace

TEST(DotCoverage, CentresDotsWhereTheShadingMovesTheirOutlines)
{
    struct Row {
        const char* name;
        double dLeft, dRight;
        int nScreenRight;
    };
    const Row rows[] = {
        {"even screen", 150.0, 150.0, kW},
        {"strong fall-off", 210.0, 70.0, kW},
        {"rising", 80.0, 220.0, kW},
        // The rightmost dots 13 px from the screen's edge: the dim border
        // in their windows says nothing of them.
        {"screen edge near", 160.0, 120.0, 527},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Pictures p = render(row.dLeft, row.dRight, row.nScreenRight);
        std::array<CalPoint, kAutoDotCount> points = outlineCentroids(p);
        const double dOutline = worstError(points, p);
        centreDotsOnCoverage(p.white, p.black, p.pattern, points);
        EXPECT_LT(worstError(points, p), 0.05) << "outline centroids off by up to " << dOutline;
        if (row.dLeft != row.dRight)
            EXPECT_GT(dOutline, 0.1);
    }
}

TEST(DotCoverage, DotsWithoutContrastKeepTheirPoints)
{
    Pictures p = render(150.0, 150.0);
    std::array<CalPoint, kAutoDotCount> points = outlineCentroids(p);
    // A blanked band (the cropped lens's lower rows) over the lowest row of dots.
    p.white.rowRange(330, kH).setTo(0);
    p.pattern.rowRange(330, kH).setTo(0);
    const std::array<CalPoint, kAutoDotCount> before = points;
    centreDotsOnCoverage(p.white, p.black, p.pattern, points);
    for (int k = 12; k < kAutoDotCount; ++k)
        EXPECT_EQ(points[k], before[k]) << k;
    // Pictures of another size are no pictures of this camera.
    points = before;
    centreDotsOnCoverage(cv::Mat(10, 10, CV_8UC1, cv::Scalar(200)), p.black, p.pattern, points);
    EXPECT_EQ(points, before);
}
