#pragma once
// A Sleeper that keeps every wait, from any thread; it sleeps for real only
// when asked to, and can run a hook at each wait.

#include <functional>
#include <mutex>
#include <vector>

#include "platform-sleeper.h"

namespace slate::test {

class RecordingSleeper final : public Sleeper {
public:
    explicit RecordingSleeper(bool bReal = false) : m_bReal(bReal) {}
    void sleepMs(int nMs) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_waits.push_back(nMs);
        }
        if (onSleep)
            onSleep(nMs);
        if (m_bReal)
            systemSleeper().sleepMs(nMs);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_waits.clear();
    }
    std::vector<int> waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }
    // Run on the sleeping thread, before a real sleep.
    std::function<void(int nMs)> onSleep;

private:
    bool m_bReal;
    mutable std::mutex m_mutex;
    std::vector<int> m_waits;
};

}  // namespace slate::test
