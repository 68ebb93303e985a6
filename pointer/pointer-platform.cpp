/*
 * Builds the four platform backends from one display name, the touch injector without it, and
 * lends them to PointerOutput as plain pointers.
 */
#include "pointer-platform.h"

#include "platform-mouse.h"
#include "platform-pointer-window.h"
#include "platform-touch.h"
#include "platform-window-messages.h"

namespace slate {

PointerPlatform::PointerPlatform(const std::string& strDisplay)
    : m_pMouse(makeMouseInput(strDisplay)),
      m_pMessenger(makeWindowMessenger(strDisplay)),
      m_pTouch(makeTouchInjector()),
      m_pProbe(makePointerWindowProbe(strDisplay))
{
}

PointerPlatform::~PointerPlatform() = default;

PointerBackends PointerPlatform::backends() const
{
    // The struct only borrows these, so the PointerPlatform must outlive whatever holds it.
    return PointerBackends{m_pMouse.get(), m_pMessenger.get(), m_pTouch.get(), m_pProbe.get()};
}

}  // namespace slate
