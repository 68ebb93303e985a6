/*
 * Finds the innermost X window under the pointer and reads a 32-bit property from a window or its
 * nearest ancestor that has it. Both walks run on the object's own connection, where a window
 * closing midway ends the walk instead of the process. Each ends with a sync, which also clears
 * the error such a window leaves behind.
 */
#include "platform-pointer-window.h"

#include <X11/Xlib.h>

#include "platform-x11-connection.h"

namespace slate {

namespace {

class X11PointerWindowProbe final : public PointerWindowProbe {
public:
    explicit X11PointerWindowProbe(const std::string& strDisplay) : m_x(strDisplay) {}

    WindowHandle windowUnderPointer() override
    {
        if (!m_x)
            return kNoWindow;
        ::Display* d = m_x.display();
        Window w = DefaultRootWindow(d);
        // Down the stack of windows that contain the pointer.
        for (;;) {
            Window root = 0, child = None;
            int nRootX = 0, nRootY = 0, nX = 0, nY = 0;
            unsigned nMask = 0;
            // The query fails when w is gone or the pointer is on another screen; no child means w
            // is the innermost window. Either way the last window reached is the answer, at worst
            // the root.
            if (!XQueryPointer(d, w, &root, &child, &nRootX, &nRootY, &nX, &nY, &nMask) ||
                child == None)
                break;
            w = child;
        }
        m_x.sync();
        return w;
    }

    bool penServiceProperty(WindowHandle hWnd, std::uint32_t* pnValue) override
    {
        if (!m_x || hWnd == kNoWindow)
            return false;
        ::Display* d = m_x.display();
        // Only a client that set the property has created its atom.
        if (m_property == None)
            m_property = XInternAtom(d, kPenServicePropertyName, True);
        // None is not kept as a final answer: the next call asks again, so a client that starts
        // later is still found.
        if (m_property == None)
            return false;
        const Window root = DefaultRootWindow(d);
        bool bFound = false;
        // The window itself, then its ancestors up to the top-level client.
        for (Window w = hWnd; w != None && w != root;) {
            bFound = readProperty(w, pnValue);
            if (bFound)
                break;
            // parentWindow gives 0 for a window that is gone, which ends the loop just as reaching
            // the root does.
            w = parentWindow(d, w);
        }
        m_x.sync();
        return bFound;
    }

private:
    // Returns true for a property of format 32 with at least one item, whatever its type;
    // otherwise *pnValue stays untouched. pnValue may be null when only the presence matters.
    bool readProperty(Window w, std::uint32_t* pnValue)
    {
        Atom type = None;
        int nFormat = 0;
        unsigned long nItems = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        if (XGetWindowProperty(m_x.display(), w, m_property, 0, 1, False, AnyPropertyType, &type,
                               &nFormat, &nItems, &nAfter, &pData) != Success)
            return false;
        const bool bFound = type != None && nFormat == 32 && nItems >= 1;
        // Xlib hands format-32 items over as longs.
        if (bFound && pnValue)
            *pnValue = static_cast<std::uint32_t>(*reinterpret_cast<const unsigned long*>(pData));
        if (pData)
            XFree(pData);
        return bFound;
    }

    X11Connection m_x;
    Atom m_property = None;
};

}  // namespace

std::unique_ptr<PointerWindowProbe> makePointerWindowProbe(const std::string& strDisplay)
{
    return std::make_unique<X11PointerWindowProbe>(strDisplay);
}

}  // namespace slate
