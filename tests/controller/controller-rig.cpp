/*
 * Runs a real TrackingController against a simulated projector, with recording doubles or
 * simulated windows around it, and offers the waits and measurements tests need. The projector
 * comes first, because makeController takes its loader and the pen and board sizes from it; the
 * controller always goes before the projector and the settings store it points to. Waiting serves
 * the GUI thread's events, so controller and window can go on meanwhile. Deadlines and most waits
 * grow with kBuildSlowdown. The log capture stands apart and gathers Qt's messages in one list for
 * the whole process.
 */
#include "controller-rig.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <cmath>
#include <random>

#include <QCoreApplication>
#include <QDir>

#include <opencv2/core/utility.hpp>

#include "calibration-mapping.h"

#include "sim-scenario.h"
#include "test-event-wait.h"
#include "test-threads.h"

namespace slate::test {

namespace {

std::mutex g_logMutex;
// Global because Qt's message handler is a plain function that carries no object; locked because
// messages may come from several threads.
std::vector<std::string> g_logLines;

}  // namespace

LogCapture::LogCapture()
{
    std::lock_guard lock(g_logMutex);
    // Each capture starts with an empty list. The list is shared, so a second capture made while
    // one is alive wipes the first one's lines.
    g_logLines.clear();
    m_previous = qInstallMessageHandler(&LogCapture::collect);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

// Keeps the text only and does not pass it on, so the previous handler sees nothing while a
// capture is alive.
void LogCapture::collect(QtMsgType, const QMessageLogContext&, const QString& strText)
{
    std::lock_guard lock(g_logMutex);
    g_logLines.push_back(strText.toStdString());
}

bool LogCapture::contains(const std::string& strPart) const
{
    return count(strPart) > 0;
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(g_logMutex);
    return g_logLines;
}

int LogCapture::count(const std::string& strPart) const
{
    std::lock_guard lock(g_logMutex);
    return int(std::count_if(g_logLines.begin(), g_logLines.end(),
                             [&](const std::string& s) { return s.find(strPart) != std::string::npos; }));
}

namespace {
constexpr int kMonitorW = 1280;
constexpr int kMonitorH = 800;
constexpr double kPixelCentre = 0.5;
}  // namespace

// Puts the monitors side by side: module 1 gets serial CTL00002 and the monitor 1280, 0, 1280,
// 800. The extra text follows the last module's section directly.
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

MappingError measureMapping(TrackingController& ctl, const sim::Module& module, const QRect& screen,
                            int nDevNum)
{
    constexpr int kColumns = 20;
    constexpr int kRows = 12;
    std::vector<double> errors;
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kColumns; ++i) {
            // Samples lie in the middle of 20 by 12 equal cells, so none falls on the screen's
            // edge. On a screen 1280 wide at x = 0 they run from 32 to 1248 in steps of 64.
            const double dX = screen.x() + (i + 0.5) * screen.width() / kColumns;
            const double dY = screen.y() + (j + 0.5) * screen.height() / kRows;
            // Where the camera sees the pen touching (dX, dY): its emitter.
            // The program's coordinates name pixel centres, the projector's
            // pixel corners.
            double dCamX = 0.0, dCamY = 0.0;
            if (!module.optics().cameraFromEmitter(dX + kPixelCentre, dY + kPixelCentre,
                                                   module.scenario().effects.dPenHeightMm, dCamX, dCamY))
                continue;
            // Points the camera does not see were skipped above, so nPoints may be below 240, and
            // a result with zero points has measured nothing.
            double dMappedX = 0.0, dMappedY = 0.0;
            mapCameraToScreen(ctl.calibration(), dCamX, dCamY, nDevNum, dMappedX, dMappedY);
            const double dError = std::hypot(dMappedX - dX, dMappedY - dY);
            // A mapping that gives no finite number counts as a huge error. It then shows in the
            // maximum, and no NaN upsets the order that sort relies on.
            errors.push_back(std::isfinite(dError) ? dError : 1e9);
        }
    }
    MappingError result;
    result.nPoints = int(errors.size());
    if (errors.empty())
        return result;
    std::sort(errors.begin(), errors.end());
    double dSum = 0.0;
    for (double d : errors)
        dSum += d;
    result.dMean = dSum / double(errors.size());
    // Nearest rank: of 240 sorted errors the 228th, index 227. A single error gives index 0.
    result.dP95 = errors[std::min(errors.size() - 1, std::size_t(std::ceil(0.95 * double(errors.size()))) - 1)];
    result.dMax = errors.back();
    result.errors = std::move(errors);
    return result;
}

