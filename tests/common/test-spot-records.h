#pragma once
// The module's spot-run records as bytes, for feeding parsers.

#include <cstdint>
#include <vector>

namespace slate::test {

using Record = std::vector<std::uint8_t>;

// A run of nLength lit pixels from column nStart on row nRow.
inline Record runRecord(int nStart, int nRow, int nLength)
{
    return {0x24, 0x37, std::uint8_t(nStart >> 8), std::uint8_t(nStart), std::uint8_t(nRow >> 8),
            std::uint8_t(nRow), std::uint8_t(nLength >> 8), std::uint8_t(nLength), 0x25, 0x26};
}

inline const Record kEndOfFrameRecord = {0x24, 0x38, 0, 0, 0, 0, 0, 0, 0x25, 0x26};

}  // namespace slate::test
