#include "calibration-points-grid.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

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

}  // namespace

namespace {

// The homography from the dots of the given slots to those slots. The
// homogeneous form on centred, scaled points: fixing h8 = 1 fails where the
// vanishing line runs near the camera's origin (steep wide-lens views), and
// raw pixel products make the system ill-conditioned.
std::optional<cv::Matx33d> slotsMap(const Dots& dots, const Order& order, const std::vector<int>& slots)
{
    const int n = int(slots.size());
    cv::Point2d centre;
    cv::Point2d gridCentre;
    for (int k : slots) {
        centre += dots[order[k]];
        gridCentre += slotPoint(k);
    }
    centre *= 1.0 / n;
    gridCentre *= 1.0 / n;
    double dSpread = 0.0;
    for (int k : slots)
        dSpread += std::hypot(dots[order[k]].x - centre.x, dots[order[k]].y - centre.y);
    dSpread /= n;
    if (!(dSpread > 0.0) || !std::isfinite(dSpread))
        return std::nullopt;
    const double dScale = std::sqrt(2.0) / dSpread;
    cv::Mat a(2 * n, 9, CV_64F, cv::Scalar(0));
    for (int i = 0; i < n; ++i) {
        const cv::Point2d p = (dots[order[slots[i]]] - centre) * dScale;
        const cv::Point2d g = slotPoint(slots[i]) - gridCentre;
        double* pX = a.ptr<double>(2 * i);
        double* pY = a.ptr<double>(2 * i + 1);
        pX[0] = p.x, pX[1] = p.y, pX[2] = 1.0, pX[6] = -p.x * g.x, pX[7] = -p.y * g.x, pX[8] = -g.x;
        pY[3] = p.x, pY[4] = p.y, pY[5] = 1.0, pY[6] = -p.x * g.y, pY[7] = -p.y * g.y, pY[8] = -g.y;
    }
    cv::Mat h;
    cv::SVD::solveZ(a, h);
    if (h.empty())
        return std::nullopt;
    const cv::Matx33d normalised(h.ptr<double>());
    const cv::Matx33d fromCamera(dScale, 0.0, -dScale * centre.x, 0.0, dScale, -dScale * centre.y, 0.0, 0.0, 1.0);
    const cv::Matx33d toGrid(1.0, 0.0, gridCentre.x, 0.0, 1.0, gridCentre.y, 0.0, 0.0, 1.0);
    const cv::Matx33d map = toGrid * normalised * fromCamera;
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(map.val[i]))
            return std::nullopt;
    return map;
}

}  // namespace

std::optional<cv::Matx33d> cameraToGridMap(const Dots& dots, const Order& order)
{
    std::vector<int> slots(kGridDots);
    std::iota(slots.begin(), slots.end(), 0);
    return slotsMap(dots, order, slots);
}

std::optional<cv::Matx33d> localCameraToGridMap(const Dots& dots, const Order& order, int nSlot)
{
    constexpr int kBlock = 3;
    const int nTop = std::clamp(nSlot / kGridSide - 1, 0, kGridSide - kBlock);
    const int nLeft = std::clamp(nSlot % kGridSide - 1, 0, kGridSide - kBlock);
    std::vector<int> slots;
    for (int r = nTop; r < nTop + kBlock; ++r)
        for (int c = nLeft; c < nLeft + kBlock; ++c)
            slots.push_back(kGridSide * r + c);
    return slotsMap(dots, order, slots);
}

namespace {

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
        const auto refined = cameraToGridMap(dots, *order);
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
