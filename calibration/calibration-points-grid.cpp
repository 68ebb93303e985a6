#include "calibration-points-grid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace slate {

namespace {

constexpr int kLast = kGridSide - 1;
// In grid units (one unit between neighbouring dots): how far a dot may lie
// from its slot. The corners alone predict the inner dots loosely under lens
// distortion, so the first assignment only needs one dot per slot; the map of
// all sixteen then predicts them closely, and a dot still a third of a unit
// off means the points are not this grid.
constexpr double kFirstToleranceUnits = 0.5;
constexpr double kSlotToleranceUnits = 0.3;
constexpr int kRefinements = 3;

using Dots = std::array<cv::Point2d, kGridDots>;
using Order = std::array<int, kGridDots>;

cv::Point2d apply(const cv::Matx33d& h, const cv::Point2d& p)
{
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

cv::Point2d slotPoint(int nSlot)
{
    return {double(nSlot % kGridSide), double(nSlot / kGridSide)};
}

// The four dots spanning the largest quadrilateral of the hull: the grid's
// corners, also when barrel distortion puts edge dots on the hull as well.
std::optional<std::array<cv::Point2d, 4>> outerCorners(const Dots& dots)
{
    std::vector<cv::Point2f> points;
    for (const cv::Point2d& p : dots)
        points.emplace_back(float(p.x), float(p.y));
    std::vector<int> hull;
    cv::convexHull(points, hull, false, false);
    const int n = int(hull.size());
    if (n < 4)
        return std::nullopt;
    double dBest = 0.0;
    std::array<cv::Point2d, 4> best{};
    // Hull order keeps every chosen quadruple convex and in order.
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            for (int c = b + 1; c < n; ++c)
                for (int d = c + 1; d < n; ++d) {
                    const std::array<cv::Point2d, 4> q = {dots[hull[a]], dots[hull[b]], dots[hull[c]],
                                                          dots[hull[d]]};
                    double dArea = 0.0;
                    for (int i = 0; i < 4; ++i)
                        dArea += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
                    if (std::abs(dArea) > dBest) {
                        dBest = std::abs(dArea);
                        best = q;
                    }
                }
    if (dBest <= 0.0)
        return std::nullopt;
    // Top two by y, each pair left to right: the camera's row-major corners.
    std::sort(best.begin(), best.end(), [](const auto& l, const auto& r) { return l.y < r.y; });
    if (best[0].x > best[1].x)
        std::swap(best[0], best[1]);
    if (best[2].x > best[3].x)
        std::swap(best[2], best[3]);
    return best;
}

// Least squares homography from the dots to the slots they are assigned to.
// The homogeneous form on centred, scaled points: fixing h8 = 1 fails where
// the vanishing line runs near the camera's origin (steep wide-lens views),
// and raw pixel products make the system ill-conditioned.
std::optional<cv::Matx33d> cameraToGrid(const Dots& dots, const Order& order)
{
    cv::Point2d centre;
    for (const cv::Point2d& p : dots)
        centre += p;
    centre *= 1.0 / kGridDots;
    double dSpread = 0.0;
    for (const cv::Point2d& p : dots)
        dSpread += std::hypot(p.x - centre.x, p.y - centre.y);
    dSpread /= kGridDots;
    if (!(dSpread > 0.0) || !std::isfinite(dSpread))
        return std::nullopt;
    const double dScale = std::sqrt(2.0) / dSpread;
    const double dGridCentre = kLast / 2.0;
    cv::Matx<double, 2 * kGridDots, 9> a = cv::Matx<double, 2 * kGridDots, 9>::zeros();
    for (int k = 0; k < kGridDots; ++k) {
        const cv::Point2d p = (dots[order[k]] - centre) * dScale;
        const cv::Point2d g = slotPoint(k) - cv::Point2d(dGridCentre, dGridCentre);
        const int r = 2 * k;
        a(r, 0) = p.x, a(r, 1) = p.y, a(r, 2) = 1.0;
        a(r, 6) = -p.x * g.x, a(r, 7) = -p.y * g.x, a(r, 8) = -g.x;
        a(r + 1, 3) = p.x, a(r + 1, 4) = p.y, a(r + 1, 5) = 1.0;
        a(r + 1, 6) = -p.x * g.y, a(r + 1, 7) = -p.y * g.y, a(r + 1, 8) = -g.y;
    }
    cv::Mat h;
    cv::SVD::solveZ(cv::Mat(a), h);
    if (h.empty())
        return std::nullopt;
    const cv::Matx33d normalised(h.ptr<double>());
    const cv::Matx33d fromCamera(dScale, 0.0, -dScale * centre.x, 0.0, dScale, -dScale * centre.y, 0.0, 0.0, 1.0);
    const cv::Matx33d toGrid(1.0, 0.0, dGridCentre, 0.0, 1.0, dGridCentre, 0.0, 0.0, 1.0);
    const cv::Matx33d map = toGrid * normalised * fromCamera;
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(map.val[i]))
            return std::nullopt;
    return map;
}

// Each dot to its nearest slot; nothing unless that is one dot per slot,
// every dot close to its slot.
std::optional<Order> assign(const Dots& dots, const cv::Matx33d& toGrid, double dTolerance)
{
    Order order;
    order.fill(-1);
    for (int i = 0; i < kGridDots; ++i) {
        const cv::Point2d g = apply(toGrid, dots[i]);
        const int nColumn = int(std::lround(g.x));
        const int nRow = int(std::lround(g.y));
        if (!std::isfinite(g.x) || !std::isfinite(g.y) || nColumn < 0 || nColumn > kLast || nRow < 0
            || nRow > kLast)
            return std::nullopt;
        if (std::hypot(g.x - nColumn, g.y - nRow) > dTolerance)
            return std::nullopt;
        int& slot = order[kGridSide * nRow + nColumn];
        if (slot >= 0)
            return std::nullopt;
        slot = i;
    }
    return order;
}

}  // namespace

std::optional<Order> gridOrder(const Dots& dots)
{
    for (const cv::Point2d& p : dots)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return std::nullopt;
    const auto corners = outerCorners(dots);
    if (!corners)
        return std::nullopt;
    const std::array<cv::Point2f, 4> from = {
        cv::Point2f(float((*corners)[0].x), float((*corners)[0].y)),
        cv::Point2f(float((*corners)[1].x), float((*corners)[1].y)),
        cv::Point2f(float((*corners)[2].x), float((*corners)[2].y)),
        cv::Point2f(float((*corners)[3].x), float((*corners)[3].y))};
    const std::array<cv::Point2f, 4> to = {cv::Point2f(0, 0), cv::Point2f(kLast, 0),
                                           cv::Point2f(0, kLast), cv::Point2f(kLast, kLast)};
    const cv::Mat fromCorners = cv::getPerspectiveTransform(from.data(), to.data());
    if (fromCorners.empty())
        return std::nullopt;
    const cv::Matx33d toGrid(fromCorners);
    std::optional<Order> order = assign(dots, toGrid, kFirstToleranceUnits);
    for (int i = 0; order && i < kRefinements; ++i) {
        const auto refined = cameraToGrid(dots, *order);
        if (!refined)
            return std::nullopt;
        const std::optional<Order> next = assign(dots, *refined, kSlotToleranceUnits);
        if (!next || *next == *order)
            return next;
        order = next;
    }
    return std::nullopt;
}

}  // namespace slate
