#include "tracking-dot-centres.h"

#include <cmath>

#include "calibration-points-grid.h"

namespace slate {

namespace {

// The vanishing lines are taken again from the corrected centres: the
// centroids' own bias tilts them (one pass leaves 0.03 px on a steep
// wide-lens view, two leave nothing measurable).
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

// Every dot of the grid on the dot's side of the line, or it is no vanishing
// line of this view.
bool onOneSide(const cv::Vec3d& line, const Dots& dots, const std::array<int, kGridDots>& order, int nSlot)
{
    const cv::Point2d& p = dots[order[nSlot]];
    const double dOwn = line[0] * p.x + line[1] * p.y + line[2];
    for (const cv::Point2d& q : dots)
        if ((line[0] * q.x + line[1] * q.y + line[2]) * dOwn <= 0.0)
            return false;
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
        Dots next;
        for (int nSlot = 0; nSlot < kGridDots; ++nSlot) {
            // Near each dot its own block of the grid: under lens distortion
            // the view changes across the pattern (with the whole grid's
            // line 0.21 camera px were left on the wide lens, 0.17 so).
            const auto toGrid = localCameraToGridMap(centres, *order, nSlot);
            if (!toGrid)
                return centroids;
            // Camera points the map sends to infinity: the vanishing line.
            const cv::Vec3d line((*toGrid)(2, 0), (*toGrid)(2, 1), (*toGrid)(2, 2));
            const int i = (*order)[nSlot];
            if (!onOneSide(line, mu, *order, nSlot) || !poleOfLine(mu[i], spreads[i], line, next[i]))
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
