/*
 * Provides waiting on the steady clock in real time and, for simulated time, waiting that simply
 * moves the clock.
 */
#include "sim-clock.h"

#include <chrono>

namespace slate::sim {

std::int64_t RealClock::nowNs() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RealClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::int64_t nDeadlineNs)
{
    if (nDeadlineNs == kForeverNs) {
        cv.wait(lock);
        return;
    }
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nDeadlineNs));
    cv.wait_until(lock, deadline);
}

void SteppedClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             std::int64_t nDeadlineNs)
{
    // Jumping to this deadline would leave the clock at its maximum.
    if (nDeadlineNs == kForeverNs) {
        cv.wait(lock);
        return;
    }
    std::int64_t nNow = m_nNowNs.load();
    // A failed exchange reloads nNow, so if another thread has already passed the deadline the
    // loop ends and time never runs backwards.
    while (nNow < nDeadlineNs && !m_nNowNs.compare_exchange_weak(nNow, nDeadlineNs)) {
    }
}

void SteppedClock::advanceNs(std::int64_t nDeltaNs)
{
    if (nDeltaNs > 0)
        m_nNowNs.fetch_add(nDeltaNs);
}

}  // namespace slate::sim
