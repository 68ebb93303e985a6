/*
 * Runs one controller against three interchangeable driver libraries: the virtual projector, a
 * recorder over it, or a replay of recorded bytes. The mode is set before a controller is made,
 * and wrap() then picks the loader that fits. The scripts drive the controller the same way live
 * and on replay, except that a replay takes pen and plug activity from the session. The recorder
 * and replayer are reached through process-wide active pointers, so the controller is stopped
 * before either is cleared.
 */
#include "session-rig.h"

#include <atomic>
#include <cstring>

namespace slate::test {

namespace {

// Zero-based index of the write to change, -1 for none. It lives at file level because
// alteringWrite goes into the table as a plain function pointer and cannot carry a rig.
std::atomic<int> g_nAlteredWrite{-1};
std::atomic<int> g_nWrites{0};

// A program whose one write differs from the recorded one.
FT_STATUS alteringWrite(FT_HANDLE h, void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten)
{
    // The increment comes first in the condition, so null and empty writes are counted too. With
    // index 2, the third write is the one changed.
    if (g_nWrites++ != g_nAlteredWrite.load() || !pBuffer || nToWrite == 0)
        return session::replayerEntries().pWrite(h, pBuffer, nToWrite, pWritten);
    // Works on a copy, so the program's own buffer stays as it was. The XOR always changes the
    // byte: a closing 0x26 becomes 0x7C.
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(pBuffer), static_cast<std::uint8_t*>(pBuffer) + nToWrite);
    bytes.back() ^= 0x5A;
    return session::replayerEntries().pWrite(h, bytes.data(), nToWrite, pWritten);
}

RigOptions sessionRigOptions(const std::string& strScenarioExtra)
{
    RigOptions options;
    options.bRealHandlers = true;
    options.bPointerOutput = true;
    options.strScenario = controllerScenario(1, strScenarioExtra);
    return options;
}

}  // namespace

SessionRig::SessionRig(const std::string& strScenarioExtra) : m_strScenario(controllerScenario(1, strScenarioExtra))
{
    RigOptions options = sessionRigOptions(strScenarioExtra);
    // The lambda reads m_eLibrary when it is called, not here, which lets one rig switch libraries
    // between controllers.
    options.wrapLoader = [this](std::unique_ptr<LibraryLoader> p) { return wrap(std::move(p)); };
    m_pRig = std::make_unique<ControllerRig>(options);
}

SessionRig::~SessionRig()
{
    // The controller may still be calling the driver, so it stops before the active pointers are
    // cleared.
    m_pRig->stopController();
    session::setActiveRecorder(nullptr);
    session::setActiveReplayer(nullptr);
    m_pRig.reset();
}

std::unique_ptr<LibraryLoader> SessionRig::wrap(std::unique_ptr<LibraryLoader> pInner)
{
    switch (m_eLibrary) {
    case Library::VirtualProjector:
        return pInner;
    case Library::Recorder: {
        // Kept as a member because the recorder goes on calling functions of the library this
        // loader opened.
        m_pInner = std::move(pInner);
        const LibraryHandle hLibrary = m_pInner->load();
        const session::D2xxTable real =
            session::resolveTable([&](const char* pName) { return m_pInner->resolve(hLibrary, pName); });
        m_pRecorder = std::make_unique<session::Recorder>(real, -1);
        session::setActiveRecorder(m_pRecorder.get());
        return session::makeTableLoader(session::recorderEntries());
    }
    case Library::Replay: {
        session::D2xxTable table = session::replayerEntries();
        // The altering entry is put in only on request; other replays use the replayer's own
        // write.
        if (g_nAlteredWrite.load() >= 0)
            table.pWrite = &alteringWrite;
        return session::makeTableLoader(table);
    }
    }
    return pInner;
}

bool SessionRig::calibrate()
{
    m_eLibrary = Library::VirtualProjector;
    m_pRig->makeController();
    m_pRig->ctl().controlEvent(ControlEvent::StartUp, 0);
    m_pRig->ctl().requestAutoCalibration();
    // The result is kept while the projector restarts, which happens whether or not tracking was
    // reached.
    const bool bTracking = m_pRig->waitForState(WorkerState::Tracking);
    // A program that ends leaves the module open; the next one finds it
    // powered up afresh, its EEPROM kept.
    m_pRig->startProjector(m_strScenario);
    return bTracking;
}

void SessionRig::startRecording()
{
    m_eLibrary = Library::Recorder;
    m_pRig->makeController();
}

std::string SessionRig::stopRecording()
{
    // Stopping first lets the controller's last driver calls into the session. The active pointer
    // is cleared before the recorder is destroyed, and with no recorder the result is an empty
    // string.
    m_pRig->stopController();
    session::setActiveRecorder(nullptr);
    std::string bytes = m_pRecorder ? m_pRecorder->sessionBytes() : std::string();
    m_pRecorder.reset();
    m_eLibrary = Library::VirtualProjector;
    return bytes;
}

