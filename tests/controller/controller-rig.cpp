#include "controller-rig.h"

#include <QCoreApplication>
#include <QDir>

#include "sim-scenario.h"

namespace slate::test {

namespace {
constexpr int kMonitorW = 1280;
constexpr int kMonitorH = 800;
}  // namespace

std::string controllerScenario(int nModules, const std::string& strExtra)
{
    std::string s = "[VirtualProjector]\nCapture = 0\n";
    for (int m = 0; m < nModules; ++m) {
        s += "[Module" + std::to_string(m) + "]\nSerial = CTL0000" + std::to_string(m + 1)
            + "\nMonitor = " + std::to_string(m * kMonitorW) + ", 0, " + std::to_string(kMonitorW) + ", "
            + std::to_string(kMonitorH) + "\nNoise = 0.5\n";
    }
    return s + strExtra;
}

ControllerRig::ControllerRig(int nModules, bool bRealSleeps)
    : sleeper(bRealSleeps), screens({}), m_nModules(nModules)
{
    QList<QRect> rects;
    for (int m = 0; m < nModules; ++m)
        rects.push_back(QRect(m * kMonitorW, 0, kMonitorW, kMonitorH));
    screens.set(rects);
    startProjector(controllerScenario(nModules));
    makeController();
}

ControllerRig::~ControllerRig()
{
    stopController();
    m_pSim.reset();
}

void ControllerRig::startProjector(const std::string& strScenario)
{
    stopController();
    m_pSim.reset();
    std::vector<std::string> warnings;
    m_pSim = std::make_unique<SimD2xxTable>(sim::parseScenario(strScenario, warnings),
                                            (m_folder.path() + "/vp-state").toStdString());
}

void ControllerRig::stopController()
{
    m_pCtl.reset();
    m_pWindow = nullptr;
    m_pHandlers = nullptr;
}

void ControllerRig::makeController(bool bFreshSettings)
{
    stopController();
    if (bFreshSettings || m_strSettings.isEmpty()) {
        m_strSettings = m_folder.path() + "/settings" + QString::number(m_nSettingsRound++);
        QDir().mkpath(m_strSettings);
    }
    m_pConfig = std::make_unique<ConfigStore>(Edition::HALVARD, m_strSettings);
    // The virtual projector's default mounting.
    m_pConfig->setCheckCeiling(false);
    m_pConfig->setCheckRear(false);

    ControllerParts parts;
    parts.pLoader = m_pSim->loader();
    parts.pNotifier = &notifier;
    parts.pSleeper = &sleeper;
    parts.pScreens = &screens;
    parts.pUi = &ui;
    parts.pPointer = &pointer;
    parts.pSpotFrames = &spots;
    auto pWindow = std::make_unique<RecordingCalibWindow>();
    m_pWindow = pWindow.get();
    parts.pCalibWindow = std::move(pWindow);
    parts.makeHandlers = [this](HandlerHost& host, ProjectorLink&, ConfigStore& config) {
        auto pHandlers = std::make_unique<ScriptedHandlers>(host, config);
        pHandlers->truth = [this](int nDevNum, double dX, double dY, double& dCamX, double& dCamY) {
            return m_pSim->module(nDevNum).optics().cameraFromScreen(dX, dY, dCamX, dCamY);
        };
        m_pHandlers = pHandlers.get();
        return pHandlers;
    };
    m_pCtl = std::make_unique<kesmaincontrol>(m_pConfig.get(), &texts, std::move(parts));
}

bool ControllerRig::waitFor(const std::function<bool()>& fnDone, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!fnDone()) {
        if (timer.elapsed() > nTimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool ControllerRig::waitForState(int eState, int nTimeoutMs)
{
    return waitFor([&] { return m_pCtl->state() == eState; }, nTimeoutMs);
}

bool ControllerRig::startUpToTracking()
{
    m_pCtl->controlEvent(1, 0);
    return waitForState(kStateTracking) && tracks();
}

bool ControllerRig::tracks(int nMoreDispatches)
{
    const int nFrom = spots.seen().nDispatches;
    return waitFor([&] { return spots.seen().nDispatches >= nFrom + nMoreDispatches; });
}

}  // namespace slate::test
