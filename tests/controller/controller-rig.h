#pragma once
// A controller on an in-process virtual projector, with recording stand-ins
// for the windows, pointer output and the calibration-state handlers.

#include <functional>
#include <memory>
#include <string>

#include <QElapsedTimer>

#include "controller-doubles.h"
#include "recording-notifier.h"
#include "settings-config-store.h"
#include "sim-d2xx-table.h"
#include "test-tempdir.h"
#include "tracking-controller.h"

namespace slate::test {

// One module looking at a 1280 x 800 monitor at the desktop's origin; with
// two, the second sits to its right.
std::string controllerScenario(int nModules, const std::string& strExtra = {});

class ControllerRig {
public:
    explicit ControllerRig(int nModules = 1, bool bRealSleeps = false);
    ~ControllerRig();

    // (Re)starts the virtual projector on the same state folder.
    void startProjector(const std::string& strScenario);
    // A fresh controller on a fresh settings folder (or the same one).
    void makeController(bool bFreshSettings = true);
    void stopController();

    kesmaincontrol& ctl() { return *m_pCtl; }
    ConfigStore& config() { return *m_pConfig; }
    SimD2xxTable& sim() { return *m_pSim; }
    ScriptedHandlers& handlers() { return *m_pHandlers; }
    RecordingCalibWindow& window() { return *m_pWindow; }
    QString settingsFolder() const { return m_strSettings; }

    // Runs the GUI event loop until the condition holds; false on timeout.
    bool waitFor(const std::function<bool()>& fnDone, int nTimeoutMs = 10000);
    bool waitForState(int eState, int nTimeoutMs = 10000);
    // Event 1 and the connection's sensing pass through to tracking.
    bool startUpToTracking();
    // Tracking dispatches keep coming.
    bool tracks(int nMoreDispatches = 5);

    MapTexts texts;
    RecordingUi ui;
    RecordingPointer pointer;
    RecordingSpotSeam spots;
    LogSleeper sleeper;
    FixedScreens screens;
    RecordingNotifier notifier;

private:
    int m_nModules;
    TempFolder m_folder;
    QString m_strSettings;
    int m_nSettingsRound = 0;
    std::unique_ptr<SimD2xxTable> m_pSim;
    std::unique_ptr<ConfigStore> m_pConfig;
    std::unique_ptr<kesmaincontrol> m_pCtl;
    RecordingCalibWindow* m_pWindow = nullptr;
    ScriptedHandlers* m_pHandlers = nullptr;
};

}  // namespace slate::test
