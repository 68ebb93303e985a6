#pragma once
// The Linux touch backend's event stream: injected contact records become
// the kernel's type-B multi-touch protocol, written to a file descriptor (the
// uinput device, or a stand-in in tests).

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform-touch.h"

namespace slate {

class UinputTouchStream {
public:
    explicit UinputTouchStream(int nFd) : m_nFd(nFd) {}
    // Device coordinates start at the desktop's top-left pixel.
    void setOrigin(int nLeft, int nTop);
    // Forget every contact (a new device has none).
    void reset();
    // One frame: the contacts' events, BTN_TOUCH when touching starts or
    // ends, ABS_X/ABS_Y of the oldest contact, SYN_REPORT. False when the
    // write failed.
    bool writeFrame(const TouchContact* pContacts, int nCount);

private:
    int m_nFd;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nNextTrackingId = 0;
    std::uint64_t m_nDownCounter = 0;
    bool m_bTouching = false;
    struct Slot {
        int nTrackingId = -1;
        std::uint64_t nDownOrder = 0;
        int nX = 0;
        int nY = 0;
    };
    std::array<Slot, kTouchContactCount> m_slots{};
};

// The injector on the uinput node at pPath (tests name another node).
std::unique_ptr<TouchInjector> makeUinputTouchInjector(const std::string& strPath);

// The name the device is created with.
inline constexpr char kTouchDeviceName[] = "Slatework touch";

}  // namespace slate
