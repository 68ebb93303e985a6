#include "tracking-reception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace slate {

namespace {

constexpr std::uint8_t kDollar = 0x24;  // "$"
constexpr std::uint8_t kAmp = 0x26;     // "&"
constexpr std::uint8_t kPercent = kRecordClose1;
constexpr std::uint8_t kTypeRun = kRecordTypeRun;
constexpr std::uint8_t kTypeEndOfFrame = kRecordTypeEndOfFrame;

constexpr int kMaxPayload = kPieceDataBytes - 1;

bool isMarkerByte(std::uint8_t nByte)
{
    return nByte == kDollar || nByte == kAmp;
}

struct PlainSpan {
    int nEnd;         // bytes from the start up to here are data
    int nExactUntil;  // from nEnd up to here bytes must be matched one by one
};

// With no match in progress at nFrom: how far the bytes are certainly data.
// Every byte of a marker is "$" or "&", so one byte in eight that is neither
// rules out every start up to it. A hit, and the last seven bytes (a marker
// may begin there and end in the next piece), go to the exact match.
PlainSpan plainDataFrom(const std::uint8_t* pBuffer, int nFrom, int nRead)
{
    int k = nFrom + kMarkerBytes - 1;
    while (k < nRead && !isMarkerByte(pBuffer[k]))
        k += kMarkerBytes;
    const int nStart = std::min(k - (kMarkerBytes - 1), nRead);
    if (k >= nRead)
        return {nStart, nRead};
    // A lone "$" or "&" among dark pixels is common: when the run of such
    // bytes around the hit is too short for a marker and ends inside the
    // piece, it and the byte ending it are data as well.
    int nRunStart = k;
    while (nRunStart > nStart && isMarkerByte(pBuffer[nRunStart - 1]))
        --nRunStart;
    int nRunEnd = k + 1;
    while (nRunEnd < nRead && nRunEnd - nRunStart < kMarkerBytes && isMarkerByte(pBuffer[nRunEnd]))
        ++nRunEnd;
    if (nRunEnd < nRead && nRunEnd - nRunStart < kMarkerBytes)
        return {nRunEnd + 1, nRunEnd + 1};
    return {nStart, k + 1};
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
    int nExactUntil = 0;  // bytes below this are matched one at a time
    while (i < nRead) {
        if (nMatch == 0 && i >= nExactUntil) {
            const PlainSpan span = plainDataFrom(pBuffer, i, nRead);
            std::memcpy(pOut + nOut, pBuffer + i, std::size_t(span.nEnd - i));
            nOut += span.nEnd - i;
            i = span.nEnd;
            nExactUntil = span.nExactUntil;
            continue;
        }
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
