#pragma once
// A virtual projector: its camera modules, the scene in front of them, and
// the threads a running instance needs (frame pacing on the real clock, the
// X11 capture of the module monitors, the control socket).

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "sim-clock.h"
#include "sim-module.h"
#include "sim-scenario.h"
#include "sim-scene.h"

namespace slate::sim {

class ControlServer;
class ScreenCapture;

struct ProjectorOptions {
    Scenario scenario;
    // Root of the per-serial state folders; empty: nothing is persisted.
    std::string strStateRoot;
    // Null: the real clock, with one pacing thread per module.
    std::shared_ptr<Clock> pClock;
    // Empty: no control socket.
    std::string strControlSocket;
    // Capture the module monitors from the X display named by DISPLAY.
    bool bCapture = false;
};

class VirtualProjector {
public:
    explicit VirtualProjector(ProjectorOptions options);
    ~VirtualProjector();
    VirtualProjector(const VirtualProjector&) = delete;
    VirtualProjector& operator=(const VirtualProjector&) = delete;

    int moduleCount() const { return static_cast<int>(m_modules.size()); }
    Module& module(int nIndex) { return *m_modules.at(static_cast<std::size_t>(nIndex)); }
    // The D2XX device list: plugged modules in module order.
    std::vector<Module*> pluggedModules();
    Scene& scene() { return m_scene; }
    Clock& clock() { return *m_pClock; }

    // Hands a screen picture (8-bit grey or BGR(A), any size, scaled to the
    // monitor) to one module, for tests without a display.
    void setScreenPicture(int nModule, const cv::Mat& picture);

    // One line of the control protocol, answered in one line.
    std::string command(const std::string& strLine);

    // Stops the background threads (pacing, capture, control); modules and
    // open handles stay usable.
    void stopThreads();
    const std::string& controlSocketPath() const;
    bool isControlListening() const;

private:
    std::shared_ptr<Clock> m_pClock;
    Scene m_scene;
    std::vector<std::unique_ptr<Module>> m_modules;
    std::vector<std::thread> m_pacers;
    std::unique_ptr<ScreenCapture> m_pCapture;
    std::unique_ptr<ControlServer> m_pControl;
};

// The state folder of one serial number below a root; characters that could
// leave the root are replaced.
std::string stateFolderFor(const std::string& strRoot, const std::string& strSerial);

}  // namespace slate::sim
