#include "tracking-dot-coverage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace slate {

namespace {

// Grey levels between white and black below which a pixel says nothing of
// its coverage (outside the screen, a blanked part of the picture).
constexpr int kMinContrast = 16;
constexpr double kScreenContrastPart = 0.6;
// Coverage counted above this part only: the noise round a dot weighs
// nothing then, and a symmetric dot keeps its centre.
constexpr double kCoverageFloor = 0.15;
// The window round a dot: this part of the distance to its nearest
// neighbour, within these bounds (camera pixels, half the window's side).
constexpr double kWindowPart = 0.4;
constexpr double kMinHalfWindowPx = 3.0;
constexpr double kMaxHalfWindowPx = 16.0;
// Less covered area than this (pixels) is no dot; a centroid further than
// this from the outline's is something else in the window.
constexpr double kMinCoveredPx = 3.0;
constexpr double kMaxMovePx = 1.5;
constexpr int kRounds = 2;

bool coverageCentroid(const cv::Mat& white, const cv::Mat& black, const cv::Mat& pattern, cv::Point2d centre,
                      double dHalf, cv::Point2d& out)
{
    const int x0 = std::max(0, int(std::ceil(centre.x - dHalf)));
    const int x1 = std::min(white.cols - 1, int(std::floor(centre.x + dHalf)));
    const int y0 = std::max(0, int(std::ceil(centre.y - dHalf)));
    const int y1 = std::min(white.rows - 1, int(std::floor(centre.y + dHalf)));
    // The screen's own contrast round the dot: its dim border, where a grey
    // level of noise is a large part of the contrast, counts for nothing.
    int nMaxContrast = 0;
    for (int y = y0; y <= y1; ++y) {
        const std::uint8_t* pWhite = white.ptr<std::uint8_t>(y);
        const std::uint8_t* pBlack = black.ptr<std::uint8_t>(y);
        for (int x = x0; x <= x1; ++x)
            nMaxContrast = std::max(nMaxContrast, int(pWhite[x]) - int(pBlack[x]));
    }
    const int nMinContrast = std::max(kMinContrast, int(kScreenContrastPart * nMaxContrast));
    double dSum = 0.0;
    double dSumX = 0.0;
    double dSumY = 0.0;
    for (int y = y0; y <= y1; ++y) {
        const std::uint8_t* pWhite = white.ptr<std::uint8_t>(y);
        const std::uint8_t* pBlack = black.ptr<std::uint8_t>(y);
        const std::uint8_t* pPattern = pattern.ptr<std::uint8_t>(y);
        for (int x = x0; x <= x1; ++x) {
            const int nContrast = int(pWhite[x]) - int(pBlack[x]);
            if (nContrast < nMinContrast)
                continue;
            const double dCoverage = std::clamp(double(int(pWhite[x]) - int(pPattern[x])) / nContrast, 0.0, 1.0);
            const double w = dCoverage - kCoverageFloor;
            if (w <= 0.0)
                continue;
            dSum += w;
            dSumX += w * x;
            dSumY += w * y;
        }
    }
    if (dSum < kMinCoveredPx * (1.0 - kCoverageFloor))
        return false;
    out = {dSumX / dSum, dSumY / dSum};
    return true;
}

}  // namespace

void centreDotsOnCoverage(const cv::Mat& white, const cv::Mat& black, const cv::Mat& pattern,
                          std::array<CalPoint, kAutoDotCount>& points)
{
    if (white.empty() || white.size() != black.size() || white.size() != pattern.size()
        || white.type() != CV_8UC1 || black.type() != CV_8UC1 || pattern.type() != CV_8UC1)
        return;
    const std::array<CalPoint, kAutoDotCount> outlines = points;
    for (int i = 0; i < kAutoDotCount; ++i) {
        const cv::Point2d outline(outlines[i].x, outlines[i].y);
        double dNearest = std::numeric_limits<double>::infinity();
        for (int j = 0; j < kAutoDotCount; ++j)
            if (j != i)
                dNearest = std::min(dNearest, cv::norm(cv::Point2d(outlines[j].x, outlines[j].y) - outline));
        if (!std::isfinite(dNearest))
            continue;
        const double dHalf = std::clamp(kWindowPart * dNearest, kMinHalfWindowPx, kMaxHalfWindowPx);
        cv::Point2d centre = outline;
        bool bMeasured = true;
        for (int nRound = 0; nRound < kRounds && bMeasured; ++nRound)
            bMeasured = coverageCentroid(white, black, pattern, centre, dHalf, centre);
        if (bMeasured && cv::norm(centre - outline) <= kMaxMovePx)
            points[i] = {float(centre.x), float(centre.y)};
    }
}

}  // namespace slate
