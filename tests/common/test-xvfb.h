#pragma once
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace slate::test {

// A private X server for one test, on a display number it picks itself.
// display() is empty when Xvfb is missing or did not start.
class Xvfb {
public:
    explicit Xvfb(const std::string& strScreen = "1280x800x24",
                  const std::vector<std::string>& extraArgs = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return m_strDisplay; }

private:
    pid_t m_nPid = -1;
    std::string m_strDisplay;
};

// With test-xvfb-main.cpp as the binary's main: the display its tests run
// on (1280 x 800), empty when there is none.
const std::string& privateDisplay();

// For a Qt test binary with its own main, before its application: starts a
// private server (unless the run only lists the tests) and points Qt at it,
// or at the offscreen platform without one. Returns the display, or empty.
std::string startXvfbForQt(std::unique_ptr<Xvfb>& pServer, bool bListOnly,
                           const std::string& strScreen = "1280x800x24",
                           const std::vector<std::string>& extraArgs = {});

}  // namespace slate::test
