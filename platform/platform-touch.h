#pragma once
// Touch contacts given to the system as a touch screen spanning the desktop.
// On Linux a uinput multi-touch device, on Windows touch injection.

#include <cstdint>
#include <memory>
#include <string>

namespace slate {

inline constexpr int kTouchContactCount = 4;

// Pointer flags of one contact record, with Windows' values.
enum TouchFlag : std::uint32_t {
    kTouchFlagInRange = 0x00002,
    kTouchFlagInContact = 0x00004,
    kTouchFlagDown = 0x10000,
    kTouchFlagUpdate = 0x20000,
    kTouchFlagUp = 0x40000,
};

struct TouchContact {
    int nId = 0;
    int nX = 0;  // global desktop pixels
    int nY = 0;
    std::uint32_t nFlags = 0;
};

class TouchInjector {
public:
    virtual ~TouchInjector() = default;
    virtual bool isAvailable() const = 0;
    // Why not, when isAvailable() is false.
    virtual std::string unavailableReason() const = 0;
    // The desktop the contacts are placed on (device pixels); a change
    // re-creates the device where the platform needs that.
    virtual void setDesktop(int nLeft, int nTop, int nWidth, int nHeight) = 0;
    // One frame: nCount records (1 or 4), contact ids 0..3.
    virtual void inject(const TouchContact* pContacts, int nCount) = 0;
};

// Up to kTouchContactCount contacts.
std::unique_ptr<TouchInjector> makeTouchInjector();

}  // namespace slate
