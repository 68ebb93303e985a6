#pragma once
// A camera stream as data: bytes handed out by a fake link read in chunks
// the test chooses, and a grey-image handler that collects what reception
// delivers, frame by frame.

#include <cstdint>
#include <cstring>
#include <vector>

#include "tracking-reception.h"

namespace slate::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes markerBytes()
{
    return Bytes(kFrameMarker.begin(), kFrameMarker.end());
}

inline void appendBytes(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Hands out the stream; each read delivers the next scripted chunk size
// (capped at what was asked), or as much as asked once the script is spent.
class ScriptedStream {
public:
    explicit ScriptedStream(Bytes bytes, std::vector<int> chunks = {})
        : m_bytes(std::move(bytes)), m_chunks(std::move(chunks))
    {
    }

    LinkReadFn reader()
    {
        return [this](FT_HANDLE, void* pBuffer, FT_DWORD nLength, FT_DWORD* pBytesRead) {
            ++m_nReads;
            FT_DWORD n = nLength;
            if (m_nChunk < m_chunks.size())
                n = std::min<FT_DWORD>(n, FT_DWORD(m_chunks[m_nChunk++]));
            n = std::min<FT_DWORD>(n, FT_DWORD(m_bytes.size() - m_nPos));
            std::memcpy(pBuffer, m_bytes.data() + m_nPos, n);
            m_nPos += n;
            *pBytesRead = n;
            return FT_STATUS(FT_OK);
        };
    }

    bool done() const { return m_nPos == m_bytes.size(); }
    int reads() const { return m_nReads; }

private:
    Bytes m_bytes;
    std::vector<int> m_chunks;
    std::size_t m_nPos = 0;
    std::size_t m_nChunk = 0;
    int m_nReads = 0;
};

// Splits what reception hands on into frames: a call that carries a tail
// closes the current frame.
struct FrameCollector {
    ReceptionState* pReception = nullptr;
    std::vector<Bytes> frames{Bytes{}};
    int nCalls = 0;

    GreyImageHandler handler()
    {
        return [this](int, const std::uint8_t* pData, int nLength) {
            ++nCalls;
            frames.back().insert(frames.back().end(), pData, pData + nLength);
            if (pReception->bFrameStart)
                frames.emplace_back();
        };
    }
};

// Reads the whole stream through the piece loop, one pass after another.
inline void readAll(ScriptedStream& stream, ReceptionState& reception, FrameAssembler& frame,
                    const GreyImageHandler& handler)
{
    const LinkReadFn read = stream.reader();
    while (!stream.done())
        runPieceLoop(read, nullptr, 0, reception, frame, handler);
}

}  // namespace slate::test
