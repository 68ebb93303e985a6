#pragma once
#include <functional>

namespace slate::test {

// Serves the GUI thread's events until fnDone holds; false when nTimeoutMs
// ran out first. fnEach runs between rounds (a test's hand, for one).
bool serveEventsUntil(const std::function<bool()>& fnDone, int nTimeoutMs,
                      const std::function<void()>& fnEach = {});

}  // namespace slate::test
