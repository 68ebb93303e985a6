#include "tracking-reception.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/imgproc.hpp>

namespace slate {

namespace {

constexpr std::uint8_t kDollar = 0x24;  // "$"
constexpr std::uint8_t kAmp = 0x26;     // "&"
constexpr std::uint8_t kPercent = kRecordClose1;
constexpr std::uint8_t kTypeRun = kRecordTypeRun;
constexpr std::uint8_t kTypeEndOfFrame = kRecordTypeEndOfFrame;

constexpr int kMaxPayload = kPieceDataBytes - 1;

// Copies the bytes from nFrom on to pOut while it looks for the first whole
// marker starting there; returns where it starts (bytes up to it copied,
// perhaps a few more), or -1 with every byte copied. Candidates are
// positions holding "$&$" with "&" seven bytes on, 32 at a time where SSE2 is
// there, each then compared in full; a dark camera picture, whose pixels
// hover round "$" and "&", gives few.
int copyUpToMarker(const std::uint8_t* pBuffer, int nFrom, int nRead, std::uint8_t* pOut)
{
    int j = nFrom;
    std::uint64_t nMarker = 0;
    std::memcpy(&nMarker, kFrameMarker.data(), kMarkerBytes);
    const auto isMarkerAt = [pBuffer, nMarker](int k) {
        std::uint64_t nBytes = 0;
        std::memcpy(&nBytes, pBuffer + k, kMarkerBytes);
        return nBytes == nMarker;
    };
#if defined(__SSE2__)
    const __m128i dollar = _mm_set1_epi8(char(kDollar));
    const __m128i amp = _mm_set1_epi8(char(kAmp));
    const auto load = [pBuffer](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBuffer + k)); };
    // Candidate starts among the 16 positions from k, their bytes copied.
    const auto candidates = [&](int k) {
        const __m128i bytes = load(k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + (k - nFrom)), bytes);
        const __m128i first = _mm_cmpeq_epi8(bytes, dollar);
        const __m128i second = _mm_cmpeq_epi8(load(k + 1), amp);
        const __m128i third = _mm_cmpeq_epi8(load(k + 2), dollar);
        const __m128i last = _mm_cmpeq_epi8(load(k + kMarkerBytes - 1), amp);
        return unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(first, second), _mm_and_si128(third, last))));
    };
    // Positions j .. j + 31 need bytes up to j + 38.
    for (; j + 32 + kMarkerBytes - 1 <= nRead; j += 32) {
        const unsigned nLow = candidates(j);
        const unsigned nHigh = candidates(j + 16);
        std::uint32_t nMask = nLow | (nHigh << 16);
        while (nMask != 0) {
            const int k = j + std::countr_zero(nMask);
            if (isMarkerAt(k))
                return k;
            nMask &= nMask - 1;
        }
    }
#endif
    const int nRest = j;
    for (; j + kMarkerBytes <= nRead; ++j) {
        if (pBuffer[j] == kDollar && isMarkerAt(j))
            break;
    }
    const bool bFound = j + kMarkerBytes <= nRead;
    const int nEnd = bFound ? j : nRead;
    std::memcpy(pOut + (nRest - nFrom), pBuffer + nRest, std::size_t(nEnd - nRest));
    return bFound ? j : -1;
}

// The marker bytes matched at the end of the buffer from nFrom on: the
// longest end that is a beginning of the marker, "$&$..." (a whole one is
// not there). Such an end alternates "$" and "&" and starts with "$".
int endMatch(const std::uint8_t* pBuffer, int nFrom, int nRead)
{
    const int nMost = std::min(kMarkerBytes - 1, nRead - nFrom);
    int nRun = 0;
    while (nRun < nMost) {
        const std::uint8_t nByte = pBuffer[nRead - 1 - nRun];
        if ((nByte != kDollar && nByte != kAmp) || (nRun > 0 && nByte == pBuffer[nRead - nRun]))
            break;
        ++nRun;
    }
    if (nRun > 0 && pBuffer[nRead - nRun] != kDollar)
        --nRun;
    return nRun;
}

}  // namespace

