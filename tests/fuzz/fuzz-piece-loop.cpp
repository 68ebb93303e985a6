// The grey-stream piece loop against a plain byte-by-byte cutter: the same
// handler calls (previous frame's tail, then new data) for any stream and
// any sequence of read sizes, including counts beyond the buffer.

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz-target.h"
#include "tracking-reception.h"

using namespace slate;

namespace {

struct Call {
    bool bTail;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Call&) const = default;
};

// Reads cycle through the sizes; a size byte above 250 is a driver that
// reports more than it was asked for (the piece is refused).
struct Reads {
    std::vector<std::uint8_t> sizes;
    std::size_t nNext = 0;
    int next(bool& bOverlong)
    {
        const std::uint8_t n = sizes[nNext++ % sizes.size()];
        bOverlong = n > 250;
        return bOverlong ? kPieceBytes : n * kPieceBytes / 250;
    }
};

void referencePiece(const std::uint8_t* p, int n, int& nMatch, std::vector<Call>& calls)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        if (b == kFrameMarker[nMatch]) {
            if (++nMatch == kMarkerBytes) {
                nMatch = 0;
                calls.push_back({true, out});
                calls.push_back({false, std::vector<std::uint8_t>(p + i + 1, p + n)});
                return;
            }
            continue;
        }
        out.insert(out.end(), kFrameMarker.begin(), kFrameMarker.begin() + nMatch);
        if (b == kFrameMarker[0]) {
            nMatch = 1;
        } else {
            out.push_back(b);
            nMatch = 0;
        }
    }
    calls.push_back({false, out});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 2)
        return 0;
    const std::size_t nSizes = 1 + pData[0] % 16;
    if (nSize < 1 + nSizes)
        return 0;
    Reads reads{std::vector<std::uint8_t>(pData + 1, pData + 1 + nSizes)};
    const std::uint8_t* pStream = pData + 1 + nSizes;
    const std::size_t nStream = nSize - 1 - nSizes;

    // The program's loop, pass after pass as the worker runs it.
    std::vector<Call> actual;
    std::vector<int> pieceSizes;
    std::vector<bool> overlong;
    std::size_t nAt = 0;
    const LinkReadFn read = [&](FT_HANDLE, void* pBuffer, FT_DWORD, FT_DWORD* pRead) -> FT_STATUS {
        bool bOver = false;
        const int nWant = reads.next(bOver);
        const int nTake = int(std::min<std::size_t>(std::size_t(nWant), nStream - nAt));
        std::memcpy(pBuffer, pStream + nAt, std::size_t(nTake));
        nAt += std::size_t(nTake);
        pieceSizes.push_back(nTake);
        overlong.push_back(bOver);
        *pRead = bOver ? FT_DWORD(kPieceBytes + 1 + nTake) : FT_DWORD(nTake);
        return FT_OK;
    };
    ReceptionState reception;
    // The handler here never looks at it; made once, it costs nothing per run.
    static FrameAssembler frame;
    const GreyImageHandler handler = [&](int, const std::uint8_t* p, int n) {
        actual.push_back({reception.bFrameStart, std::vector<std::uint8_t>(p, p + n)});
    };
    for (int nPass = 0; nPass < 64 && nAt < nStream; ++nPass)
        runPieceLoop(read, nullptr, 0, reception, frame, handler, 4);

    std::vector<Call> expected;
    int nMatch = 0;
    std::size_t nFrom = 0;
    for (std::size_t k = 0; k < pieceSizes.size(); ++k) {
        if (!overlong[k])
            referencePiece(pStream + nFrom, pieceSizes[k], nMatch, expected);
        nFrom += std::size_t(pieceSizes[k]);
    }
    FUZZ_CHECK(actual == expected);
    FUZZ_CHECK(reception.nSyncMatch == nMatch);
    return 0;
}
