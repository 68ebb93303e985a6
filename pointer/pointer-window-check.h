#pragma once
// Whether the window under the pointer has opted out of press-and-hold, cached
// for as long as the pointer stays over the same window.

#include <QObject>

#include "platform-window.h"

namespace slate {

class PointerWindowProbe;

// Bit of the pen-service property that disables press-and-hold.
inline constexpr std::uint32_t kTabletDisablePressAndHold = 0x1;

class MousePointWindowCheck : public QObject {
    Q_OBJECT
public:
    explicit MousePointWindowCheck(PointerWindowProbe* pProbe, QObject* pParent = nullptr);
    void check();
    bool result() const { return m_bResult; }

private:
    PointerWindowProbe* m_pProbe;
    bool m_bResult = false;
    WindowHandle m_hLastWindow = kNoWindow;
};

}  // namespace slate
