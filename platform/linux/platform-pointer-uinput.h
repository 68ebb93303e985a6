#pragma once
// The absolute pointer of sessions that X11 input does not reach: mouse
// records become ABS_X/ABS_Y and BTN_LEFT/BTN_RIGHT events, written to a
// file descriptor (the uinput device, or a stand-in in tests).

#include <cstdint>
#include <memory>
#include <string>

#include "platform-mouse.h"
#include "platform-uinput-device.h"

namespace slate {

class UinputPointerStream {
public:
    explicit UinputPointerStream(int nFd) : m_writer(nFd) {}
    // Device coordinates start at the desktop's top-left pixel.
    void setOrigin(int nLeft, int nTop);
    // One record: the position, then each button change in a report of its
    // own, so that a press and a release are never merged into one frame.
    void send(int nX, int nY, std::uint32_t nFlags);
    // False when the write failed.
    bool flush() { return m_writer.write(); }

private:
    InputEventWriter m_writer;
    int m_nLeft = 0;
    int m_nTop = 0;
};

// The pointer device on the uinput node at strPath (tests name another).
std::unique_ptr<MouseInput> makeUinputPointer(const std::string& strPath);

inline constexpr char kPointerDeviceName[] = "Slatework pointer";

}  // namespace slate
