#pragma once
// The controller rig on a recorder over the virtual projector, or on a
// replay of a session in its place, and the pen and replug scripts the
// sessions are made of.

#include <memory>
#include <string>
#include <vector>

#include "controller-rig.h"
#include "session-recorder.h"
#include "session-replayer.h"

namespace slate::test {

using PointerTrace = std::vector<LockedMouse::Input>;

class SessionRig {
public:
    // strScenarioExtra goes into the module's scenario section.
    explicit SessionRig(const std::string& strScenarioExtra = {});
    ~SessionRig();

    ControllerRig& rig() { return *m_pRig; }
    session::Replayer& replayer() { return *m_pReplayer; }

    // The automatic calibration straight on the virtual projector (kept in
    // the module), the controller stopped after it.
    bool calibrate();
    // The next controller records; the session comes back when it stops.
    void startRecording();
    std::string stopRecording();
    // The next controller runs on the session instead of the module; with
    // nAlteredWrite >= 0 that write of the program's has its last byte changed.
    bool startReplay(std::string_view bytes, std::string& strError, int nAlteredWrite = -1);
    // Runs the script on the replay until it has played its recording to
    // the end, then stops the program; the pointer trace it made goes to trace.
    bool playBack(bool (SessionRig::*script)(), PointerTrace& trace, int nTimeoutMs = 60000);

    // What the pointer received since the last mark.
    void markPointer();
    PointerTrace pointerSinceMark() const;
    void pause(int nMs);

    // Up to tracking, then a stroke, a tap and a hold.
    bool penScript();
    // Up to tracking, unplugged, plugged back, tracking again.
    bool replugScript();
    // From no calibration through the automatic calibration to tracking.
    bool calibrationScript();

private:
    enum class Library { VirtualProjector, Recorder, Replay };
    std::unique_ptr<LibraryLoader> wrap(std::unique_ptr<LibraryLoader> pInner);

    std::string m_strScenario;
    Library m_eLibrary = Library::VirtualProjector;
    std::unique_ptr<LibraryLoader> m_pInner;
    std::unique_ptr<session::Recorder> m_pRecorder;
    std::unique_ptr<session::Replayer> m_pReplayer;
    std::unique_ptr<ControllerRig> m_pRig;
    std::size_t m_nPointerMark = 0;
    // When the recorded program was told of a device change: its device
    // list answered another count than before.
    std::vector<std::uint64_t> m_deviceNotices;
};

// A trace as text, one input a line, for the corpus and for messages.
std::string traceText(const PointerTrace& trace);
// Mismatch lines for a failure message.
std::string joinedLines(const std::vector<std::string>& lines);

}  // namespace slate::test
