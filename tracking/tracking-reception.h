#pragma once
// What the camera module streams: grey frames cut at the marker "$&$&$&$&"
// and read in 640-byte pieces, or 10-byte spot-run records read in the
// batches the driver holds.
// Reception allocates nothing per piece: the piece record and the read
// buffers live on the worker's stack, the frame buffer is made once.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>

#include "settings-camera-geometry.h"
#include "tracking-link-io.h"

namespace slate {

inline constexpr int kPieceBytes = 640;
inline constexpr int kPiecesPerPass = 100;
inline constexpr int kDrainReadBytes = 65536;
inline constexpr int kDrainReads = 10;

inline constexpr int kMarkerBytes = 8;
inline constexpr std::array<std::uint8_t, kMarkerBytes> kFrameMarker = {0x24, 0x26, 0x24, 0x26,
                                                                       0x24, 0x26, 0x24, 0x26};
// A piece plus the marker bytes of a broken match carried in from the
// previous piece (at most 7), plus one spare.
inline constexpr int kPieceDataBytes = kPieceBytes + kMarkerBytes;

// Spot-run bytes taken at most per read: what the module has queued, which
// at 60 frames a second is a frame's records or less.
inline constexpr int kSpotReadBytes = 640;

// Per-camera reception state; reset on every state entry.
struct ReceptionState {
    int nSyncMatch = 0;    // marker bytes matched at the end of the previous piece
    int nDrainCount = 0;   // successful drain reads (grey states use it as a frame counter)
    bool bFrameStart = false;  // the last parsed piece held a marker
    // Spot bytes read but not yet handed on: those after an end-of-frame
    // record wait here while the other camera finishes its frame.
    std::array<std::uint8_t, kSpotReadBytes> spotBytes{};
    int nSpotAt = 0;
    int nSpotEnd = 0;

    void reset() { *this = ReceptionState{}; }
};

struct PieceRecord {
    std::int32_t nRead = 0;      // bytes the read delivered, 0 to 640
    std::int32_t nPos = 0;       // where new-frame data starts in data (0 without a marker)
    std::int32_t nSize = 0;      // new-frame bytes (or the whole payload) from nPos
    std::int32_t nTailPos = 0;   // previous frame's tail in data; always 0
    std::int32_t nTailSize = 0;  // bytes of the previous frame before the marker
    std::int32_t nStartMatch = 0;
    std::int32_t nDelRecoverySize = 0;  // carried-in marker bytes that turned out to be data
    std::int32_t nMatch = 0;
    std::array<std::uint8_t, kPieceDataBytes> data{};
};

// Cuts one piece (piece.nRead bytes of pBuffer) at the frame marker,
// continuing the match carried in reception.nSyncMatch. Only the first marker
// of a piece counts. Returns 0, or -1 for an impossible read size.
int parsePiece(const std::uint8_t* pBuffer, PieceRecord& piece, ReceptionState& reception);

// Collects one 640 x 480 frame from consecutive pieces.
class FrameAssembler {
public:
    // Fill position that marks a frame as too long.
    static constexpr std::uint32_t kSpoiled = kFrameBytes + 1;

    FrameAssembler();

    void reset() { m_nPosition = 0; }
    void spoil() { m_nPosition = kSpoiled; }
    bool isFull() const { return m_nPosition >= std::uint32_t(kFrameBytes); }
    bool isExactFrame() const { return m_nPosition == std::uint32_t(kFrameBytes); }
    // Negative once spoiled.
    int remaining() const { return kFrameBytes - int(m_nPosition); }
    void append(const std::uint8_t* pData, int nLength);

    std::uint32_t position() const { return m_nPosition; }
    const std::uint8_t* data() const { return m_pBuffer.get(); }

