/*
 * Starts a program in a forked child, optionally hands it a pipe as descriptor 3, and ends and
 * reaps it with the owning object. The process number is the state the methods share: it becomes
 * -1 once the child is reaped, so later calls do not signal or wait for a number the system may
 * have reused.
 */
#include "child-process.h"

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace slate::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           int* pReadFd)
{
    int fds[2] = {-1, -1};
    if (pReadFd && ::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<char*> args;
    for (const std::string& s : argv)
        args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    const pid_t nParent = ::getpid();
    m_nPid = ::fork();
    if (m_nPid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would come;
        // a changed parent number reveals that.
        if (::getppid() != nParent)
            ::_exit(127);
        if (pReadFd) {
            // dup2 onto the same number does nothing and would leave close-on-exec set.
            if (fds[1] == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(fds[1], 3);
        }
        for (const std::string& s : env)
            ::putenv(const_cast<char*>(s.c_str()));
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // With the parent's write end closed, the reader can see end of file once the child's copies
    // are gone.
    if (pReadFd) {
        ::close(fds[1]);
        *pReadFd = fds[0];
    }
}

ChildProcess::~ChildProcess()
{
    stop();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_nPid(other.m_nPid), m_nStatus(other.m_nStatus)
{
    other.m_nPid = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        stop();
        m_nPid = other.m_nPid;
        m_nStatus = other.m_nStatus;
        other.m_nPid = -1;
    }
    return *this;
}

bool ChildProcess::running()
{
    if (m_nPid <= 0)
        return false;
    int nStatus = 0;
    if (::waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
        m_nStatus = nStatus;
        m_nPid = -1;
        return false;
    }
    return true;
}

// Blocks until the child has ended and returns the raw wait status, not the exit code.
int ChildProcess::stop(int nSignal)
{
    if (m_nPid > 0) {
        ::kill(m_nPid, nSignal);
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
        m_nStatus = nStatus;
        m_nPid = -1;
    }
    return m_nStatus;
}

int ChildProcess::waitExit(int nMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(nMs);
    while (running() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(10));
    if (m_nPid > 0)
        return -1;
    return WIFEXITED(m_nStatus) ? WEXITSTATUS(m_nStatus) : -1;
}

// The timeout applies to each byte, not to the whole line; on timeout or end of file the part read
// so far is returned.
std::string readLine(int nFd, int nMs)
{
    std::string strLine;
    pollfd pfd{nFd, POLLIN, 0};
    char c = 0;
    while (::poll(&pfd, 1, nMs) > 0 && ::read(nFd, &c, 1) == 1 && c != '\n')
        strLine.push_back(c);
    return strLine;
}

}  // namespace slate::test
