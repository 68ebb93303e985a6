#pragma once
// Border following as the contour search does it: the outer border of an
// 8-connected blob from its first pixel in raster order, looking left of it
// first, kept as the points where the direction changes (the simple chain
// approximation), so the points are those of the search's outer contour.

#include <vector>

#include <opencv2/core.hpp>

namespace slate {

// inside(p) tells the blob's pixels from the rest; it is asked only about
// the blob's pixels and their eight neighbours.
template <class Inside>
void followOuterBorder(Inside inside, cv::Point start, std::vector<cv::Point>& points)
{
    static constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    const auto step = [](cv::Point p, int s) { return cv::Point(p.x + kDx[s], p.y + kDy[s]); };

    points.clear();
    constexpr int kOuterStart = 4;
    int s = kOuterStart;
    cv::Point first;
    do {
        s = (s - 1) & 7;
        first = step(start, s);
    } while (!inside(first) && s != kOuterStart);
    if (s == kOuterStart) {
        points.push_back(start);
        return;
    }
    cv::Point p3 = start;
    int nPrev = s ^ 4;
    for (;;) {
        // Counter-clockwise from the direction it came from.
        const int nFrom = s;
        cv::Point p4;
        for (int k = 1; k <= 8; ++k) {
            s = (nFrom + k) & 7;
            p4 = step(p3, s);
            if (inside(p4))
                break;
        }
        if (s != nPrev) {
            points.push_back(p3);
            nPrev = s;
        }
        if (p4 == start && p3 == first)
            break;
        p3 = p4;
        s = (s + 4) & 7;
    }
}

}  // namespace slate
