/*
 * Turns one camera picture into the bytes of the wire, appended to the caller's buffer and never
 * clearing it. Grey output is the marker followed by the raw pixels. Spot output needs a threshold
 * map, which SpotEncoder spreads over the pixels once and then compares with each picture.
 * append() scans the resulting mask row by row, writes a record per run and closes the frame with
 * an end record, even when nothing was lit.
 */
#include "sim-stream.h"

#include <cstring>

#include <opencv2/core.hpp>

#include "sim-optics.h"

namespace slate::sim {

namespace {

void appendRecord(std::vector<std::uint8_t>& out, std::uint8_t nType, std::uint16_t nA, std::uint16_t nB,
                  std::uint16_t nC)
{
    // The three numbers go out high byte first: 640 becomes 0x02 0x80.
    const std::uint8_t record[kRecordBytes] = {
        kRecordStart, nType,
        static_cast<std::uint8_t>(nA >> 8), static_cast<std::uint8_t>(nA & 0xFF),
        static_cast<std::uint8_t>(nB >> 8), static_cast<std::uint8_t>(nB & 0xFF),
        static_cast<std::uint8_t>(nC >> 8), static_cast<std::uint8_t>(nC & 0xFF),
        kRecordTail1, kRecordTail2};
    out.insert(out.end(), record, record + kRecordBytes);
}

}  // namespace

void appendGreyFrame(const std::uint8_t* pImage, std::vector<std::uint8_t>& out)
{
    out.insert(out.end(), kFrameMarker.begin(), kFrameMarker.end());
    out.insert(out.end(), pImage, pImage + kFrameBytes);
}

int appendSpotRuns(const std::uint8_t* pImage, const ThresholdMap& map, std::uint16_t nFrameNumber,
                   std::vector<std::uint8_t>& out)
{
    SpotEncoder encoder;
    encoder.setMap(map);
    return encoder.append(pImage, nFrameNumber, out);
}

// Until setMap() is called every pixel has the disabled threshold, so append() finds no runs.
SpotEncoder::SpotEncoder() : m_thresholds(kFrameBytes, kBlockDisabled), m_lit(kFrameBytes, 0) {}

void SpotEncoder::setMap(const ThresholdMap& map)
{
    for (int y = 0; y < kCameraHeight; ++y) {
        // Pixel row 5 takes its thresholds from map row 1, at offset 160. The 480 pixel rows use
        // map rows 0 to 119, so the last uploaded row is not read.
        const std::uint8_t* pBlocks = map.data() + (y / kBlockPx) * kMapColumns;
        std::uint8_t* pRow = m_thresholds.data() + y * kCameraWidth;
        for (int x = 0; x < kCameraWidth; ++x)
            pRow[x] = pBlocks[x / kBlockPx];
    }
}

int SpotEncoder::append(const std::uint8_t* pImage, std::uint16_t nFrameNumber, std::vector<std::uint8_t>& out)
{
    const cv::Mat image(kCameraHeight, kCameraWidth, CV_8UC1, const_cast<std::uint8_t*>(pImage));
    const cv::Mat thresholds(kCameraHeight, kCameraWidth, CV_8UC1, m_thresholds.data());
    cv::Mat lit(kCameraHeight, kCameraWidth, CV_8UC1, m_lit.data());
    // lit already has the size and type of the result, so OpenCV writes straight into m_lit. Lit
    // pixels become 255 and the others 0, which the memchr below relies on.
    cv::compare(image, thresholds, lit, cv::CMP_GT);
    int nRuns = 0;
    for (int y = 0; y < kCameraHeight; ++y) {
        const std::uint8_t* pRow = m_lit.data() + y * kCameraWidth;
        const std::uint8_t* pEnd = pRow + kCameraWidth;
        const std::uint8_t* p = pRow;
        // After a run that reaches the right edge the remaining length is 0, so memchr returns
        // null and the row ends.
        while ((p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(pEnd - p))))) {
            const std::uint8_t* pRunEnd = p;
            while (pRunEnd < pEnd && *pRunEnd)
                ++pRunEnd;
            const int nStart = static_cast<int>(p - pRow);
            const int nFirst = nStart == 0 ? 1 : nStart;
            // Lit columns 0 to 4 give nFirst 1 and length 4, sent with start field 0. A lone pixel
            // in column 0 gives length 0 and no record.
            const int nLength = static_cast<int>(pRunEnd - pRow) - nFirst;
            if (nLength > 0) {
                appendRecord(out, kRecordRun, static_cast<std::uint16_t>(nFirst - 1), static_cast<std::uint16_t>(y + 1),
                             static_cast<std::uint16_t>(nLength));
                ++nRuns;
            }
            p = pRunEnd;
        }
    }
    // Bytes 2 to 7 of the end record are ours: frame number and run count,
    // handy when reading a capture of the stream.
    appendRecord(out, kRecordEndOfFrame, nFrameNumber, static_cast<std::uint16_t>(nRuns & 0xFFFF), 0);
    return nRuns;
}

}  // namespace slate::sim
