/*
 * Moves SIGTERM, SIGINT and SIGHUP out of signal context: the handler writes to a pipe, and a
 * notifier on the read end calls fnQuit from the event loop.
 */
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform-termination.h"

namespace slate {

namespace {

int g_nWakeFds[2] = {-1, -1};

// Only async-signal-safe work here: one byte down the pipe.
void wake(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_nWakeFds[1], &c, 1);
}

}  // namespace

bool onTerminationRequest(std::function<void()> fnQuit)
{
    // The pipe is made once, so a second call returns false. O_NONBLOCK keeps the handler from
    // hanging on a full pipe.
    if (g_nWakeFds[0] >= 0 || ::pipe2(g_nWakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* pNotifier = new QSocketNotifier(g_nWakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier, [fnQuit = std::move(fnQuit)] {
        char buffer[16];
        // Empties the pipe, so signals that piled up lead to one fnQuit call.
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
