#pragma once
// Absolute mouse input marked as the program's own. Positions are global
// desktop pixels (device pixels of the X root window); a Win32 backend turns
// them into 0..65535 units over the virtual desktop, screen origin taken off.

#include <cstdint>
#include <memory>
#include <string>

namespace slate {

// The bits of one input record, with the values SendInput gives them.
enum MouseFlag : std::uint32_t {
    kMouseMove = 0x0001,
    kMouseLeftDown = 0x0002,
    kMouseLeftUp = 0x0004,
    kMouseRightDown = 0x0008,
    kMouseRightUp = 0x0010,
};

class MouseInput {
public:
    virtual ~MouseInput() = default;
    virtual bool isAvailable() const = 0;
    // Why not, when isAvailable() is false.
    virtual std::string unavailableReason() const { return {}; }
    // The desktop positions are placed on (device pixels), for a device
    // whose axes span it; a change re-creates such a device.
    virtual void setDesktop(int /*nLeft*/, int /*nTop*/, int /*nWidth*/, int /*nHeight*/) {}
    // One input record: with kMouseMove the pointer first goes to (nX, nY),
    // then the buttons act in the order of the bits above. It may wait in
    // a buffer until flush().
    virtual void send(int nX, int nY, std::uint32_t nFlags) = 0;
    // Everything sent so far goes out; once per camera frame.
    virtual void flush() {}
};

// The platform's mouse on a connection of its own, so that the worker thread
// may drive it. strDisplay names the X display; empty takes $DISPLAY.
std::unique_ptr<MouseInput> makeMouseInput(const std::string& strDisplay = {});

// An absolute pointer device the system sees as its own (uinput on Linux),
// for sessions that X11 input does not reach. Available once setDesktop
// has created it.
std::unique_ptr<MouseInput> makePointerDevice();

}  // namespace slate
