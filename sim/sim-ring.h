#pragma once
// The driver's receive buffer: a fixed-size byte ring. Bytes that do not fit
// are dropped, as the real bridge loses what the host does not fetch.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace slate::sim {

class ByteRing {
public:
    explicit ByteRing(std::size_t nCapacity) : m_data(std::max<std::size_t>(1, nCapacity)) {}

    std::size_t size() const { return m_nSize; }
    std::size_t capacity() const { return m_data.size(); }
    std::size_t freeSpace() const { return m_data.size() - m_nSize; }
    void clear() { m_nHead = m_nSize = 0; }

    // Returns how many bytes were kept.
    std::size_t push(const std::uint8_t* pData, std::size_t nLength)
    {
        const std::size_t nKeep = std::min(nLength, freeSpace());
        std::size_t nTail = (m_nHead + m_nSize) % m_data.size();
        std::size_t nDone = 0;
        while (nDone < nKeep) {
            const std::size_t nChunk = std::min(nKeep - nDone, m_data.size() - nTail);
            std::memcpy(m_data.data() + nTail, pData + nDone, nChunk);
            nDone += nChunk;
            nTail = (nTail + nChunk) % m_data.size();
        }
        m_nSize += nKeep;
        return nKeep;
    }

    std::size_t pop(std::uint8_t* pOut, std::size_t nLength)
    {
        const std::size_t nTake = std::min(nLength, m_nSize);
        std::size_t nDone = 0;
        while (nDone < nTake) {
            const std::size_t nChunk = std::min(nTake - nDone, m_data.size() - m_nHead);
            std::memcpy(pOut + nDone, m_data.data() + m_nHead, nChunk);
            nDone += nChunk;
            m_nHead = (m_nHead + nChunk) % m_data.size();
        }
        m_nSize -= nTake;
        if (m_nSize == 0)
            m_nHead = 0;
        return nTake;
    }

private:
    std::vector<std::uint8_t> m_data;
    std::size_t m_nHead = 0;
    std::size_t m_nSize = 0;
};

}  // namespace slate::sim
