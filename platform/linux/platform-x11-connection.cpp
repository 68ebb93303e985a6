/*
 * Keeps X errors on our own connections from ending the process. Xlib has one error handler per
 * process, so a registry lists our displays with an error flag each; the handler sets the flag,
 * and sync reads and clears it. Errors on other displays go to the handler that was there before.
 */
#include "platform-x11-connection.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <X11/Xlib.h>

namespace slate {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<::Display*, bool>> displays;  // connection, error seen
    XErrorHandler pPrevious = nullptr;
};

Registry& registry()
{
    static Registry r;
    return r;
}

int trapErrors(::Display* pDisplay, XErrorEvent* pEvent)
{
    Registry& r = registry();
    XErrorHandler pPrevious = nullptr;
    {
        std::lock_guard lock(r.mutex);
        for (auto& entry : r.displays) {
            if (entry.first == pDisplay) {
                entry.second = true;
                return 0;
            }
        }
        pPrevious = r.pPrevious;
    }
    // Called after the lock is released, so the previous handler may use an X11Connection itself.
    return pPrevious ? pPrevious(pDisplay, pEvent) : 0;
}

}  // namespace

X11Connection::X11Connection(const std::string& strDisplay)
{
    m_pDisplay = XOpenDisplay(strDisplay.empty() ? nullptr : strDisplay.c_str());
    if (!m_pDisplay)
        return;
    Registry& r = registry();
    static std::once_flag installed;
    // Once only: a second install would get trapErrors back as the previous handler, and an error
    // on a foreign display would then call it without end.
    std::call_once(installed, [&r] {
        XErrorHandler pPrevious = XSetErrorHandler(trapErrors);
        std::lock_guard lock(r.mutex);
        r.pPrevious = pPrevious;
    });
    std::lock_guard lock(r.mutex);
    r.displays.emplace_back(m_pDisplay, false);
}

X11Connection::~X11Connection()
{
    if (!m_pDisplay)
        return;
    // Closing performs a last sync, so the entry must still be listed to catch late errors.
    XCloseDisplay(m_pDisplay);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.displays, [this](const auto& entry) { return entry.first == m_pDisplay; });
}

bool X11Connection::sync()
{
    if (!m_pDisplay)
        return false;
    // The lock is not held here, since trapErrors takes it for errors that arrive during the wait.
    XSync(m_pDisplay, False);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& entry : r.displays) {
        if (entry.first == m_pDisplay) {
            const bool bFailed = entry.second;
            entry.second = false;
            return !bFailed;
        }
    }
    return true;
}

namespace {

// XQueryTree's answer, freed on every path.
struct Tree {
    Window root = 0;
    Window parent = 0;
    Window* pChildren = nullptr;
    unsigned nChildren = 0;
    // Must stay the last member: its initializer runs XQueryTree, which fills the others, and
    // defaults applied later would overwrite the results.
    bool bValid = false;
    Tree(::Display* pDisplay, Window w)
        : bValid(XQueryTree(pDisplay, w, &root, &parent, &pChildren, &nChildren) != 0) {}
    ~Tree()
    {
        if (pChildren)
            XFree(pChildren);
    }
};

}  // namespace

std::vector<unsigned long> childWindows(::Display* pDisplay, unsigned long w)
{
    const Tree tree(pDisplay, w);
    if (!tree.bValid)
        return {};
    return std::vector<unsigned long>(tree.pChildren, tree.pChildren + tree.nChildren);
}

unsigned long parentWindow(::Display* pDisplay, unsigned long w)
{
    const Tree tree(pDisplay, w);
    return tree.bValid ? tree.parent : 0;
}

}  // namespace slate
