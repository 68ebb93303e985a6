#pragma once
// A display connection of our own for one backend object, used by one thread
// at a time. Xlib's default error handler ends the process; errors on these
// connections (a window closed under us) are caught and counted instead.

#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace slate {

class X11Connection {
public:
    explicit X11Connection(const std::string& strDisplay);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    ::Display* display() const { return m_pDisplay; }
    explicit operator bool() const { return m_pDisplay != nullptr; }
    // Waits for the server to handle every request sent so far; false when
    // one of them failed since the last call.
    bool sync();

private:
    ::Display* m_pDisplay = nullptr;
};

// The window tree (X window ids): w's children, bottom first, and w's
// parent; empty or 0 when w is gone.
std::vector<unsigned long> childWindows(::Display* pDisplay, unsigned long w);
unsigned long parentWindow(::Display* pDisplay, unsigned long w);

}  // namespace slate
