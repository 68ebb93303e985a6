#pragma once
// A controller on an in-process virtual projector, with recording stand-ins
// for the windows, pointer output and the calibration-state handlers.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QtGlobal>

#include "controller-doubles.h"
#include "recording-notifier.h"
#include "settings-config-store.h"
#include "sim-d2xx-table.h"
#include "sim-picture-window.h"
#include "test-tempdir.h"
#include "tracking-controller.h"

namespace slate {

// Names in the failure messages.
inline void PrintTo(WorkerState e, std::ostream* pOut) { *pOut << toString(e); }
inline void PrintTo(Flow e, std::ostream* pOut) { *pOut << toString(e); }
inline void PrintTo(ControlEvent e, std::ostream* pOut) { *pOut << toString(e); }

}  // namespace slate

namespace slate::test {

// Collects the log lines written while it lives (any thread).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    bool contains(const std::string& strPart) const;
    int count(const std::string& strPart) const;
    std::vector<std::string> lines() const;

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& strText);
    QtMessageHandler m_previous = nullptr;
};

// One module looking at a 1280 x 800 monitor at the desktop's origin; with
// two, the second sits to its right.
std::string controllerScenario(int nModules, const std::string& strExtra = {});

struct RigOptions {
    int nModules = 1;
    bool bRealSleeps = false;
    // The real state 1-3 handlers with the picture window, instead of the
    // scripted handlers and the recording window.
    bool bRealHandlers = false;
    std::string strScenario;  // empty: controllerScenario(nModules)
    // The controller's own pointer output and pen tracker on a recording
    // mouse, instead of the recording tracking seam.
    bool bPointerOutput = false;
    // The modules see the X display (DISPLAY), and the calibration window
    // is the caller's; with bRealHandlers only.
    bool bCapture = false;
    std::function<std::unique_ptr<CalibrationSurface>(ConfigStore&, const ScreenProvider&)> makeWindow;
    StateBounds bounds;
    // The library the program binds, given the virtual projector's: a
    // recorder over it, or a replay in its place.
    std::function<std::unique_ptr<LibraryLoader>(std::unique_ptr<LibraryLoader>)> wrapLoader;
};

// Mapping error of camera nDevNum's calibration against the point the pen
// touches (the camera sees its emitter, the module's pen height in front of
// the surface), over a 20 x 12 grid of screen points (cell centres), in
// screen pixels.
struct MappingError {
    double dMean = 0.0;
    double dP95 = 0.0;
    double dMax = 0.0;
    int nPoints = 0;
    std::vector<double> errors;  // per grid point, ascending
};
MappingError measureMapping(TrackingController& ctl, const sim::Module& module, const QRect& screen,
                            int nDevNum);

inline RigOptions scriptedOptions(int nModules, bool bRealSleeps)
{
    RigOptions options;
    options.nModules = nModules;
    options.bRealSleeps = bRealSleeps;
    return options;
}

class ControllerRig {
public:
    explicit ControllerRig(int nModules = 1, bool bRealSleeps = false)
        : ControllerRig(scriptedOptions(nModules, bRealSleeps))
    {
    }
    explicit ControllerRig(const RigOptions& options);
    ~ControllerRig();

    // (Re)starts the virtual projector on the same state folder.
    void startProjector(const std::string& strScenario);
    // A fresh controller on a fresh settings folder (or the same one).
    void makeController(bool bFreshSettings = true);
    void stopController();

    TrackingController& ctl() { return *m_pCtl; }
    ConfigStore& config() { return *m_pConfig; }
    SimD2xxTable& sim() { return *m_pSim; }
    ScriptedHandlers& handlers() { return *m_pHandlers; }
    RecordingCalibWindow& window() { return *m_pWindow; }
    SimPictureWindow& picture() { return *m_pPicture; }
    QString settingsFolder() const { return m_strSettings; }

    // Runs the GUI event loop until the condition holds; false on timeout.
    // The bounds only end a failing test; a sanitizer build is many times
    // slower than a normal one.
    bool waitFor(const std::function<bool()>& fnDone, int nTimeoutMs = 60000);
    bool waitForState(WorkerState eState, int nTimeoutMs = 60000);
    // Event 1 and the connection's sensing pass through to tracking.
    bool startUpToTracking();
    // Tracking dispatches keep coming.
    bool tracks(int nMoreDispatches = 5);
    // Runs the event loop while a pen touches every manual target the
    // picture window shows, with hand-like jitter, until the capture ends.
    bool touchTargets(int nTimeoutMs = 60000);
    // The same with the current target (desktop pixels) from the caller.
    bool touchTargets(const std::function<bool(QPointF&)>& fnTarget, int nTimeoutMs = 60000);
    CalibrationSurface& calibWindow() { return *m_pCalibWindow; }

    MapTexts texts;
    RecordingUi ui;
    RecordingPointer pointer;
    RecordingSpotSeam spots;
    LogSleeper sleeper;
    FixedScreens screens;
    RecordingNotifier notifier;
    MousePlatform mousePlatform;

private:
    RigOptions m_options;
    TempFolder m_folder;
    QString m_strSettings;
    int m_nSettingsRound = 0;
    std::unique_ptr<SimD2xxTable> m_pSim;
    std::unique_ptr<ConfigStore> m_pConfig;
    std::unique_ptr<TrackingController> m_pCtl;
    RecordingCalibWindow* m_pWindow = nullptr;
    SimPictureWindow* m_pPicture = nullptr;
    CalibrationSurface* m_pCalibWindow = nullptr;
    ScriptedHandlers* m_pHandlers = nullptr;
};

}  // namespace slate::test
