#pragma once
// What the module puts on the wire for one frame: in image output the frame
// marker and 307200 grey bytes; in spot output one run record per horizontal
// run of pixels above their block's threshold, then one end-of-frame record.

#include <array>
#include <cstdint>
#include <vector>

namespace slate::sim {

constexpr int kFrameBytes = 640 * 480;
constexpr std::array<std::uint8_t, 8> kFrameMarker{0x24, 0x26, 0x24, 0x26, 0x24, 0x26, 0x24, 0x26};
constexpr int kRecordBytes = 10;
constexpr std::uint8_t kRecordStart = 0x24;  // '$'
constexpr std::uint8_t kRecordRun = 0x37;    // '7'
constexpr std::uint8_t kRecordEndOfFrame = 0x38;  // '8'
constexpr std::uint8_t kRecordTail1 = 0x25;  // '%'
constexpr std::uint8_t kRecordTail2 = 0x26;  // '&'

constexpr int kBlockPx = 4;
constexpr int kMapColumns = 160;
constexpr int kMapRows = 121;  // the upload carries one row more than the image has blocks
constexpr std::uint8_t kBlockDisabled = 255;
using ThresholdMap = std::array<std::uint8_t, kMapColumns * kMapRows>;

void appendGreyFrame(const std::uint8_t* pImage, std::vector<std::uint8_t>& out);

// Returns the number of run records written. The record's start field is the
// first lit column minus one and its row field the row plus one, as the
// program reads them; a run can therefore not begin at column 0, and one
// that would is reported from column 1.
int appendSpotRuns(const std::uint8_t* pImage, const ThresholdMap& map, std::uint16_t nFrameNumber,
                   std::vector<std::uint8_t>& out);

// The same, with the map expanded once per upload to one threshold per
// pixel; a disabled block's 255 can never be exceeded, so it needs no test.
class SpotEncoder {
public:
    SpotEncoder();
    void setMap(const ThresholdMap& map);
    int append(const std::uint8_t* pImage, std::uint16_t nFrameNumber, std::vector<std::uint8_t>& out);

private:
    std::vector<std::uint8_t> m_thresholds;
    std::vector<std::uint8_t> m_lit;
};

}  // namespace slate::sim
