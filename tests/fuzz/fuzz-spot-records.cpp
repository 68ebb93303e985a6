// Spot-run records, byte by byte as the tracker reads them: the parser finds
// exactly the records a plain scan of the stream finds, and the painter
// lights exactly the pixels those records name, nothing else.

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz-target.h"
#include "tracking-reception.h"

using namespace slate;

namespace {

struct Found {
    bool bRun;
    int nX0, nRow, nLength;
};

int word(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// A record: "$", a type byte "7" (run) or "8" (end of frame), six data
// bytes, "%", "&". A "$" whose next byte is no type starts nothing, and that
// byte is not looked at as a "$" again; a record with a bad ending is
// consumed whole.
std::vector<Found> scan(const std::uint8_t* p, std::size_t n)
{
    std::vector<Found> found;
    std::size_t i = 0;
    while (i < n) {
        if (p[i] != '$') {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break;
        if (p[i + 1] != '7' && p[i + 1] != '8') {
            i += 2;
            continue;
        }
        if (i + 10 > n)
            break;
        const std::uint8_t* r = p + i;
        if (r[8] == '%' && r[9] == '&') {
            const int nRow = word(r + 4);
            found.push_back({r[1] == '7', word(r + 2) + 1, nRow == 0 ? 0 : nRow - 1, word(r + 6)});
        }
        i += 10;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    // Kept clear between runs: only the rows a run painted are cleared again.
    static cv::Mat spot = cv::Mat::zeros(kFrameHeight, kFrameWidth, CV_8UC1);
    static cv::Mat expected = cv::Mat::zeros(kFrameHeight, kFrameWidth, CV_8UC1);

    RecordParser parser;
    std::vector<Found> parsed;
    for (std::size_t i = 0; i < nSize; ++i) {
        const RecordKind kind = feedRecordByte(parser, pData[i]);
        if (kind == RecordKind::None)
            continue;
        const SpotRun run = decodeRunRecord(parser);
        parsed.push_back({kind == RecordKind::Run, run.nX0, run.nRow, run.nLength});
        if (kind == RecordKind::Run)
            paintRunRecord(parser, spot);
    }

    const std::vector<Found> scanned = scan(pData, nSize);
    FUZZ_CHECK(parsed.size() == scanned.size());
    std::vector<int> rows;
    for (std::size_t k = 0; k < scanned.size(); ++k) {
        const Found& a = parsed[k];
        const Found& b = scanned[k];
        FUZZ_CHECK(a.bRun == b.bRun && a.nX0 == b.nX0 && a.nRow == b.nRow && a.nLength == b.nLength);
        if (!b.bRun || b.nRow >= kFrameHeight)
            continue;
        for (int x = b.nX0; x < b.nX0 + b.nLength && x < kFrameWidth; ++x)
            expected.at<std::uint8_t>(b.nRow, x) = 255;
        rows.push_back(b.nRow);
    }
    // The named rows match, and no pixel is lit outside them.
    for (int nRow : rows)
        FUZZ_CHECK(std::equal(spot.ptr(nRow), spot.ptr(nRow) + kFrameWidth, expected.ptr(nRow)));
    for (int nRow : rows) {
        spot.row(nRow).setTo(0);
        expected.row(nRow).setTo(0);
    }
    FUZZ_CHECK(cv::countNonZero(spot) == 0);
    return 0;
}
