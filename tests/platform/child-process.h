#pragma once
// Helper processes of a test (X servers, tray hosts, buses, the program).
// Each dies with the test process, also when a test crashes.

#include <string>
#include <vector>

#include <sys/types.h>

namespace slate::test {

class ChildProcess {
public:
    ChildProcess() = default;
    // Starts argv[0] from PATH; extra "NAME=value" entries join the
    // environment. pid() is -1 when it could not start.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          int* pReadFd = nullptr);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    pid_t pid() const { return m_nPid; }
    bool running();
    // SIGTERM (or the given signal), then waits; the exit status, or -1.
    int stop(int nSignal = 15);
    // Waits up to nMs for the process to end on its own; its exit code, or
    // -1 if it is still running (or died by a signal).
    int waitExit(int nMs);

private:
    pid_t m_nPid = -1;
    int m_nStatus = -1;
};

// Reads one line from fd within nMs; empty on timeout.
std::string readLine(int nFd, int nMs);

}  // namespace slate::test
