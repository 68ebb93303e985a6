/*
 * Makes the mouse, messenger, touch and probe backends and lends them out as raw pointers.
 * Ownership stays here, so this object must outlive every user of the bundle.
 */
#include "pointer-platform.h"

#include "platform-mouse.h"
#include "platform-pointer-window.h"
#include "platform-touch.h"
#include "platform-window-messages.h"

#include <QDebug>

namespace slate {

PointerPlatform::PointerPlatform(const std::string& strDisplay, SessionType eSession)
    : m_pMouse(makeMouseInput(strDisplay)),
      m_pMessenger(makeWindowMessenger(strDisplay)),
      m_pTouch(makeTouchInjector()),
      m_pProbe(makePointerWindowProbe(strDisplay)),
      m_eSession(eSession)
{
    // XTest reaches only XWayland clients under Wayland: the mouse needs a
    // device of its own there.
    if (eSession == SessionType::Wayland)
        m_pPointerDevice = makePointerDevice();
    qInfo() << "pointer: session" << toString(eSession);
}

// Defaulted here, where the included headers complete the backend types that unique_ptr deletes.
PointerPlatform::~PointerPlatform() = default;

PointerBackends PointerPlatform::backends() const
{
    // The pointer device entry stays null outside Wayland.
    return PointerBackends{m_pMouse.get(),  m_pMessenger.get(),      m_pTouch.get(),
                           m_pProbe.get(), m_pPointerDevice.get(), m_eSession};
}

}  // namespace slate
