#pragma once
// The desktop of an end-to-end test: a private X server, a tray host, and
// the test's own X client that finds windows, clicks like a user and records
// what input reached a window.

#include <memory>
#include <string>
#include <vector>

#include "e2e-process.h"

typedef struct _XDisplay Display;

namespace slate::e2e {

class Desktop {
public:
    // A private Xvfb of w x h with an XEmbed tray host on it.
    static std::unique_ptr<Desktop> xvfb(int nWidth, int nHeight);
    // Xorg with dummy monitors and real RandR ("1280x800", "1280x800+1280+0", ...).
    static std::unique_ptr<Desktop> monitors(const std::vector<std::string>& layout);
    ~Desktop();

    const std::string& display() const { return m_strDisplay; }
    bool ready() const { return !m_strDisplay.empty() && m_pDisplay; }
    std::string failure() const { return m_strFailure; }
    bool trayOwned() const;

    // Runs an X tool (xdotool, xrandr) against this display.
    RunResult tool(const std::vector<std::string>& argv, int nMs = 5000) const;
    // Viewable top-level windows whose name matches (xdotool's --name).
    std::vector<unsigned long> windows(const std::string& strNameRegex) const;
    bool waitWindow(const std::string& strNameRegex, int nMs) const;
    bool waitNoWindow(const std::string& strNameRegex, int nMs) const;
    // A click of button 1 at (x, y) relative to the first window matching.
    bool clickIn(const std::string& strNameRegex, int nX, int nY) const;
    // The same at (x, y) of a window laid out nDesignWidth wide, scaled to
    // its width on screen (a scaled desktop draws it larger).
    bool clickInScaled(const std::string& strNameRegex, int nX, int nY, int nDesignWidth) const;
    bool pointer(int& nX, int& nY) const;
    void warpPointer(int nX, int nY) const;
    // The pointer's button state (X's Button1Mask ...).
    unsigned int buttons() const;
    // The pointer holding still for nStillMs (it follows a smoothed pen);
    // false if it kept moving for nMs.
    bool waitPointerSettled(int nStillMs, int nMs, int& nX, int& nY) const;

private:
    Desktop() = default;
    bool startTray();

    Process m_server;
    Process m_tray;
    std::string m_strDisplay;
    std::string m_strFailure;
    std::string m_strServerDir;
    Display* m_pDisplay = nullptr;
};

// A window of the test covering the screen, recording pointer events the
// way an application sees them.
class InputRecorder {
public:
    struct Event {
        enum Kind { Motion, Press, Release } eKind;
        int nButton = 0;
        int nX = 0, nY = 0;
        unsigned long nTime = 0;
    };

    InputRecorder(const std::string& strDisplay, int nX, int nY, int nWidth, int nHeight);
    ~InputRecorder();
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

    bool ready() const { return m_pDisplay != nullptr; }
    // Reads on for nMs until an event read from now on satisfies done.
    bool waitFor(const std::function<bool(const Event&)>& done, int nMs);
    // Reads whatever is queued, waiting nQuietMs for more.
    void drain(int nQuietMs);
    const std::vector<Event>& events() const { return m_events; }
    void clear() { m_events.clear(); }

private:
    bool readOne(int nMs);

    Display* m_pDisplay = nullptr;
    unsigned long m_nWindow = 0;
    std::vector<Event> m_events;
};

}  // namespace slate::e2e
