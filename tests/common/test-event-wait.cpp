/*
 * Alternates a test's condition with short rounds of Qt event processing until it holds or time
 * runs out.
 */
#include "test-event-wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace slate::test {

namespace {
constexpr int kRoundMs = 5;
}  // namespace

bool serveEventsUntil(const std::function<bool()>& fnDone, int nTimeoutMs,
                      const std::function<void()>& fnEach)
{
    QElapsedTimer timer;
    timer.start();
    // Tested before the clock, so a condition that already holds succeeds even with a zero
    // timeout.
    while (!fnDone()) {
        if (timer.elapsed() > nTimeoutMs)
            return false;
        if (fnEach)
            fnEach();
        QCoreApplication::processEvents(QEventLoop::AllEvents, kRoundMs);
    }
    return true;
}

}  // namespace slate::test
