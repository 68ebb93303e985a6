#pragma once
// Every fixed wait of the module protocol goes through a Sleeper so tests can
// run without sleeping and still check each wait.

namespace slate {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(int nMs) = 0;
};

// The real clock; shared, stateless.
Sleeper& systemSleeper();

}  // namespace slate
