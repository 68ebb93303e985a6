#pragma once
// Time base of the virtual projector. The module computes what it has sent
// from the clock alone, so a stepped clock makes every test deterministic and
// as fast as the CPU allows, while the real clock paces the library.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace slate::sim {

constexpr std::int64_t kForeverNs = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSec = 1'000'000'000;

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowNs() const = 0;
    // Waits until the deadline or a notification of cv; callers re-check
    // their condition afterwards, as with any condition variable.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::int64_t nDeadlineNs) = 0;
    virtual bool isRealTime() const = 0;
};

class RealClock final : public Clock {
public:
    std::int64_t nowNs() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::int64_t nDeadlineNs) override;
    bool isRealTime() const override { return true; }
};

// Simulated time that jumps: a wait for a deadline moves the clock there at
// once. Only a wait without deadline really blocks (until notified).
class SteppedClock final : public Clock {
public:
    explicit SteppedClock(std::int64_t nStartNs = 0) : m_nNowNs(nStartNs) {}
    std::int64_t nowNs() const override { return m_nNowNs.load(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::int64_t nDeadlineNs) override;
    bool isRealTime() const override { return false; }

    void advanceNs(std::int64_t nDeltaNs);
    void advanceMs(std::int64_t nDeltaMs) { advanceNs(nDeltaMs * kNsPerMs); }

private:
    std::atomic<std::int64_t> m_nNowNs;
};

}  // namespace slate::sim
