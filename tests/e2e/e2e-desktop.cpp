/*
 * Runs a separate X display for end-to-end tests, drives it and records its input. A Desktop
 * starts the server, opens its own connection and then starts trayer; a server or tray that fails
 * to come up is noted in m_strFailure and the object is returned all the same. Windows are found
 * and clicked through xdotool runs, while the pointer is read and moved over the Xlib connection.
 * InputRecorder uses a second connection and window, and collects pointer events in m_events for
 * waitFor to look through.
 */
#include "e2e-desktop.h"

#include <csignal>
#include <random>
#include <sstream>

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#ifndef SLATE_E2E_MULTIMONITOR_SCRIPT
// Fallback when the build gives no path; bash then looks for it from the working directory.
#define SLATE_E2E_MULTIMONITOR_SCRIPT "x-multimonitor.sh"
#endif

namespace slate::e2e {

namespace {

constexpr int kServerStartMs = 10000;
constexpr int kTrayStartMs = 5000;

// Xvfb and the tools without the display lock files of other tests.
int freeDisplayNumber()
{
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 200; ++i) {
        // random() % 600 is 0 to 599, so the tries cover :200 to :799. After 200 misses 199 is
        // returned, which lies outside that range.
        const int n = 200 + int(random() % 600);
        if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0 &&
            ::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0)
            return n;
    }
    return 199;
}

}  // namespace

std::unique_ptr<Desktop> Desktop::xvfb(int nWidth, int nHeight)
{
    std::unique_ptr<Desktop> pDesk(new Desktop);
    int fds[2];
    if (::pipe(fds) != 0)
        return pDesk;
    Process::Options options;
    options.env = baseEnv({});
    // The write end becomes descriptor 3 in the child. With -displayfd, Xvfb picks a free display
    // itself and writes its number there once it is ready.
    options.nFd3 = fds[1];
    const std::string strScreen = std::to_string(nWidth) + "x" + std::to_string(nHeight) + "x24";
    pDesk->m_server = Process({"Xvfb", "-displayfd", "3", "-screen", "0", strScreen, "-nolisten", "tcp",
                               "+extension", "RANDR"},
                              options);
    ::close(fds[1]);
    // The parent's write end is closed before this read; while it was open, a dead Xvfb could not
    // show up as end of file.
    const std::string strNumber = readLine(fds[0], kServerStartMs);
    ::close(fds[0]);
    if (strNumber.empty()) {
        pDesk->m_strFailure = "Xvfb did not start";
        return pDesk;
    }
    pDesk->m_strDisplay = ":" + strNumber;
    pDesk->m_pDisplay = XOpenDisplay(pDesk->m_strDisplay.c_str());
    // Also covers a failed XOpenDisplay, since startTray() returns false without a connection.
    if (!pDesk->startTray())
        pDesk->m_strFailure = "trayer did not take the tray";
    return pDesk;
}

std::unique_ptr<Desktop> Desktop::monitors(const std::vector<std::string>& layout)
{
    std::unique_ptr<Desktop> pDesk(new Desktop);
    const std::string strDisplay = ":" + std::to_string(freeDisplayNumber());
    std::vector<std::string> argv = {"bash", SLATE_E2E_MULTIMONITOR_SCRIPT, strDisplay};
    argv.insert(argv.end(), layout.begin(), layout.end());
    // The script leaves Xorg running in its process group; the group goes
    // with m_server.
    Process::Options options;
    options.env = baseEnv({});
    // Lives until the function returns, so the script's output can still be read for the failure
    // text.
    TempDir scratch;
    options.strOutput = scratch / "out";
    pDesk->m_server = Process(argv, options);
    // Waits for the script, not for Xorg, which runs on; exit code 0 means the display can be
    // used.
    const int nExit = pDesk->m_server.waitExit(kServerStartMs);
    if (nExit != 0) {
        pDesk->m_strFailure = "multi-monitor Xorg did not start: " + readFile(options.strOutput);
        return pDesk;
    }
    pDesk->m_strDisplay = strDisplay;
    pDesk->m_pDisplay = XOpenDisplay(strDisplay.c_str());
    if (!pDesk->startTray())
        pDesk->m_strFailure = "trayer did not take the tray";
    return pDesk;
}