int parsePiece(const std::uint8_t* pBuffer, PieceRecord& piece, ReceptionState& reception)
{
    reception.bFrameStart = false;
    piece.nPos = 0;
    piece.nSize = 0;
    piece.nTailPos = 0;
    piece.nTailSize = 0;
    piece.nDelRecoverySize = 0;

    int nMatch = reception.nSyncMatch;
    if (nMatch < 0 || nMatch >= kMarkerBytes)
        nMatch = 0;
    piece.nMatch = nMatch;
    piece.nStartMatch = nMatch;

    const int nRead = piece.nRead;
    if (nRead < 0 || nRead > kPieceBytes)
        return -1;

    // Data bytes go straight to their place in data; the reinstated bytes of
    // a broken carried-in match are the marker's own prefix, so they need no
    // copy of the previous piece.
    std::uint8_t* pOut = piece.data.data();
    int nOut = 0;
    bool bCarried = nMatch > 0;
    bool bFound = false;
    int i = 0;
    // A match carried in goes on byte by byte until it completes or breaks.
    while (nMatch > 0 && i < nRead) {
        const std::uint8_t nByte = pBuffer[i++];
        if (nByte == kFrameMarker[nMatch]) {
            if (++nMatch == kMarkerBytes) {
                bFound = true;
                nMatch = 0;
                break;
            }
            continue;
        }
        // A broken match: its bytes were data. For this marker the only byte
        // that can restart a match is "$", and it restarts it at 1.
        if (bCarried)
            piece.nDelRecoverySize = piece.nStartMatch;
        bCarried = false;
        std::memcpy(pOut + nOut, kFrameMarker.data(), std::size_t(nMatch));
        nOut += nMatch;
        if (nByte == kDollar) {
            nMatch = 1;
        } else {
            pOut[nOut++] = nByte;
            nMatch = 0;
        }
    }
    // From a clean start the stream search stops at the first whole marker,
    // and all before it is data; without one, all but a marker's beginning
    // at the very end is.
    if (!bFound && i < nRead) {
        const int nAt = copyUpToMarker(pBuffer, i, nRead, pOut + nOut);
        const int nDataEnd = nAt >= 0 ? nAt : nRead - endMatch(pBuffer, i, nRead);
        nOut += nDataEnd - i;
        if (nAt >= 0) {
            bFound = true;
            i = nAt + kMarkerBytes;
        } else {
            nMatch = nRead - nDataEnd;
            i = nRead;
        }
    }

    if (bFound) {
        reception.bFrameStart = true;
        piece.nTailSize = nOut;
        piece.nPos = i;
        piece.nSize = nRead - i;
    } else {
        piece.nSize = nOut;
    }
    piece.nMatch = nMatch;
    reception.nSyncMatch = nMatch;

    if (piece.nSize > kMaxPayload || piece.nSize < 0) {
        std::printf("nPos(%d) / nSize(%d) / nDelRecoverySize(%d) \n", piece.nPos, piece.nSize,
                    piece.nDelRecoverySize);
        return -1;
    }
    // The tail ends before nPos (at most 7 reinstated bytes ahead of what
    // preceded an 8-byte marker), so the new frame's data keeps its place.
    if (bFound)
        std::memcpy(pOut + piece.nPos, pBuffer + piece.nPos, std::size_t(piece.nSize));
    return 0;
}

// ---- frame assembler

FrameAssembler::FrameAssembler() : m_pBuffer(new std::uint8_t[kFrameBytes]()) {}

void FrameAssembler::append(const std::uint8_t* pData, int nLength)
{
    const int nCopy = std::min(remaining(), nLength);
    if (nCopy < 1)
        return;
    std::memcpy(m_pBuffer.get() + m_nPosition, pData, std::size_t(nCopy));
    m_nPosition += std::uint32_t(nCopy);
}

void FrameAssembler::toImage(cv::Mat& image) const
{
    image.create(kFrameHeight, kFrameWidth, CV_8UC1);
    for (int nRow = 0; nRow < kFrameHeight; ++nRow)
        std::memcpy(image.ptr(nRow), m_pBuffer.get() + nRow * kFrameWidth, kFrameWidth);
}

void FrameAssembler::toColourImage(cv::Mat& image) const
{
    const cv::Mat grey(kFrameHeight, kFrameWidth, CV_8UC1, m_pBuffer.get());
    image.create(kFrameHeight, kFrameWidth, CV_8UC3);
    cv::cvtColor(grey, image, cv::COLOR_GRAY2BGR);
}

