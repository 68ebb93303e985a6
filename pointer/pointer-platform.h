#pragma once
// The platform's own pointer backends, made and owned together, for the
// controller's PointerOutput.

#include <memory>
#include <string>

#include "pointer-output.h"
#include "pointer-route.h"

namespace slate {

class PointerPlatform {
public:
    // strDisplay names the X display; empty takes $DISPLAY. The session
    // type says whether a uinput pointer device stands in for XTest.
    explicit PointerPlatform(const std::string& strDisplay = {},
                             SessionType eSession = sessionTypeFromEnvironment());
    ~PointerPlatform();
    PointerPlatform(const PointerPlatform&) = delete;
    PointerPlatform& operator=(const PointerPlatform&) = delete;

    PointerBackends backends() const;
    // Also finds the whiteboard window by its class.
    WindowMessenger& messenger() const { return *m_pMessenger; }

private:
    std::unique_ptr<MouseInput> m_pMouse;
    std::unique_ptr<WindowMessenger> m_pMessenger;
    std::unique_ptr<TouchInjector> m_pTouch;
    std::unique_ptr<PointerWindowProbe> m_pProbe;
    std::unique_ptr<MouseInput> m_pPointerDevice;
    SessionType m_eSession;
};

}  // namespace slate
