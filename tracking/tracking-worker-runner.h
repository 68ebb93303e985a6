#pragma once
// WorkerRunner: the controller's one worker task on Qt's global thread pool.
// It starts a pass in a state, halts it (waiting for its reads to end),
// pauses it for a module command, and carries what the pass reports to the
// GUI thread in order, as notes. It also bounds the pass: a read that does
// not come back, and a state that takes too long, are reported to its owner.
//
// Threads: start, halt, pause and the notes' delivery run on the GUI thread;
// the pass and post() on the worker thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QTimer>

#include "platform-sleeper.h"
#include "tracking-control-event.h"
#include "tracking-link-io.h"
#include "tracking-worker-state.h"

namespace slate {

class ProjectorLink;

// How long a worker state may go without its result before it counts as
// failed.
struct StateBounds {
    // One attempt of the automatic calibration; a normal one takes 3 to 6 s
    // at 60 frames a second. An attempt over the bound counts as failed, so
    // the whole calibration ends within the retries times this.
    int nAutoCalibrationAttemptMs = 15000;
    // A learning pass takes 11 frames; over the bound the module counts as
    // lost.
    int nLearningMs = 5000;
    // A read that has not come back for this long: the module is lost.
    int nReadStallMs = 2000;
    int nWatchIntervalMs = 250;
    // The controller's: a lost module that failed again, or went and may be
    // back without the count poll having seen it go, is tried again after
    // this wait. Longer than the count poll's interval, so a module still
    // gone then has been seen gone and its arrival is seen too.
    int nReconnectDelayMs = 2000;
};

// What a pass hands to the GUI thread.
struct WorkerNote {
    enum Kind { Event, AutoCalibrationStop, AlignImage } eKind = Event;
    ControlEvent eEvent = ControlEvent::SensingDone;
    int nDevNum = 0;
    QImage image;
    unsigned nGeneration = 0;
};

class WorkerRunner : public QObject {
    Q_OBJECT

public:
    static constexpr int kStopPollMs = 100;
    static constexpr int kStopPolls = 30;
    static constexpr int kIdleSpinMs = 1;

    class Owner {
    public:
        virtual ~Owner() = default;
        // ---- worker thread
        // Whether the modules can be read at all now.
        virtual bool modulesReadable() const = 0;
        // One pass of the loop in a state other than idle.
        virtual void runPass(WorkerState eState, int nDevNum) = 0;
        // ---- GUI thread
        virtual void takeNote(const WorkerNote& note) = 0;
        virtual void readStalled() = 0;
        virtual void stateOverdue(WorkerState eState, int nDevNum) = 0;
        // A halt found the pass in a read older than the stall bound: close
        // the modules, which ends the read, and treat them as lost once the
        // call that halted is over (never from inside it).
        virtual void abandonHungRead() = 0;
    };

    WorkerRunner(Owner& owner, ProjectorLink& link, Sleeper& sleeper, const StateBounds& bounds);
    ~WorkerRunner() override;

    void start(int nDevNum, WorkerState eState);
    // Clears the run flag, polls for the end, then waits for the task; the
    // notes the pass queued are void. A pass held in a hung read is given up
    // (Owner::abandonHungRead) rather than waited out.
    void halt();
    // Asks the pass to end at its next turn (a halt follows).
    void requestStop() { m_bRun = false; }
    // Runs fn with the pass halted and restarts it in the state it had; the
    // notes it queued before stay valid, and so does its deadline. A pass
    // given up in a hung read is neither restarted nor followed by fn.
    void withPaused(const std::function<void()>& fn);
    // Any thread; stamped with the running pass's generation.
    void post(WorkerNote note);
    // Drops the notes nobody took (the owner is going).
    void clearNotes();

    WorkerState state() const { return m_eState.load(); }
    void setIdle() { m_eState = WorkerState::Idle; }
    int camera() const { return m_nDevNum; }
    bool runRequested() const { return m_bRun.load(); }
    bool running() const { return m_bRunning.load(); }
    // The module read of the pass, timed so that one that hangs is seen.
    const LinkReadFn& read() const { return m_read; }

private:
    Q_INVOKABLE void takeNotes();
    // False when the pass was given up in a hung read.
    bool waitForEnd();
    bool readHung() const;
    void watch();
    void overdue();
    void loop();

    Owner& m_owner;
    Sleeper& m_sleeper;
    StateBounds m_bounds;
    LinkReadFn m_read;
    QFutureWatcher<void> m_future;
    std::atomic<WorkerState> m_eState{WorkerState::Idle};
    std::atomic<bool> m_bRun{false};
    std::atomic<bool> m_bRunning{false};
    int m_nDevNum = 0;
    QTimer m_watch;          // while a pass runs: read stalls
    QTimer m_stateDeadline;  // the bounded states' deadline
    // Steady-clock ms at which the pass's current read began; 0 outside.
    std::atomic<std::int64_t> m_nReadSinceMs{0};

    // The generation tells notes of a stopped pass from those of the
    // running one.
    std::mutex m_notesMutex;
    std::deque<WorkerNote> m_notes;
    std::atomic<unsigned> m_nGeneration{0};
};

}  // namespace slate
