/*
 * Starts a test's child processes, bounds how long it waits for them, and offers small helpers for
 * files, polling and environments. Process keeps a child behind a movable handle, while run()
 * starts one, collects its output through a pipe and returns when it has ended or been killed.
 * Both fork and continue in execChild, which sets up the group, descriptors and environment before
 * exec. A failed exec shows up as exit code 127, not as an error from fork.
 */
#include "e2e-process.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace slate::e2e {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

namespace {

// In the child, before exec: own group, death with the test, descriptors.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const Process::Options& options, pid_t nParent,
                            int nOutFd)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died between fork and prctl, the death signal would never come. A changed parent
    // reveals that case, so the child leaves at once.
    if (::getppid() != nParent)
        ::_exit(127);
    const int nNull = ::open("/dev/null", O_RDWR);
    ::dup2(nNull, 0);
    // Standard output and error share one target, so run() captures both. A file in strOutput
    // takes precedence over the pipe.
    int nOut = nOutFd >= 0 ? nOutFd : nNull;
    if (!options.strOutput.empty())
        nOut = ::open(options.strOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(nOut, 1);
    ::dup2(nOut, 2);
    if (options.nFd3 >= 0)
        ::dup2(options.nFd3, 3);
    ::closefrom(options.nFd3 >= 0 ? 4 : 3);
    // Both arrays borrow the strings' memory and must end in a null pointer. The strings stay
    // alive until exec replaces the process image.
    std::vector<char*> args;
    for (const std::string& s : argv)
        args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& s : options.env)
        envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Options& options)
{
    // Taken before the fork, so the child has a parent pid to compare with even if the test is
    // already gone.
    const pid_t nParent = ::getpid();
    m_nPid = ::fork();
    if (m_nPid == 0)
        execChild(argv, options, nParent, -1);
    if (m_nPid > 0)
        ::setpgid(m_nPid, m_nPid);  // also here, so a kill right after the fork hits the group
}

Process::~Process()
{
    kill();
}

// The source gives up its pid, or its destructor would kill the group that now belongs to this
// handle.
Process::Process(Process&& other) noexcept
    : m_nPid(other.m_nPid), m_nStatus(other.m_nStatus), m_bEnded(other.m_bEnded)
{
    other.m_nPid = -1;
}

Process& Process::operator=(Process&& other) noexcept
{
    // Moving onto itself must not reach kill(), which would end the very process to be kept.
    // Otherwise the old child goes first, as its pid is about to be overwritten.
    if (this != &other) {
        kill();
        m_nPid = other.m_nPid;
        m_nStatus = other.m_nStatus;
        m_bEnded = other.m_bEnded;
        other.m_nPid = -1;
    }
    return *this;
}

bool Process::running()
{
    if (m_nPid <= 0 || m_bEnded)
        return false;
    int nStatus = 0;
    // The exit status can be collected just once, so it is stored and m_bEnded set. Asking again
    // would fail and look like a child still running.
    if (::waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
        m_nStatus = nStatus;
        m_bEnded = true;
        return false;
    }
    return true;
}

void Process::signal(int nSignal)
{
    if (running())
        ::kill(-m_nPid, nSignal);
}

int Process::waitExit(int nMs)
{
    waitUntil([this] { return !running(); }, nMs, 5);
    if (running() || !WIFEXITED(m_nStatus))
        return -1;
    return WEXITSTATUS(m_nStatus);
}

// The group gets SIGKILL even if its leader has already been reaped, because children of the
// leader may remain in it. The status is kept, so waitExit() can still report an exit that came
// before the kill.
void Process::kill()
{
    if (m_nPid <= 0)
        return;
    ::kill(-m_nPid, SIGKILL);
    if (!m_bEnded) {
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
        m_nStatus = nStatus;
        m_bEnded = true;
    }
    m_nPid = -1;
}

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int nMs)
{
    RunResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    Process::Options options;
    options.env = env;
    const pid_t nParent = ::getpid();
    const pid_t nPid = ::fork();
    if (nPid == 0) {
        ::close(fds[0]);
        execChild(argv, options, nParent, fds[1]);
    }
    ::close(fds[1]);
    const auto start = Clock::now();
    char buffer[4096];
    pollfd pfd{fds[0], POLLIN, 0};
    // End of file comes when the last copy of the write end closes, which is why the parent closes
    // its own first. A failed fork skips the loop.
    while (nPid > 0) {
        // Reading and reaping share one deadline: with nMs 5000 and 1200 ms gone, poll waits at
        // most 3800.
        const int nLeft = nMs - int(msSince(start));
        if (nLeft <= 0 || ::poll(&pfd, 1, nLeft) <= 0)
            break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.strOut.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    if (nPid > 0) {
        // The pipe's end comes a moment before the child can be reaped.
        int nStatus = 0;
        const bool bReaped = waitUntil([&] { return ::waitpid(nPid, &nStatus, WNOHANG) == nPid; },
                                       std::max(nMs - int(msSince(start)), 0), 2);
        // The pid is signalled as well as the group, since only the child itself sets up the group
        // here and may not have got that far. The output read so far is returned with nExit still
        // -1.
        if (!bReaped) {
            ::kill(-nPid, SIGKILL);
            ::kill(nPid, SIGKILL);
            ::waitpid(nPid, &nStatus, 0);
            return result;
        }
        if (WIFEXITED(nStatus))
            result.nExit = WEXITSTATUS(nStatus);
    }
    return result;
}

std::vector<std::string> baseEnv(const std::vector<std::string>& extra)
{
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

bool waitUntil(const std::function<bool()>& done, int nMs, int nPollMs)
{
    const auto start = Clock::now();
    for (;;) {
        // Tested before the clock, so even nMs 0 gives one try.
        if (done())
            return true;
        if (msSince(start) >= nMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(nPollMs));
    }
}

TempDir::TempDir()
{
    // mkdtemp writes the final name over the X's in place, so it needs this modifiable string. If
    // it fails, m_path stays empty.
    std::string strTemplate = (std::filesystem::temp_directory_path() / "slatework-e2e.XXXXXX").string();
    if (::mkdtemp(strTemplate.data()))
        m_path = strTemplate;
}

TempDir::~TempDir()
{
    if (m_path.empty() || std::getenv("SLATE_E2E_KEEP"))
        return;
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

std::string readLine(int nFd, int nMs)
{
    std::string strLine;
    pollfd pfd{nFd, POLLIN, 0};
    char c = 0;
    const auto start = Clock::now();
    for (;;) {
        const int nLeft = nMs - int(msSince(start));
        // One byte at a time, so nothing beyond the newline is consumed and the next call begins
        // at the next line. Timeout, end of file and errors also return what has arrived so far.
        if (nLeft <= 0 || ::poll(&pfd, 1, nLeft) <= 0 || ::read(nFd, &c, 1) != 1 || c == '\n')
            return strLine;
        strLine.push_back(c);
    }
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& strPath, const std::string& strText)
{
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    std::ofstream(strPath, std::ios::binary) << strText;
}

}  // namespace slate::e2e