    // 640 x 480 CV_8UC1 / CV_8UC3 (v, v, v); the image is (re)made to that shape.
    void toImage(cv::Mat& image) const;
    void toColourImage(cv::Mat& image) const;

private:
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    std::uint32_t m_nPosition = 0;
};

// The opening of every grey-image handler: feeds the piece to the frame and
// tells whether a whole frame is ready, which is only when this call carries
// the previous frame's tail and exactly 307200 bytes came between two markers.
bool acceptGreyPiece(FrameAssembler& frame, const ReceptionState& reception,
                     const std::uint8_t* pData, int nLength);

// Called with consecutive pieces of one frame; reception.bFrameStart is set
// while the call carries a frame's tail.
using GreyImageHandler = std::function<void(int nDevNum, const std::uint8_t* pData, int nLength)>;

enum class PieceLoopEnd { PieceLimit, ShortRead, ReadError, ParseError };

// One worker pass over the grey stream: up to nMaxPieces reads of 640 bytes,
// each parsed and handed on (the old frame's tail first, then the frame
// assembler reset, then the new data). Ends early on a read or parse error
// and after a short read.
PieceLoopEnd runPieceLoop(const LinkReadFn& read, FT_HANDLE hDevice, int nDevNum,
                          ReceptionState& reception, FrameAssembler& frame,
                          const GreyImageHandler& handler, int nMaxPieces = kPiecesPerPass);

// Throws away what the module sent before a mode change: 65536-byte reads
// until ten have succeeded. A failed read ends the call so the worker gets to
// test its run flag; the next call carries on. Returns whether draining is
// done. pBuffer holds kDrainReadBytes.
bool drainReception(const LinkReadFn& read, FT_HANDLE hDevice, ReceptionState& reception,
                    std::uint8_t* pBuffer);

// ---- spot-run records

inline constexpr int kRecordBytes = 10;
inline constexpr std::uint8_t kRecordStart = 0x24;       // "$"
inline constexpr std::uint8_t kRecordTypeRun = 0x37;     // "7"
inline constexpr std::uint8_t kRecordTypeEndOfFrame = 0x38;  // "8"
inline constexpr std::uint8_t kRecordClose1 = 0x25;      // "%"
inline constexpr std::uint8_t kRecordClose2 = 0x26;      // "&"

struct RecordParser {
    int nIndex = 0;
    std::array<int, kRecordBytes> bytes{};

    void reset() { *this = RecordParser{}; }
};

enum class RecordKind { None, Run, EndOfFrame };

// Feeds one byte; tells when a run or an end-of-frame record is complete (its
// bytes are then in parser.bytes).
RecordKind feedRecordByte(RecordParser& parser, std::uint8_t nByte);

struct SpotRun {
    int nX0 = 0;      // first lit column
    int nRow = 0;
    int nLength = 0;  // pixels
};

// The run a complete run record describes.
SpotRun decodeRunRecord(const RecordParser& parser);

// The same from the record's ten bytes in place.
inline SpotRun decodeRunBytes(const std::uint8_t* pRecord)
{
    const auto word = [pRecord](int nAt) { return (int(pRecord[nAt]) << 8) | int(pRecord[nAt + 1]); };
    SpotRun run;
    run.nX0 = word(2) + 1;
    run.nRow = word(4);
    if (run.nRow != 0)
        --run.nRow;
    run.nLength = word(6);
    return run;
}

// A piece of the stream at once, continuing parser: onRun(const SpotRun&)
// for every run record, up to and including an end-of-frame record or to the
// end of the piece. Returns the bytes used and sets bEndOfFrame when an
// end-of-frame record ended the call. The records are those feedRecordByte
// gives byte by byte; whole records are checked in place, the byte-wise
// parser takes over only for a record cut by the piece's ends.
template <class OnRun>
int parseRecords(RecordParser& parser, const std::uint8_t* pBytes, int nBytes, bool& bEndOfFrame,
                 OnRun&& onRun)
{
    bEndOfFrame = false;
    int i = 0;
    // One byte through the byte-wise parser; true at an end-of-frame record.
    const auto feedOne = [&]() {
        const RecordKind eKind = feedRecordByte(parser, pBytes[i++]);
        if (eKind == RecordKind::Run)
            onRun(decodeRunRecord(parser));
        return eKind == RecordKind::EndOfFrame;
    };
    while (parser.nIndex != 0 && i < nBytes) {
        if (feedOne())
            return bEndOfFrame = true, i;
    }
    while (i < nBytes) {
        if (pBytes[i] != kRecordStart) {
            const void* pStart = std::memchr(pBytes + i, kRecordStart, std::size_t(nBytes - i));
            if (!pStart)
                return nBytes;
            i = int(static_cast<const std::uint8_t*>(pStart) - pBytes);
        }
        if (nBytes - i < kRecordBytes) {
            while (i < nBytes) {
                if (feedOne())
                    return bEndOfFrame = true, i;
            }
            return nBytes;
        }
        const std::uint8_t* pRecord = pBytes + i;
        const std::uint8_t nType = pRecord[1];
        if (nType != kRecordTypeRun && nType != kRecordTypeEndOfFrame) {
            // The type byte is used up with the "$", as byte by byte.
            i += 2;
            continue;
        }
        i += kRecordBytes;
        if (pRecord[8] != kRecordClose1 || pRecord[9] != kRecordClose2)
            continue;
        if (nType == kRecordTypeEndOfFrame)
            return bEndOfFrame = true, i;
        onRun(decodeRunBytes(pRecord));
    }
    return nBytes;
}

// Lights the run in a 640 x 480 CV_8UC1 spot image; parts off the image are
// left out. Returns the pixels it lit (empty when none), so a user can keep
// to the part of the image that spots reached.
cv::Rect paintRunRecord(const RecordParser& parser, cv::Mat& spotImage);

}  // namespace slate