ControllerRig::ControllerRig(const RigOptions& options)
    : sleeper(options.bRealSleeps), screens({}), m_options(options)
{
#if defined(__SANITIZE_THREAD__)
    // OpenCV's parallel loops (the detection sweep) hand out work through
    // TBB, whose synchronisation ThreadSanitizer cannot see; run them on the
    // calling thread instead.
    cv::setNumThreads(0);
#endif
    QList<QRect> rects;
    for (int m = 0; m < options.nModules; ++m)
        rects.push_back(QRect(m * kMonitorW, 0, kMonitorW, kMonitorH));
    screens.set(rects);
    startProjector(options.strScenario.empty() ? controllerScenario(options.nModules) : options.strScenario);
    makeController();
}

ControllerRig::~ControllerRig()
{
    // The controller goes first, as its loader and the handlers' truth function reach into the
    // simulated projector.
    stopController();
    m_pSim.reset();
}

void ControllerRig::startProjector(const std::string& strScenario)
{
    stopController();
    // The old table is destroyed before the new one is built, so the two never hold the same state
    // folder at once. No controller exists after this method until makeController is called.
    m_pSim.reset();
    std::vector<std::string> warnings;
    m_pSim = std::make_unique<SimD2xxTable>(sim::parseScenario(strScenario, warnings),
                                            (m_folder.path() + "/vp-state").toStdString(),
                                            m_options.bCapture);
}

void ControllerRig::stopController()
{
    m_pCtl.reset();
    // These point at objects handed over to the controller, so they are cleared along with it. A
    // test must fetch them again after each makeController.
    m_pWindow = nullptr;
    m_pPicture = nullptr;
    m_pCalibWindow = nullptr;
    m_pHandlers = nullptr;
}

void ControllerRig::makeController(bool bFreshSettings)
{
    stopController();
    // Without fresh settings the new controller opens the folder of the one before, as a restarted
    // program would. The first call makes a folder in either case.
    if (bFreshSettings || m_strSettings.isEmpty()) {
        m_strSettings = m_folder.path() + "/settings" + QString::number(m_nSettingsRound++);
        QDir().mkpath(m_strSettings);
    }
    m_pConfig = std::make_unique<ConfigStore>(Edition::HALVARD, m_strSettings);
    // The virtual projector's default mounting.
    m_pConfig->setCheckCeiling(false);
    m_pConfig->setCheckRear(false);
    // What the installer knows of the pen and the board.
    const sim::Module& module = m_pSim->module(0);
    m_pConfig->setEmitterHeightMm(module.scenario().effects.dPenHeightMm);
    m_pConfig->setBoardWidthMm(module.optics().pose().dScreenWidthMm);

    ControllerParts parts;
    parts.pLoader = m_options.wrapLoader ? m_options.wrapLoader(m_pSim->loader()) : m_pSim->loader();
    parts.pNotifier = &notifier;
    parts.pSleeper = &sleeper;
    parts.pScreens = &screens;
    parts.pUi = &ui;
    parts.bounds = m_options.bounds;
    // The program's own deadlines stretch by the same factor as the rig's state waits: under a
    // sanitizer 1000 ms become 4000.
    parts.bounds.nAutoCalibrationAttemptMs *= test::kBuildSlowdown;
    parts.bounds.nLearningMs *= test::kBuildSlowdown;
    parts.bounds.nReadStallMs *= test::kBuildSlowdown;
    // This struct lasts only until the method returns; the mouse and the other parts it points to
    // belong to the rig.
    const PointerBackends backends = mousePlatform.backends();
    if (m_options.bPointerOutput) {
        parts.pPointerBackends = &backends;
    } else {
        // Only on this branch do the recording pointer and spot seam hear anything. With pointer
        // output on, spots stays at zero dispatches.
        parts.pPointer = &pointer;
        parts.pSpotFrames = &spots;
    }
    // With real handlers makeHandlers is left unset, and m_pWindow and m_pHandlers stay null.
    // m_pPicture is set only when the rig makes the window itself.
    if (m_options.bRealHandlers) {
        if (m_options.makeWindow) {
            parts.pCalibWindow = m_options.makeWindow(*m_pConfig, screens);
        } else {
            auto pPicture = std::make_unique<SimPictureWindow>(m_pSim->projector(), *m_pConfig, screens);
            m_pPicture = pPicture.get();
            parts.pCalibWindow = std::move(pPicture);
        }
        // Taken before parts is moved away, since the window then belongs to the controller.
        m_pCalibWindow = parts.pCalibWindow.get();
        m_pCtl = std::make_unique<TrackingController>(m_pConfig.get(), &texts, std::move(parts));
        return;
    }
    auto pWindow = std::make_unique<RecordingCalibWindow>();
    m_pWindow = pWindow.get();
    m_pCalibWindow = m_pWindow;
    parts.pCalibWindow = std::move(pWindow);
    parts.makeHandlers = [this](HandlerHost& host, ProjectorLink&, ConfigStore& config) {
        auto pHandlers = std::make_unique<ScriptedHandlers>(host, config);
        pHandlers->truth = [this](int nDevNum, double dX, double dY, double& dCamX, double& dCamY) {
            return m_pSim->module(nDevNum).optics().cameraFromScreen(dX, dY, dCamX, dCamY);
        };
        m_pHandlers = pHandlers.get();
        return pHandlers;
    };
    m_pCtl = std::make_unique<TrackingController>(m_pConfig.get(), &texts, std::move(parts));
}

