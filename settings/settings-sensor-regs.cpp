/*
 * Each update computes a register's new byte from its old one with masks and passes both to
 * store(), which writes the image and returns true just when the value differs, so repeating an
 * update returns false.
 */
#include "settings-sensor-regs.h"

namespace slate {

std::uint8_t SensorRegImage::value(std::uint8_t nAddress) const
{
    switch (nAddress) {
    case 0x13: return m_n13;
    case 0x14: return m_n14;
    case 0x3E: return m_n3E;
    case 0x46: return m_n46;
    case 0x63: return m_n63;
    case 0x64: return m_n64;
    case 0xA6: return m_nA6;
    case 0xAC: return m_nAC;
    default: return 0;
    }
}

bool SensorRegImage::store(std::uint8_t& nReg, std::uint8_t nNew)
{
    const bool bChanged = nReg != nNew;
    nReg = nNew;
    return bChanged;
}

bool SensorRegImage::update13()
{
    // The start value 0x8B becomes 0x88.
    return store(m_n13, m_n13 & 0x88);
}

bool SensorRegImage::update14()
{
    return store(m_n14, static_cast<std::uint8_t>((m_n14 & 0x0F) | 0x40));
}

bool SensorRegImage::update3E()
{
    return store(m_n3E, 0x00);
}

bool SensorRegImage::update46(bool bLens)
{
    return store(m_n46, static_cast<std::uint8_t>((m_n46 & ~0x01) | (bLens ? 0x01 : 0x00)));
}

bool SensorRegImage::update63(bool bCalib)
{
    return store(m_n63, static_cast<std::uint8_t>((m_n63 & ~0xC0) | (bCalib ? 0xC0 : 0x00)));
}

bool SensorRegImage::update64(bool bAlign)
{
    // From the start value 0xBF, bAlign true gives 0xBF again and so no change; false gives 0xBB.
    return store(m_n64, static_cast<std::uint8_t>((m_n64 & ~0x04) | (bAlign ? 0x04 : 0x00) | 0x03));
}

bool SensorRegImage::updateA6(bool bCalib)
{
    return store(m_nA6, static_cast<std::uint8_t>((m_nA6 & ~0x04) | (bCalib ? 0x04 : 0x00)));
}

bool SensorRegImage::updateAC(std::uint8_t nPattern)
{
    // Pattern 0x05 on 0xFF gives 0x5F; higher bits of nPattern are masked away before the shift.
    return store(m_nAC, static_cast<std::uint8_t>((m_nAC & 0x0F) | ((nPattern & 0x0F) << 4)));
}

}  // namespace slate
