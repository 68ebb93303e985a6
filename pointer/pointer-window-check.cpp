#include "pointer-window-check.h"

#include "platform-pointer-window.h"

namespace slate {

MousePointWindowCheck::MousePointWindowCheck(PointerWindowProbe* pProbe, QObject* pParent)
    : QObject(pParent), m_pProbe(pProbe)
{
}

void MousePointWindowCheck::check()
{
    if (!m_pProbe)
        return;
    const WindowHandle hWnd = m_pProbe->windowUnderPointer();
    // The answer is kept while the pointer stays over one window: a hold asks
    // on every frame and the property rarely changes under a pen.
    if (hWnd == kNoWindow || hWnd == m_hLastWindow)
        return;
    std::uint32_t nValue = 0;
    m_bResult = m_pProbe->penServiceProperty(hWnd, &nValue) && nValue != 0 &&
                (nValue & kTabletDisablePressAndHold) != 0;
    m_hLastWindow = hWnd;
}

}  // namespace slate
