#include "tracking-worker-runner.h"

#include <chrono>
#include <thread>

#include <QDebug>
#include <QFutureInterface>
#include <QMetaObject>
#include <QThreadPool>

#include "link-projector.h"

namespace slate {

namespace {

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::mutex& workerStartMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

WorkerRunner::WorkerRunner(Owner& owner, ProjectorLink& link, Sleeper& sleeper, const StateBounds& bounds)
    : m_owner(owner), m_sleeper(sleeper), m_bounds(bounds)
{
    m_read = [this, &link](FT_HANDLE hDevice, void* pBuffer, FT_DWORD nLength, FT_DWORD* pRead) {
        m_nReadSinceMs.store(std::max<std::int64_t>(steadyMs(), 1));
        const FT_STATUS nStatus = link.read(hDevice, pBuffer, nLength, pRead);
        m_nReadSinceMs.store(0);
        return nStatus;
    };
    m_watch.setInterval(m_bounds.nWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &WorkerRunner::watch);
    m_stateDeadline.setSingleShot(true);
    connect(&m_stateDeadline, &QTimer::timeout, this, &WorkerRunner::overdue);
}

WorkerRunner::~WorkerRunner()
{
    halt();
    clearNotes();
}

void WorkerRunner::start(int nDevNum, WorkerState eState)
{
    // The task reports its own end, before it clears the running flag:
    // whatever the future's end posts to the watcher is then seen to come
    // before the GUI thread's next look at the flag.
    QFutureInterface<void> task;
    task.reportStarted();
    m_future.setFuture(task.future());
    // What this thread prepared, the task's own allocation among it, is
    // published to the worker by this lock, which the task takes before it
    // reads even its captures.
    std::lock_guard lock(workerStartMutex());
    m_eState = eState;
    m_nDevNum = nDevNum;
    m_bRun = true;
    m_watch.start();
    if (!m_stateDeadline.isActive()) {
        if (eState == WorkerState::AutoCalibration)
            m_stateDeadline.start(m_bounds.nAutoCalibrationAttemptMs);
        else if (eState == WorkerState::Learning)
            m_stateDeadline.start(m_bounds.nLearningMs);
    }
    QThreadPool::globalInstance()->start([this, task]() mutable {
        { std::lock_guard published(workerStartMutex()); }
        m_bRunning.store(true);
        if (m_bRun.load())
            loop();
        task.reportFinished();
        m_bRunning.store(false, std::memory_order_release);
    });
}

void WorkerRunner::loop()
{
    while (m_bRun.load()) {
        const WorkerState eNow = m_eState.load();
        if (eNow == WorkerState::Idle || !m_owner.modulesReadable()) {
            // Nothing to read; do not burn a core while disconnected.
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSpinMs));
            continue;
        }
        m_owner.runPass(eNow, m_nDevNum);
    }
}

void WorkerRunner::halt()
{
    m_watch.stop();
    m_stateDeadline.stop();
    waitForEnd();
    // What the stopped pass still had queued is void from here on.
    m_nGeneration.fetch_add(1);
}

bool WorkerRunner::readHung() const
{
    const std::int64_t nSince = m_nReadSinceMs.load();
    return nSince != 0 && steadyMs() - nSince > m_bounds.nReadStallMs;
}

bool WorkerRunner::waitForEnd()
{
    bool bGivenUp = false;
    if (m_bRun || m_bRunning) {
        m_bRun = false;
        for (int i = 0; i < kStopPolls && m_bRunning && !bGivenUp; ++i) {
            // The stall watch cannot fire while this thread waits here; a
            // state's deadline can land at any point of a stall. A read just
            // ended by a close is given its first poll to return.
            bGivenUp = i > 0 && readHung();
            if (!bGivenUp)
                m_sleeper.sleepMs(kStopPollMs);
        }
    }
    // Past the polls, a pass still running ends with its read: within the
    // read timeout, or when the read counts as hung and its handle is
    // closed, which ends it. No command may reach a module while the pass
    // still reads it.
    while (!bGivenUp && m_bRunning.load()) {
        bGivenUp = readHung();
        if (!bGivenUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSpinMs));
    }
    if (bGivenUp)
        m_owner.abandonHungRead();
    if (m_future.future().isRunning())
        m_future.waitForFinished();
    // The task's last store follows its end at once; pairing with it makes
    // everything the pass wrote visible here.
    while (m_bRunning.load(std::memory_order_acquire))
        std::this_thread::yield();
    return !bGivenUp;
}

void WorkerRunner::withPaused(const std::function<void()>& fn)
{
    const bool bWasRunning = m_bRun.load() || m_bRunning.load();
    const WorkerState eWasState = m_eState.load();
    // The same pass goes on afterwards: what it queued still holds.
    if (!waitForEnd())
        return;
    fn();
    if (bWasRunning && eWasState != WorkerState::Idle)
        start(m_nDevNum, eWasState);
}

void WorkerRunner::watch()
{
    if (m_bRunning.load() && readHung())
        m_owner.readStalled();
}

void WorkerRunner::overdue()
{
    if (!m_bRun.load() && !m_bRunning.load())
        return;
    m_owner.stateOverdue(m_eState.load(), m_nDevNum);
}

void WorkerRunner::post(WorkerNote note)
{
    note.nGeneration = m_nGeneration.load();
    // The call carries nothing of ours: the notes travel under our own lock.
    // It is posted under that lock too, so the GUI thread, which takes the
    // lock before the event is freed, is seen to follow the posting.
    std::lock_guard lock(m_notesMutex);
    m_notes.push_back(std::move(note));
    QMetaObject::invokeMethod(this, "takeNotes", Qt::QueuedConnection);
}

void WorkerRunner::clearNotes()
{
    // Wake-up calls posted and not taken are freed with the object; they
    // were posted under this lock.
    std::lock_guard lock(m_notesMutex);
    m_notes.clear();
}

void WorkerRunner::takeNotes()
{
    for (;;) {
        WorkerNote note;
        {
            std::lock_guard lock(m_notesMutex);
            if (m_notes.empty())
                return;
            note = std::move(m_notes.front());
            m_notes.pop_front();
        }
        // A note of a pass that has been stopped since belongs to a state
        // that is gone; acting on it would undo the state change.
        if (note.nGeneration != m_nGeneration.load()) {
            qDebug() << "tracking: dropped a note of a stopped worker pass" << note.eKind
                     << toString(note.eEvent);
            continue;
        }
        m_owner.takeNote(note);
    }
}

}  // namespace slate
