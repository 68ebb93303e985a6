/*
 * Turns a scenario into modules that share one clock and one scene, then starts the threads around
 * them. The pacers, the capture and the control socket all reach back into this object by raw
 * pointer, so they start after the modules exist and must be stopped before the modules go away.
 * Control lines take the same path through command whether they come from the socket or from a
 * direct call.
 */
#include "sim-projector.h"

#include <opencv2/imgproc.hpp>

#include "sim-capture.h"
#include "sim-control-server.h"
#include "sim-control.h"
#include "sim-thread-name.h"

namespace slate::sim {

std::string stateFolderFor(const std::string& strRoot, const std::string& strSerial)
{
    if (strRoot.empty())
        return {};
    std::string strName;
    for (char c : strSerial) {
        // Dots and slashes fall outside this set, so "../a" becomes "___a" and stays a single
        // folder name below the root.
        const bool bSafe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_';
        strName.push_back(bSafe ? c : '_');
    }
    // Without a name the path would end in a slash and mean the root itself.
    if (strName.empty())
        strName.push_back('_');
    std::string strFolder = strRoot;
    strFolder += '/';
    strFolder += strName;
    return strFolder;
}

VirtualProjector::VirtualProjector(ProjectorOptions options)
    : m_pClock(options.pClock ? options.pClock : std::make_shared<RealClock>())
{
    const Scenario& scenario = options.scenario;
    for (std::size_t i = 0; i < scenario.modules.size(); ++i) {
        const ModuleScenario& moduleScenario = scenario.modules[i];
        const int nIndex = static_cast<int>(i);
        m_modules.push_back(std::make_unique<Module>(
            nIndex, moduleScenario, m_pClock, m_scene,
            stateFolderFor(options.strStateRoot, moduleSerial(moduleScenario, nIndex)), scenario.bFreshState));
    }
    // Armed before the pacers start, so the scene is already set up when they begin to run.
    if (scenario.bDemo && !m_modules.empty())
        m_scene.armDemo(m_modules.front()->optics().monitor());
    // With any other clock no thread is created here. Each thread holds the Module's address,
    // which stays put because the vector owns its modules through unique_ptr.
    if (m_pClock->isRealTime()) {
        for (auto& pModule : m_modules)
            m_pacers.emplace_back([p = pModule.get()] {
                nameThisThread("vp-module");
                p->runPacer();
            });
    }
    if (options.bCapture) {
        std::vector<Module*> modules;
        for (auto& pModule : m_modules)
            modules.push_back(pModule.get());
        m_pCapture = std::make_unique<ScreenCapture>(std::move(modules));
    }
    // The callback keeps this, so the server has to be stopped while the object is still alive.
    if (!options.strControlSocket.empty())
        m_pControl = std::make_unique<ControlServer>(options.strControlSocket,
                                                     [this](const std::string& strLine) { return command(strLine); });
}

VirtualProjector::~VirtualProjector()
{
    stopThreads();
}

void VirtualProjector::stopThreads()
{
    if (m_pControl)
        m_pControl->stop();
    if (m_pCapture)
        m_pCapture->stop();
    // All pacers are told to stop before the first join, so they wind down side by side. A joined
    // thread is no longer joinable, which lets the destructor pass here again after an explicit
    // call.
    for (auto& pModule : m_modules)
        pModule->stopPacer();
    for (std::thread& pacer : m_pacers)
        if (pacer.joinable())
            pacer.join();
}

std::vector<Module*> VirtualProjector::pluggedModules()
{
    std::vector<Module*> modules;
    for (auto& pModule : m_modules)
        if (pModule->isPlugged())
            modules.push_back(pModule.get());
    return modules;
}

void VirtualProjector::setScreenPicture(int nModule, const cv::Mat& picture)
{
    // Checked first because module() throws on an index out of range and cvtColor throws on an
    // empty picture.
    if (nModule < 0 || nModule >= moduleCount() || picture.empty())
        return;
    // The grey picture gets pixels of its own in each branch, so the caller may reuse its buffer
    // afterwards.
    auto pGrey = std::make_shared<cv::Mat>();
    if (picture.type() == CV_8UC3)
        cv::cvtColor(picture, *pGrey, cv::COLOR_BGR2GRAY);
    else if (picture.type() == CV_8UC4)
        cv::cvtColor(picture, *pGrey, cv::COLOR_BGRA2GRAY);
    else if (picture.type() == CV_8UC1)
        picture.copyTo(*pGrey);
    else
        return;
    module(nModule).setPicture(std::move(pGrey));
}

std::string VirtualProjector::command(const std::string& strLine)
{
    return executeControlLine(*this, strLine);
}

const std::string& VirtualProjector::controlSocketPath() const
{
    // The function returns a reference, so the empty answer needs storage that outlives the call.
    static const std::string kNone;
    return m_pControl ? m_pControl->path() : kNone;
}

bool VirtualProjector::isControlListening() const
{
    return m_pControl && m_pControl->isListening();
}

}  // namespace slate::sim
