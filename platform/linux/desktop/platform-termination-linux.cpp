#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform-termination.h"

namespace slate {

namespace {

int g_nWakeFds[2] = {-1, -1};
int g_nWatchdogFds[2] = {-1, -1};
volatile std::sig_atomic_t g_nSignal = 0;

// Only async-signal-safe work here: one byte down each pipe.
void wake(int nSignal)
{
    g_nSignal = nSignal;
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_nWakeFds[1], &c, 1);
    n = ::write(g_nWatchdogFds[1], &c, 1);
}

// The orderly quit runs on the GUI thread, which may be busy (a start still
// connecting, a blocking wait): past the grace the signal's own default
// action ends the process, so a request never goes unanswered.
void watchdog()
{
    char c = 0;
    while (::read(g_nWatchdogFds[0], &c, 1) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kTerminationGraceMs));
    const int nSignal = g_nSignal ? int(g_nSignal) : SIGTERM;
    ::signal(nSignal, SIG_DFL);
    ::kill(::getpid(), nSignal);
}

}  // namespace

bool onTerminationRequest(std::function<void()> fnQuit)
{
    if (g_nWakeFds[0] >= 0 || ::pipe2(g_nWakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (::pipe2(g_nWatchdogFds, O_CLOEXEC) != 0)
        return false;
    std::thread(watchdog).detach();
    auto* pNotifier = new QSocketNotifier(g_nWakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier, [fnQuit = std::move(fnQuit)] {
        char buffer[16];
        while (::read(g_nWakeFds[0], buffer, sizeof buffer) > 0) {
        }
        fnQuit();
    });
    struct sigaction action {};
    action.sa_handler = wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGHUP, &action, nullptr) == 0;
}

}  // namespace slate
