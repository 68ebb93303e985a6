#pragma once
// Spot images as the module reports them: one run record per horizontal run
// of lit pixels, then the end-of-frame record.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "settings-camera-geometry.h"

namespace slate::test {

inline void appendRunRecord(std::vector<std::uint8_t>& out, int nFirstColumn, int nRow,
                            int nLength)
{
    // The start field is the first column - 1, the row field the row + 1.
    const int nStart = nFirstColumn - 1;
    const int nRowField = nRow + 1;
    out.insert(out.end(), {0x24, 0x37, std::uint8_t(nStart >> 8), std::uint8_t(nStart),
                           std::uint8_t(nRowField >> 8), std::uint8_t(nRowField),
                           std::uint8_t(nLength >> 8), std::uint8_t(nLength), 0x25, 0x26});
}

inline void appendEndOfFrame(std::vector<std::uint8_t>& out)
{
    out.insert(out.end(), {0x24, 0x38, 0, 0, 0, 0, 0, 0, 0x25, 0x26});
}

// The records of a 640 x 480 image's non-zero pixels. A run cannot start at
// column 0 (the module reports it from column 1).
inline std::vector<std::uint8_t> spotRecords(const cv::Mat& image)
{
    std::vector<std::uint8_t> out;
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* pRow = image.ptr<std::uint8_t>(y);
        for (int x = 1; x < image.cols;) {
            if (!pRow[x]) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < image.cols && pRow[x])
                ++x;
            appendRunRecord(out, x0, y, x - x0);
        }
    }
    appendEndOfFrame(out);
    return out;
}

inline cv::Mat blankSpots()
{
    return cv::Mat(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0));
}

}  // namespace slate::test
