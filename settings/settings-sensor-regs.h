#pragma once
// Shadow of eight sensor registers of one camera module, so that mode changes
// can skip writes that would not change a register. Every update changes the
// image first and reports whether the register's value differs afterwards
// ("changed"); the image is never reset once the store exists.

#include <cstdint>

namespace slate {

class SensorRegImage {
public:
    static constexpr std::uint8_t kStart13 = 0x8B;
    static constexpr std::uint8_t kStart14 = 0x40;
    static constexpr std::uint8_t kStart3E = 0xE2;
    static constexpr std::uint8_t kStart46 = 0x00;
    static constexpr std::uint8_t kStart63 = 0xF0;
    static constexpr std::uint8_t kStart64 = 0xBF;
    static constexpr std::uint8_t kStartA6 = 0x20;
    static constexpr std::uint8_t kStartAC = 0xFF;

    // Current image of a shadowed register; 0 for any other address.
    std::uint8_t value(std::uint8_t nAddress) const;

    // 0x13: bits 6, 5, 4, 2, 1, 0 cleared; bits 7 and 3 kept.
    bool update13();
    // 0x14: bit 7 cleared, bits 6..4 set to 4, bits 3..0 kept.
    bool update14();
    // 0x3E: every bit cleared.
    bool update3E();
    // 0x46: bit 0 = lens bit.
    bool update46(bool bLens);
    // 0x63: bits 7 and 6 both = calibration bit.
    bool update63(bool bCalib);
    // 0x64: bit 2 = alignment bit; bits 1 and 0 set.
    bool update64(bool bAlign);
    // 0xA6: bit 2 = calibration bit.
    bool updateA6(bool bCalib);
    // 0xAC: bits 7..4 = the four-bit pattern (low nibble of nPattern).
    bool updateAC(std::uint8_t nPattern);

    // Bit 6 of 0x63 mirrors the calibration bit (both bits are set together).
    bool calibBit63() const { return (m_n63 & 0x40) != 0; }
    bool calibBitA6() const { return (m_nA6 & 0x04) != 0; }
    bool lensBit() const { return (m_n46 & 0x01) != 0; }

    bool operator==(const SensorRegImage&) const = default;

private:
    static bool store(std::uint8_t& nReg, std::uint8_t nNew);

    std::uint8_t m_n13 = kStart13;
    std::uint8_t m_n14 = kStart14;
    std::uint8_t m_n3E = kStart3E;
    std::uint8_t m_n46 = kStart46;
    std::uint8_t m_n63 = kStart63;
    std::uint8_t m_n64 = kStart64;
    std::uint8_t m_nA6 = kStartA6;
    std::uint8_t m_nAC = kStartAC;
};

}  // namespace slate
