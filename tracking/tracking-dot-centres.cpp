#include "tracking-dot-centres.h"

#include <cmath>

#include "calibration-points-grid.h"

namespace slate {

namespace {

// The vanishing line is taken again from the corrected centres: the
// centroids' own bias tilts it (one pass leaves 0.05 px on a steep wide-lens
// view, two leave nothing measurable).
constexpr int kPasses = 3;
// A filled ellipse's spread is a quarter of its squared semi-axes.
constexpr double kEllipseFromSpread = 4.0;

using Dots = std::array<cv::Point2d, kGridDots>;

// Centroid minus the pole correction for the line a x + b y + c = 0:
// centre = mu - 4 S n / (n . mu + c), with n = (a, b) and S the spread. The
// image of a dot's centre lies inside the dot's image; a shift that leaves
// the ellipse means the line is no vanishing line of this view.
bool poleOfLine(const cv::Point2d& mu, const DotSpread& s, const cv::Vec3d& line, cv::Point2d& centre)
{
    const double dSide = line[0] * mu.x + line[1] * mu.y + line[2];
    const double dDet = double(s.fXX) * s.fYY - double(s.fXY) * s.fXY;
    if (!(std::abs(dSide) > 0.0) || !(dDet > 0.0))
        return false;
    const double dShiftX = kEllipseFromSpread * (s.fXX * line[0] + s.fXY * line[1]) / dSide;
    const double dShiftY = kEllipseFromSpread * (s.fXY * line[0] + s.fYY * line[1]) / dSide;
    // shift' (4 S)^-1 shift: below 1 inside the ellipse.
    const double dInside =
        (s.fYY * dShiftX * dShiftX - 2.0 * s.fXY * dShiftX * dShiftY + s.fXX * dShiftY * dShiftY)
        / (kEllipseFromSpread * dDet);
    if (!std::isfinite(dInside) || dInside >= 1.0)
        return false;
    centre = {mu.x - dShiftX, mu.y - dShiftY};
    return true;
}

}  // namespace

std::array<CalPoint, kAutoDotCount> perspectiveDotCentres(const std::array<CalPoint, kAutoDotCount>& centroids,
                                                          const std::array<DotSpread, kAutoDotCount>& spreads)
{
    static_assert(kAutoDotCount == kGridDots);
    Dots mu;
    for (int i = 0; i < kGridDots; ++i)
        mu[i] = {centroids[i].x, centroids[i].y};
    const auto order = gridOrder(mu);
    if (!order)
        return centroids;
    Dots centres = mu;
    for (int nPass = 0; nPass < kPasses; ++nPass) {
        const auto toGrid = cameraToGridMap(centres, *order);
        if (!toGrid)
            return centroids;
        // Camera points the map sends to infinity: the board's vanishing line.
        const cv::Vec3d line((*toGrid)(2, 0), (*toGrid)(2, 1), (*toGrid)(2, 2));
        const double dFirstSide = line[0] * mu[0].x + line[1] * mu[0].y + line[2];
        Dots next;
        for (int i = 0; i < kGridDots; ++i) {
            const double dSide = line[0] * mu[i].x + line[1] * mu[i].y + line[2];
            // Every dot on the same side of it, or it is no vanishing line.
            if (dSide * dFirstSide <= 0.0 || !poleOfLine(mu[i], spreads[i], line, next[i]))
                return centroids;
        }
        centres = next;
    }
    std::array<CalPoint, kAutoDotCount> result;
    for (int i = 0; i < kGridDots; ++i)
        result[i] = {float(centres[i].x), float(centres[i].y)};
    return result;
}

}  // namespace slate
