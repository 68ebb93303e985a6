#pragma once
// Processes of an end-to-end test. Each runs in its own process group that
// dies with the test (also when the test crashes) and is killed whole when
// its handle goes, so nothing a test started outlives it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace slate::e2e {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);

class Process {
public:
    struct Options {
        // Replaces the environment (nothing of the test's own leaks in).
        std::vector<std::string> env;
        // Standard output and error go to this file (appended); empty: /dev/null.
        std::string strOutput;
        // Handed to the child as descriptor 3 (Xvfb -displayfd 3).
        int nFd3 = -1;
    };

    Process() = default;
    Process(const std::vector<std::string>& argv, const Options& options);
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    pid_t pid() const { return m_nPid; }
    bool running();
    // The signal to the whole group.
    void signal(int nSignal);
    // Exit code once ended within nMs, -1 if still running or killed by a signal.
    int waitExit(int nMs);
    // SIGKILL to the group, then reaped.
    void kill();

private:
    pid_t m_nPid = -1;
    int m_nStatus = 0;
    bool m_bEnded = false;
};

struct RunResult {
    int nExit = -1;
    std::string strOut;
};

// Runs argv to its end within nMs (then killed), standard output captured.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int nMs = 5000);

// The environment every child gets: PATH and the given entries.
std::vector<std::string> baseEnv(const std::vector<std::string>& extra);

// Polls until done() or nMs passed; true when done.
bool waitUntil(const std::function<bool()>& done, int nMs, int nPollMs = 10);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& strName) const { return (m_path / strName).string(); }

private:
    std::filesystem::path m_path;
};

// One line from a descriptor within nMs, without its newline; empty on timeout.
std::string readLine(int nFd, int nMs);

std::string readFile(const std::string& strPath);
void writeFile(const std::string& strPath, const std::string& strText);

}  // namespace slate::e2e
