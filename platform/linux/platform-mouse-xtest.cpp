/*
 * Injects pointer moves and left or right button events into an X server through the XTest
 * extension. Calls to send queue requests in Xlib's buffer and flush pushes them out, so a batch
 * ends with a flush. Without a display or XTest both do nothing.
 */
#include "platform-mouse.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform-x11-connection.h"

namespace slate {

namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;

class XTestMouse final : public MouseInput {
public:
    explicit XTestMouse(const std::string& strDisplay) : m_x(strDisplay)
    {
        int nEvent = 0, nError = 0, nMajor = 0, nMinor = 0;
        // The connection is tested first, since the query needs an open display.
        m_bXTest = m_x && XTestQueryExtension(m_x.display(), &nEvent, &nError, &nMajor, &nMinor);
    }

    bool isAvailable() const override { return m_bXTest; }

    void send(int nX, int nY, std::uint32_t nFlags) override
    {
        if (!m_bXTest)
            return;
        ::Display* d = m_x.display();
        // The move goes first so that a button flag in the same call acts at the new position;
        // with down before up, one call can carry a whole click.
        if (nFlags & kMouseMove)
            XTestFakeMotionEvent(d, DefaultScreen(d), nX, nY, CurrentTime);
        if (nFlags & kMouseLeftDown)
            XTestFakeButtonEvent(d, kLeftButton, True, CurrentTime);
        if (nFlags & kMouseLeftUp)
            XTestFakeButtonEvent(d, kLeftButton, False, CurrentTime);
        if (nFlags & kMouseRightDown)
            XTestFakeButtonEvent(d, kRightButton, True, CurrentTime);
        if (nFlags & kMouseRightUp)
            XTestFakeButtonEvent(d, kRightButton, False, CurrentTime);
    }

    // No round trip: a frame's records go out in one write, and the server
    // handles them in order before anything this connection asks later.
    void flush() override
    {
        if (m_bXTest)
            XFlush(m_x.display());
    }

private:
    X11Connection m_x;
    bool m_bXTest = false;
};

}  // namespace

std::unique_ptr<MouseInput> makeMouseInput(const std::string& strDisplay)
{
    return std::make_unique<XTestMouse>(strDisplay);
}

}  // namespace slate
