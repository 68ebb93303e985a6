#pragma once
// A private X server for one test process, on a display number it picks
// itself; stopped with the object. display() is empty when Xvfb could not
// start (the tests then skip).

#include <string>
#include <sys/types.h>

namespace slate::test {

class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& strScreen = "1280x800x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return m_strDisplay; }

private:
    pid_t m_nPid = -1;
    std::string m_strDisplay;
};

// With test-xvfb-main.cpp as the binary's main: the display its tests run
// on (1280 x 800), empty when there is none.
const std::string& privateDisplay();

}  // namespace slate::test
