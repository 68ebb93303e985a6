#include "pointer-recording-platform.h"

#include <cstdio>

namespace slate::test {

void RecordingMouse::send(int nX, int nY, std::uint32_t nFlags)
{
    static constexpr std::pair<std::uint32_t, const char*> kNames[] = {
        {kMouseMove, "move"},      {kMouseLeftDown, "ldown"}, {kMouseLeftUp, "lup"},
        {kMouseRightDown, "rdown"}, {kMouseRightUp, "rup"}};
    std::string strFlags;
    for (const auto& [nBit, pName] : kNames) {
        if (nFlags & nBit) {
            if (!strFlags.empty())
                strFlags += '+';
            strFlags += pName;
        }
    }
    m_log.push_back(m_strName + " " + std::to_string(nX) + "," + std::to_string(nY) + " " + strFlags);
}

bool RecordingMessenger::postMessage(WindowHandle hWnd, std::uint32_t nMessage,
                                     std::uint32_t nWParam, std::int32_t nLParam)
{
    char buffer[64];
    // Going through int16_t restores the sign of each half: a low word of 0xFFFB prints as -5.
    std::snprintf(buffer, sizeof buffer, "post %04X %d,%d %d", nMessage,
                  static_cast<int>(static_cast<std::int16_t>(nWParam >> 16)),
                  static_cast<int>(static_cast<std::int16_t>(nWParam & 0xFFFF)), nLParam);
    m_log.push_back(buffer);
    m_targets.push_back(hWnd);
    m_wParams.push_back(nWParam);
    return true;
}

void RecordingTouch::setDesktop(int nLeft, int nTop, int nWidth, int nHeight)
{
    m_nDesktop[0] = nLeft;
    m_nDesktop[1] = nTop;
    m_nDesktop[2] = nWidth;
    m_nDesktop[3] = nHeight;
}

void RecordingTouch::inject(const TouchContact* pContacts, int nCount)
{
    std::string strLine = "touch";
    for (int i = 0; i < nCount; ++i) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, " %d:%d,%d:%X", pContacts[i].nId, pContacts[i].nX,
                      pContacts[i].nY, pContacts[i].nFlags);
        strLine += buffer;
    }
    m_log.push_back(strLine);
}

bool FakeWindowProbe::penServiceProperty(WindowHandle hWnd, std::uint32_t* pnValue)
{
    // Counted before the lookup, so a window without the property counts as a read too.
    ++m_nReads;
    const auto it = m_properties.find(hWnd);
    if (it == m_properties.end())
        return false;
    *pnValue = it->second;
    return true;
}

}  // namespace slate::test