Desktop::~Desktop()
{
    // The order matters: the tray and our connection go while the server still runs. Xlib ends the
    // whole process when it finds its connection broken.
    m_tray.kill();
    if (m_pDisplay)
        XCloseDisplay(m_pDisplay);
    m_server.kill();
}

bool Desktop::trayOwned() const
{
    if (!m_pDisplay)
        return false;
    // A tray for screen 0 announces itself by owning this selection, so having an owner means that
    // tray icons can dock.
    const Atom selection = XInternAtom(m_pDisplay, "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(m_pDisplay, selection) != None;
}

bool Desktop::startTray()
{
    if (!m_pDisplay)
        return false;
    Process::Options options;
    options.env = baseEnv({"DISPLAY=" + m_strDisplay});
    m_tray = Process({"trayer", "--edge", "bottom", "--align", "left", "--widthtype", "pixel", "--width", "120",
                      "--height", "24", "--SetDockType", "true"},
                     options);
    // A started trayer is not yet a ready one, so this polls every 20 ms until the selection is
    // taken or the time is up.
    return waitUntil([this] { return trayOwned(); }, kTrayStartMs, 20);
}

RunResult Desktop::tool(const std::vector<std::string>& argv, int nMs) const
{
    return run(argv, baseEnv({"DISPLAY=" + m_strDisplay}), nMs);
}

std::vector<unsigned long> Desktop::windows(const std::string& strNameRegex) const
{
    std::vector<unsigned long> ids;
    // xdotool prints one decimal window id per line. With no match there is nothing to parse and
    // the list is empty.
    std::istringstream out(tool({"xdotool", "search", "--onlyvisible", "--name", strNameRegex}).strOut);
    for (unsigned long id = 0; out >> id;)
        ids.push_back(id);
    return ids;
}

bool Desktop::waitWindow(const std::string& strNameRegex, int nMs) const
{
    // Each check starts an xdotool process, hence a longer step than in the loops that ask Xlib
    // directly.
    return waitUntil([&] { return !windows(strNameRegex).empty(); }, nMs, 50);
}

bool Desktop::waitNoWindow(const std::string& strNameRegex, int nMs) const
{
    return waitUntil([&] { return windows(strNameRegex).empty(); }, nMs, 50);
}

bool Desktop::clickIn(const std::string& strNameRegex, int nX, int nY) const
{
    const std::vector<unsigned long> ids = windows(strNameRegex);
    if (ids.empty())
        return false;
    // Coordinates count from the window's corner. If several windows match, the first id is used.
    return tool({"xdotool", "mousemove", "--window", std::to_string(ids.front()), std::to_string(nX),
                 std::to_string(nY), "click", "1"})
               .nExit == 0;
}

bool Desktop::clickInScaled(const std::string& strNameRegex, int nX, int nY, int nDesignWidth) const
{
    const std::vector<unsigned long> ids = windows(strNameRegex);
    XWindowAttributes attributes{};
    if (ids.empty() || !m_pDisplay || !XGetWindowAttributes(m_pDisplay, ids.front(), &attributes) ||
        attributes.width <= 0)
        return false;
    // The width alone sets the scale for both axes. A window 840 wide with a design width of 560
    // gives 1.5, so x 25 becomes 37.5 and, with the added 0.5, is rounded to 38. nDesignWidth must
    // not be 0.
    const double dScale = double(attributes.width) / nDesignWidth;
    return clickIn(strNameRegex, int(nX * dScale + 0.5), int(nY * dScale + 0.5));
}

bool Desktop::pointer(int& nX, int& nY) const
{
    if (!m_pDisplay)
        return false;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    return XQueryPointer(m_pDisplay, DefaultRootWindow(m_pDisplay), &root, &child, &nX, &nY, &wx, &wy, &mask);
}

void Desktop::warpPointer(int nX, int nY) const
{
    if (!m_pDisplay)
        return;
    XWarpPointer(m_pDisplay, None, DefaultRootWindow(m_pDisplay), 0, 0, 0, 0, nX, nY);
    // Without this the request could wait in Xlib's buffer; XSync returns after the server has
    // handled it.
    XSync(m_pDisplay, False);
}

unsigned int Desktop::buttons() const
{
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!m_pDisplay || !XQueryPointer(m_pDisplay, DefaultRootWindow(m_pDisplay), &root, &child, &x, &y, &wx, &wy, &mask))
        return 0;
    // The mask also carries modifier keys such as Shift, which must not count as pressed buttons.
    return mask & (Button1Mask | Button2Mask | Button3Mask);
}