bool ControllerRig::waitFor(const std::function<bool()>& fnDone, int nTimeoutMs)
{
    return serveEventsUntil(fnDone, nTimeoutMs);
}

bool ControllerRig::waitForState(WorkerState eState, int nTimeoutMs)
{
    // A state comes as soon as the program gets there; a slow build gets
    // there later, so its wait is longer (the deadlines above scale alike).
    return waitFor([&] { return m_pCtl->state() == eState; }, nTimeoutMs * kBuildSlowdown);
}

bool ControllerRig::startUpToTracking()
{
    m_pCtl->controlEvent(ControlEvent::StartUp, 0);
    return waitForState(WorkerState::Tracking) && tracks();
}

// Waits for dispatches beyond those already counted, so earlier tracking does not satisfy it. It
// needs the recording spot seam, hence a rig without pointer output.
bool ControllerRig::tracks(int nMoreDispatches)
{
    const int nFrom = spots.seen().nDispatches;
    return waitFor([&] { return spots.seen().nDispatches >= nFrom + nMoreDispatches; });
}

bool ControllerRig::touchTargets(int nTimeoutMs)
{
    return touchTargets([this](QPointF& target) { return m_pPicture->currentTarget(target); }, nTimeoutMs);
}

bool ControllerRig::touchTargets(const std::function<bool(QPointF&)>& fnTarget, int nTimeoutMs)
{
    // A hand holds the pen on the target for about a third of a second,
    // trembling by a pixel or so, then lifts it until the next target shows.
    constexpr int kHoldMs = 350;
    constexpr int kLiftMs = 150;
    // The fixed seed gives the same sequence of tremble offsets in each run.
    std::mt19937 random(7);
    std::normal_distribution<double> tremble(0.0, 0.8);
    QElapsedTimer phase;
    phase.start();
    int nTouched = -1;
    bool bDown = false;
    const bool bDone = waitFor(
        [&] {
            // Leaving manual capture counts as done only after at least one touch, so this may be
            // called before the state has been reached.
            if (m_pCtl->state() != WorkerState::ManualCapture)
                return nTouched >= 0;
            QPointF target;
            const bool bShown = fnTarget(target);
            // A changed index means the held point was taken, so the pen lifts. If it does not
            // change, the pen lifts after 1050 ms in a normal build and tries the same target
            // again after the pause.
            const int nIndex = m_pCalibWindow->pointIndex();
            // A slowed build takes fewer frames in the same hold.
            if (bDown && (nIndex != nTouched || phase.elapsed() > kHoldMs * 3 * kBuildSlowdown)) {
                m_pSim->projector().command("pen up 1");
                bDown = false;
                phase.restart();
            } else if (!bDown && bShown && phase.elapsed() > kLiftMs) {
                nTouched = nIndex;
                bDown = true;
                phase.restart();
            }
            // While the pen is down each round sends a new position near the target, which makes
            // the tremble.
            if (bDown) {
                const double dX = target.x() + tremble(random);
                const double dY = target.y() + tremble(random);
                m_pSim->projector().command("pen down 1 " + std::to_string(dX) + " " + std::to_string(dY));
            }
            return false;
        },
        nTimeoutMs * kBuildSlowdown);
    // Lifts the pen also when time ran out or the state ended during a hold, so no touch is left
    // for the steps that follow.
    m_pSim->projector().command("pen up 1");
    return bDone;
}

}  // namespace slate::test
