/*
 * Blocks the calling thread for a number of milliseconds through one shared, stateless object;
 * zero or negative returns at once.
 */
#include "platform-sleeper.h"

#include <chrono>
#include <thread>

namespace slate {

namespace {
class SystemSleeper final : public Sleeper {
public:
    void sleepMs(int nMs) override
    {
        if (nMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
    }
};
}  // namespace

Sleeper& systemSleeper()
{
    static SystemSleeper sleeper;
    return sleeper;
}

}  // namespace slate