bool Desktop::waitPointerSettled(int nStillMs, int nMs, int& nX, int& nY) const
{
    // No screen position is -1, so the first reading counts as a move and starts the clock.
    int nLastX = -1, nLastY = -1;
    auto still = Clock::now();
    return waitUntil(
        [&] {
            if (!pointer(nX, nY))
                return false;
            if (nX != nLastX || nY != nLastY) {
                nLastX = nX;
                nLastY = nY;
                still = Clock::now();
                return false;
            }
            // Each move restarts the clock, so the pointer must hold one position for nStillMs
            // within the limit nMs. On a timeout nX and nY keep the last reading.
            return msSince(still) >= nStillMs;
        },
        nMs, 4);
}

// ---- the recording window

InputRecorder::InputRecorder(const std::string& strDisplay, int nX, int nY, int nWidth, int nHeight)
{
    m_pDisplay = XOpenDisplay(strDisplay.c_str());
    if (!m_pDisplay)
        return;
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the window, so it stays where the test put it.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(m_pDisplay, DefaultScreen(m_pDisplay));
    attributes.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    m_nWindow = XCreateWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), nX, nY, unsigned(nWidth),
                              unsigned(nHeight), 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName(m_pDisplay, m_nWindow, "slatework-e2e-recorder");
    XMapRaised(m_pDisplay, m_nWindow);
    XSync(m_pDisplay, False);
    waitFor([](const Event&) { return false; }, 0);
    // Mapped once MapNotify came; a fixed short wait would race a busy server.
    for (int i = 0; i < 200; ++i) {
        // 200 rounds of 5 ms give the server about a second to show the window.
        XWindowAttributes state{};
        XGetWindowAttributes(m_pDisplay, m_nWindow, &state);
        if (state.map_state == IsViewable)
            break;
        ::usleep(5000);
    }
}

InputRecorder::~InputRecorder()
{
    if (!m_pDisplay)
        return;
    XDestroyWindow(m_pDisplay, m_nWindow);
    XCloseDisplay(m_pDisplay);
}

bool InputRecorder::readOne(int nMs)
{
    // Events may already sit in Xlib's queue, where poll() on the socket would not see them.
    if (!XPending(m_pDisplay)) {
        pollfd pfd{ConnectionNumber(m_pDisplay), POLLIN, 0};
        // Asked again after poll(), because the bytes that arrived need not make up an event.
        if (::poll(&pfd, 1, nMs) <= 0 || !XPending(m_pDisplay))
            return false;
    }
    XEvent event;
    XNextEvent(m_pDisplay, &event);
    switch (event.type) {
    case MotionNotify:
        // Root coordinates, so they compare directly with those from Desktop::pointer().
        m_events.push_back({Event::Motion, 0, event.xmotion.x_root, event.xmotion.y_root, event.xmotion.time});
        return true;
    case ButtonPress:
    case ButtonRelease:
        m_events.push_back({event.type == ButtonPress ? Event::Press : Event::Release, int(event.xbutton.button),
                            event.xbutton.x_root, event.xbutton.y_root, event.xbutton.time});
        return true;
    // An event of another kind, such as MapNotify, is used up but not recorded. True means that
    // something was read.
    default: return true;
    }
}

bool InputRecorder::waitFor(const std::function<bool(const Event&)>& done, int nMs)
{
    if (!m_pDisplay)
        return false;
    const auto start = Clock::now();
    // Events recorded before the call are skipped, so a test must call this before the input it
    // waits for has been read.
    std::size_t nSeen = m_events.size();
    for (;;) {
        for (; nSeen < m_events.size(); ++nSeen)
            if (done(m_events[nSeen]))
                return true;
        // Worked out anew on each round, so a stream of unrelated events cannot stretch the wait.
        const int nLeft = nMs - int(msSince(start));
        if (nLeft <= 0)
            return false;
        readOne(nLeft);
    }
}

void InputRecorder::drain(int nQuietMs)
{
    if (!m_pDisplay)
        return;
    // The quiet time starts again after each event read. The events stay in m_events, but a later
    // waitFor() starts behind them.
    while (readOne(nQuietMs)) {
    }
}

}  // namespace slate::e2e
