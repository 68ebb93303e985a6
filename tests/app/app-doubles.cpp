/*
 * Test doubles that write the calls they receive into a call log, so a test can check which calls
 * came and in what order. RecordingControl logs a command and then passes it to an inner control
 * if it was given one; without one, its queries are answered from its own fields.
 * HookLibraryDouble plays a loadable library: load() gives a handle, and resolve() turns a name
 * into a pointer to one of two plain C functions. Those reach the log through file-wide pointers
 * which the constructor sets, so a double must be constructed before they are called.
 */
#include "app-doubles.h"

namespace slate::test {

namespace {

// The hook's exports are plain C functions; they find their double here.
CallLog* g_pHookLog = nullptr;
// The double constructed last owns both pointers; it and its log must outlive any later call of
// the exports.
HookLibraryDouble* g_pHook = nullptr;

extern "C" void hookRun(unsigned long window)
{
    g_pHookLog->push_back("RunHook");
    // The log entry holds only the name; the handle is kept here, and a second call overwrites it.
    g_pHook->nRunWindow = window;
}

extern "C" void hookKill()
{
    g_pHookLog->push_back("KillHook");
}

// Builds the argument part of a log entry: {3, -1} gives "(3,-1)", an empty list "()". Bools show
// as 0 or 1.
std::string args(std::initializer_list<long long> values)
{
    std::string s = "(";
    for (long long v : values)
        s += (s.size() > 1 ? "," : "") + std::to_string(v);
    return s + ")";
}

}  // namespace

RecordingControl::RecordingControl(CallLog& log, std::unique_ptr<MainWindowControl> pInner)
    : m_log(log), m_pInner(std::move(pInner))
{
    // The inner control's signals are re-emitted as this object's own, so listeners connect only
    // to the double. The parameter pInner is already moved from here; only the member may be
    // tested.
    if (m_pInner) {
        connect(m_pInner.get(), &MainWindowControl::resultKeySendToPJStart, this, &MainWindowControl::resultKeySendToPJStart);
        connect(m_pInner.get(), &MainWindowControl::updateAlignImage, this, &MainWindowControl::updateAlignImage);
    }
}

RecordingControl::~RecordingControl() = default;

bool RecordingControl::controlEvent(ControlEvent eEvent, int nParam)
{
    // Logged before forwarding, so entries the inner control causes in the same log come after
    // this one.
    note("controlEvent" + args({toInt(eEvent), nParam}));
    // The callback runs before the inner control handles the event.
    if (onEvent)
        onEvent(toInt(eEvent));
    return m_pInner ? m_pInner->controlEvent(eEvent, nParam) : true;
}

void RecordingControl::requestReSense(int nDevNum)
{
    note("requestReSense" + args({nDevNum}));
    if (m_pInner)
        m_pInner->requestReSense(nDevNum);
}

void RecordingControl::setPenMode()
{
    note("setPenMode");
    if (m_pInner)
        m_pInner->setPenMode();
}

void RecordingControl::setFingerMode()
{
    note("setFingerMode");
    if (m_pInner)
        m_pInner->setFingerMode();
}

void RecordingControl::closeDevices()
{
    note("closeDevices");
    if (m_pInner)
        m_pInner->closeDevices();
}

void RecordingControl::keyAction(unsigned nKeyActionNo)
{
    note("keyAction" + args({nKeyActionNo}));
    if (m_pInner)
        m_pInner->keyAction(nKeyActionNo);
}

void RecordingControl::setWhiteboardWindow(WindowHandle window, bool bIntel)
{
    note("setWhiteboardWindow" + args({(long long)window, bIntel}));
    // kNoWindow is logged and forwarded too, but target keeps the last real window.
    if (window != kNoWindow)
        target = window;
    if (m_pInner)
        m_pInner->setWhiteboardWindow(window, bIntel);
}

bool RecordingControl::connected() const
{
    // An inner control's answer takes precedence over the field. Queries leave no log entry.
    return m_pInner ? m_pInner->connected() : bConnected;
}

WorkerState RecordingControl::state() const
{
    return m_pInner ? m_pInner->state() : nState;
}

int RecordingControl::countModules()
{
    return m_pInner ? m_pInner->countModules() : nModules;
}

bool RecordingControl::modulesLost()
{
    return m_pInner ? m_pInner->modulesLost() : bModulesLost;
}

void RecordingControl::hideCalibrationWindow()
{
    note("hideCalibrationWindow");
    if (m_pInner)
        m_pInner->hideCalibrationWindow();
}

void RecordingControl::setAlignmentViewMode(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange)
{
    note("setAlignmentViewMode" + args({nDevNum, eMode, bModeChange}));
    if (m_pInner)
        m_pInner->setAlignmentViewMode(nDevNum, eMode, bModeChange);
}

void RecordingControl::writeSensorRegister(int nDevNum, const QString& strAddr, const QString& strValue)
{
    // Put together by hand because args() takes only integers; the strings appear unquoted.
    note("writeSensorRegister(" + std::to_string(nDevNum) + "," + strAddr.toStdString() + "," +
         strValue.toStdString() + ")");
    if (m_pInner)
        m_pInner->writeSensorRegister(nDevNum, strAddr, strValue);
}

void RecordingControl::startLightPenCheck()
{
    note("startLightPenCheck");
    if (m_pInner)
        m_pInner->startLightPenCheck();
}

void RecordingControl::deleteMessageBox()
{
    note("deleteMessageBox");
    if (m_pInner)
        m_pInner->deleteMessageBox();
}

void RecordingControl::startAlignment(int nDevNum, bool bRaw)
{
    note("startAlignment" + args({nDevNum, bRaw}));
    if (m_pInner)
        m_pInner->startAlignment(nDevNum, bRaw);
}

void RecordingControl::stopWorker()
{
    note("stopWorker");
    if (m_pInner)
        m_pInner->stopWorker();
}

void RecordingControl::stopAlignmentIfCalibrated()
{
    note("stopAlignmentIfCalibrated");
    if (m_pInner)
        m_pInner->stopAlignmentIfCalibrated();
}

void RecordingControl::requestAutoCalibration()
{
    note("requestAutoCalibration");
    if (m_pInner)
        m_pInner->requestAutoCalibration();
}

void RecordingControl::requestManualCalibration()
{
    note("requestManualCalibration");
    if (m_pInner)
        m_pInner->requestManualCalibration();
}

void RecordingControl::writeModuleFlags()
{
    note("writeModuleFlags");
    if (m_pInner)
        m_pInner->writeModuleFlags();
}

bool RecordingControl::needCalibration() const
{
    return m_pInner ? m_pInner->needCalibration() : bNeedCalibration;
}

void RecordingControl::setNeedCalibration(bool b)
{
    note("setNeedCalibration" + args({b}));
    // Stored even with an inner control, though needCalibration() then asks that one.
    bNeedCalibration = b;
    if (m_pInner)
        m_pInner->setNeedCalibration(b);
}

HookLibraryDouble::HookLibraryDouble(CallLog& log, bool bPresent, bool bWithExports)
    : m_bPresent(bPresent), m_bWithExports(bWithExports)
{
    g_pHookLog = &log;
    g_pHook = this;
}

LibraryHandle HookLibraryDouble::load()
{
    // Failed loads are counted and logged as well.
    ++nLoads;
    g_pHookLog->push_back("loadHook");
    // The double's own address serves as the handle, which resolve() compares.
    return m_bPresent ? static_cast<LibraryHandle>(this) : nullptr;
}

void* HookLibraryDouble::resolve(LibraryHandle hLibrary, const char* pName)
{
    if (hLibrary != this || !m_bWithExports)
        return nullptr;
    // Compares the text, not the pointers, and is case-sensitive. The caller must cast the result
    // back to the exact signature: RunHook takes an unsigned long, KillHook nothing.
    if (std::string(pName) == "RunHook")
        return reinterpret_cast<void*>(&hookRun);
    if (std::string(pName) == "KillHook")
        return reinterpret_cast<void*>(&hookKill);
    return nullptr;
}

}  // namespace slate::test
