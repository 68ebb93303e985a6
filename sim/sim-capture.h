#pragma once
// Captures the module monitors from the X display into the modules' screen
// pictures, on its own thread with its own display connection (the library
// lives in the program's process and never touches the program's own
// connection). Fast while a module's output shows the projected picture,
// slow otherwise; shared memory where the server offers it.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim-scenario.h"

namespace slate::sim {

class Module;

// The size of the X screen named by strDisplay (empty: DISPLAY), or false
// when no display can be opened.
bool displaySize(const std::string& strDisplay, int& nWidth, int& nHeight);

class ScreenCapture {
public:
    static constexpr int kFastIntervalMs = 66;
    static constexpr int kSlowIntervalMs = 1000;

    // strDisplay empty: DISPLAY.
    ScreenCapture(std::vector<Module*> modules, std::string strDisplay = {});
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    void stop();
    // Captures every module's monitor once, now, on the calling thread's
    // behalf (tests); false without a display.
    bool captureOnce();
    std::uint64_t captureCount() const { return m_nCaptures.load(); }

private:
    struct Display;
    void run();
    bool captureModule(Display& display, Module& module);

    std::vector<Module*> m_modules;
    std::string m_strDisplay;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;
    bool m_bCaptureNow = false;
    std::uint64_t m_nRequestsDone = 0;
    std::atomic<std::uint64_t> m_nCaptures{0};
    std::atomic<bool> m_bDisplayOk{false};
    std::thread m_thread;
};

}  // namespace slate::sim