bool SessionRig::startReplay(std::string_view bytes, std::string& strError, int nAlteredWrite)
{
    m_pRig->stopController();
    m_pReplayer = std::make_unique<session::Replayer>();
    // Bytes that do not load end the call before a controller is made, with the reason in
    // strError.
    if (!m_pReplayer->load(bytes, strError))
        return false;
    session::setActiveReplayer(m_pReplayer.get());
    m_deviceNotices.clear();
    // -1 means no list seen yet, so the first count only sets the baseline. Counts 1, 1, 0, 0, 1
    // give two notices, at the third and fifth list.
    std::int64_t nCount = -1;
    session::readSession(bytes, [&](const session::Event& e) {
        if (e.eKind != session::CallKind::CreateDeviceInfoList)
            return true;
        if (nCount >= 0 && std::int64_t(e.a) != nCount)
            m_deviceNotices.push_back(e.nTimeNs);
        nCount = std::int64_t(e.a);
        return true;
    });
    // Index and counter are set before the controller exists, so its first write is number 0.
    g_nAlteredWrite = nAlteredWrite;
    g_nWrites = 0;
    m_eLibrary = Library::Replay;
    m_pRig->makeController();
    return true;
}

bool SessionRig::playBack(bool (SessionRig::*script)(), PointerTrace& trace, int nTimeoutMs)
{
    markPointer();
    // A failed script skips the wait. Otherwise both must hold: the recorded clock has reached the
    // end and the streams have caught up. nTimeoutMs limits this wait, not the script.
    const bool bDone = (this->*script)() && m_pRig->waitFor([&] {
        return m_pReplayer->recordedNowNs() >= m_pReplayer->recordedEndNs() && m_pReplayer->streamsCaughtUp();
    }, nTimeoutMs);
    // The last frames' pointer input.
    pause(100);
    trace = pointerSinceMark();
    m_pRig->stopController();
    return bDone;
}

void SessionRig::markPointer()
{
    m_nPointerMark = m_pRig->mousePlatform.mouse.inputs().size();
}

PointerTrace SessionRig::pointerSinceMark() const
{
    const PointerTrace all = m_pRig->mousePlatform.mouse.inputs();
    // The mark is a count of inputs: with a mark of 12 and 20 inputs, the last 8 are returned. The
    // min() gives an empty trace when the list is shorter than the mark.
    return PointerTrace(all.begin() + std::ptrdiff_t(std::min(m_nPointerMark, all.size())), all.end());
}

void SessionRig::pause(int nMs)
{
    // The condition is never true, so the wait runs for its full time.
    m_pRig->waitFor([] { return false; }, nMs);
}

bool SessionRig::penScript()
{
    ControllerRig& r = *m_pRig;
    r.ctl().controlEvent(ControlEvent::StartUp, 0);
    if (!r.waitForState(WorkerState::Tracking))
        return false;
    pause(200);
    // On replay the pen's effect is already in the recorded data, so the commands are dropped
    // while the pauses stay.
    const bool bLive = m_eLibrary != Library::Replay;
    const auto pen = [&](const std::string& strCommand) {
        if (bLive)
            r.sim().projector().command("pen " + strCommand);
    };
    // A stroke across the screen.
    pen("down 1 300 250");
    // Fifteen steps of 40,15 end the stroke at 900,475.
    for (int i = 1; i <= 15; ++i) {
        pause(25);
        pen("move 1 " + std::to_string(300 + 40 * i) + " " + std::to_string(250 + 15 * i));
    }
    pause(60);
    pen("up 1");
    pause(250);
    // A tap.
    pen("down 1 640 400");
    pause(70);
    pen("up 1");
    pause(400);
    // A hold, long enough for the right click.
    pen("down 1 900 300");
    pause(1500);
    pen("up 1");
    pause(300);
    return true;
}

bool SessionRig::replugScript()
{
    ControllerRig& r = *m_pRig;
    r.ctl().controlEvent(ControlEvent::StartUp, 0);
    if (!r.waitForState(WorkerState::Tracking))
        return false;
    pause(300);
    if (m_eLibrary != Library::Replay) {
        // Plugging alone does not tell the program; each change is followed by the notice that
        // does.
        r.sim().module(0).unplug();
        r.ctl().controlEvent(ControlEvent::DevicesChanged, 0);
        pause(300);
        r.sim().module(0).plug();
        r.ctl().controlEvent(ControlEvent::DevicesChanged, 0);
    } else {
        // The arrival and removal notices come from outside the driver; they
        // come when the recording had them.
        for (std::uint64_t nAt : m_deviceNotices) {
            // The wait's result is not used: after 10 seconds the notice goes out even if the
            // recorded time was not reached.
            r.waitFor([&] { return m_pReplayer->recordedNowNs() >= nAt; }, 10000);
            r.ctl().controlEvent(ControlEvent::DevicesChanged, 0);
        }
    }
    if (!r.waitForState(WorkerState::Tracking))
        return false;
    pause(300);
    return true;
}

bool SessionRig::calibrationScript()
{
    ControllerRig& r = *m_pRig;
    r.ctl().controlEvent(ControlEvent::StartUp, 0);
    // Needs no live or replay branch, as the script sends no pen or plug commands.
    r.ctl().requestAutoCalibration();
    if (!r.waitForState(WorkerState::Tracking))
        return false;
    pause(300);
    return true;
}

std::string traceText(const PointerTrace& trace)
{
    std::string s;
    // The corpus test compares this text with the stored .trace files, so a change of format makes
    // them all differ.
    for (const LockedMouse::Input& in : trace)
        s += std::to_string(in.nX) + " " + std::to_string(in.nY) + " " + std::to_string(in.nFlags) + "\n";
    return s;
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& line : lines)
        s += line + "\n";
    return s;
}

}  // namespace slate::test