bool acceptGreyPiece(FrameAssembler& frame, const ReceptionState& reception,
                     const std::uint8_t* pData, int nLength)
{
    // A frame that reached exactly 307200 bytes and then gets more is spoiled
    // too; otherwise a frame one byte too long whose first 307200 bytes end
    // on a piece boundary would pass as whole.
    if (nLength > frame.remaining())
        frame.spoil();
    else
        frame.append(pData, nLength);
    return reception.bFrameStart && frame.isExactFrame();
}

PieceLoopEnd runPieceLoop(const LinkReadFn& read, FT_HANDLE hDevice, int nDevNum,
                          ReceptionState& reception, FrameAssembler& frame,
                          const GreyImageHandler& handler, int nMaxPieces)
{
    std::uint8_t buffer[kPieceBytes];
    PieceRecord piece;
    for (int n = 0; n < nMaxPieces; ++n) {
        FT_DWORD nBytesRead = 0;
        if (read(hDevice, buffer, kPieceBytes, &nBytesRead) != FT_OK)
            return PieceLoopEnd::ReadError;
        // A count beyond the buffer is refused by parsePiece, not wrapped.
        piece.nRead = nBytesRead > FT_DWORD(kPieceBytes) ? kPieceBytes + 1 : int(nBytesRead);
        if (parsePiece(buffer, piece, reception) != 0)
            return PieceLoopEnd::ParseError;
        if (reception.bFrameStart) {
            handler(nDevNum, piece.data.data() + piece.nTailPos, piece.nTailSize);
            frame.reset();
        }
        reception.bFrameStart = false;
        handler(nDevNum, piece.data.data() + piece.nPos, piece.nSize);
        if (piece.nRead < kPieceBytes)
            return PieceLoopEnd::ShortRead;
    }
    return PieceLoopEnd::PieceLimit;
}

bool drainReception(const LinkReadFn& read, FT_HANDLE hDevice, ReceptionState& reception,
                    std::uint8_t* pBuffer)
{
    while (reception.nDrainCount < kDrainReads) {
        FT_DWORD nBytesRead = 0;
        if (read(hDevice, pBuffer, kDrainReadBytes, &nBytesRead) != FT_OK)
            return false;
        ++reception.nDrainCount;
    }
    return true;
}

// ---- spot-run records

RecordKind feedRecordByte(RecordParser& parser, std::uint8_t nByte)
{
    auto& bytes = parser.bytes;
    bytes[parser.nIndex] = nByte;
    if (parser.nIndex == 0) {
        if (nByte == kDollar)
            parser.nIndex = 1;
        return RecordKind::None;
    }
    // A bad byte ends the record and is not looked at again as a "$".
    if (bytes[1] != kTypeRun && bytes[1] != kTypeEndOfFrame) {
        parser.nIndex = 0;
        return RecordKind::None;
    }
    if (parser.nIndex < kRecordBytes - 1) {
        ++parser.nIndex;
        return RecordKind::None;
    }
    parser.nIndex = 0;
    if (nByte != kAmp || bytes[8] != kPercent)
        return RecordKind::None;
    return bytes[1] == kTypeRun ? RecordKind::Run : RecordKind::EndOfFrame;
}

SpotRun decodeRunRecord(const RecordParser& parser)
{
    std::uint8_t record[kRecordBytes];
    for (int i = 0; i < kRecordBytes; ++i)
        record[i] = std::uint8_t(parser.bytes[i]);
    return decodeRunBytes(record);
}

cv::Rect paintRunRecord(const RecordParser& parser, cv::Mat& spotImage)
{
    const SpotRun run = decodeRunRecord(parser);
    if (run.nRow >= kFrameHeight)
        return {};
    const int nEnd = std::min(run.nX0 + run.nLength, kFrameWidth);
    if (run.nX0 >= nEnd)
        return {};
    std::uint8_t* pRow = spotImage.ptr(run.nRow);
    std::memset(pRow + run.nX0, 255, std::size_t(nEnd - run.nX0));
    return {run.nX0, run.nRow, nEnd - run.nX0, 1};
}

}  // namespace slate
