#include "sim-stream.h"

namespace slate::sim {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void appendRecord(std::vector<std::uint8_t>& out, std::uint8_t nType, std::uint16_t nA, std::uint16_t nB,
                  std::uint16_t nC)
{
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
    int nRuns = 0;
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* pRow = pImage + y * kWidth;
        const std::uint8_t* pThresholds = map.data() + (y / kBlockPx) * kMapColumns;
        int nRunStart = -1;
        for (int x = 0; x <= kWidth; ++x) {
            bool bLit = false;
            if (x < kWidth) {
                const std::uint8_t nThreshold = pThresholds[x / kBlockPx];
                bLit = nThreshold != kBlockDisabled && pRow[x] > nThreshold;
            }
            if (bLit && nRunStart < 0) {
                nRunStart = x;
            } else if (!bLit && nRunStart >= 0) {
                const int nFirst = nRunStart == 0 ? 1 : nRunStart;
                const int nLength = x - nFirst;
                if (nLength > 0) {
                    appendRecord(out, kRecordRun, static_cast<std::uint16_t>(nFirst - 1),
                                 static_cast<std::uint16_t>(y + 1), static_cast<std::uint16_t>(nLength));
                    ++nRuns;
                }
                nRunStart = -1;
            }
        }
    }
    // Bytes 2 to 7 of the end record are ours: frame number and run count,
    // handy when reading a capture of the stream.
    appendRecord(out, kRecordEndOfFrame, nFrameNumber, static_cast<std::uint16_t>(nRuns & 0xFFFF), 0);
    return nRuns;
}

}  // namespace slate::sim
