/*
 * Spawns a private Xvfb, learns its display number through a pipe, and stops it when the object is
 * destroyed. Running servers are also noted in a fixed table of process ids, which the abort
 * handler walks. startXvfbForQt passes the display on through environment variables, so it has to
 * run before the Qt application is created.
 */
#include "test-xvfb.h"

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace slate::test {

namespace {
constexpr int kStartTimeoutMs = 5000;

// A test that aborts (a sanitizer report, a failed assertion in a helper)
// takes its servers with it: left running, a server would hold the test's
// output open and ctest would wait for it for ever.
constexpr int kMostServers = 8;
// Zero marks a free slot. A plain array lets the signal handler walk it without locks or
// allocation.
volatile pid_t g_servers[kMostServers] = {};

// Restores the default action and raises the signal again, so the process still ends as aborted.
extern "C" void killServersAndAbort(int nSignal)
{
    for (volatile pid_t& nPid : g_servers)
        if (nPid > 0)
            ::kill(nPid, SIGTERM);
    ::signal(nSignal, SIG_DFL);
    ::raise(nSignal);
}

void remember(pid_t nPid)
{
    // A static initialiser runs once, so the handler is installed with the first server only.
    static const bool bHandlerSet = [] {
        struct sigaction action = {};
        action.sa_handler = killServersAndAbort;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGABRT, &action, nullptr);
        return true;
    }();
    (void)bHandlerSet;
    for (volatile pid_t& nSlot : g_servers)
        if (nSlot <= 0) {
            nSlot = nPid;
            return;
        }
}

void forget(pid_t nPid)
{
    for (volatile pid_t& nSlot : g_servers)
        if (nSlot == nPid)
            nSlot = 0;
}
}  // namespace

Xvfb::Xvfb(const std::string& strScreen, const std::vector<std::string>& extraArgs)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // Descriptors from a plain pipe() stay open across exec, so the child can write to this same
    // number.
    const std::string strFd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", strFd, "-screen", "0", strScreen,
                                     "-nolisten", "tcp"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    // argv points into these strings, so args must not change until the spawn is done.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The server's own chatter does not go to the test's output.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&m_nPid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
        m_nPid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    if (m_nPid > 0)
        remember(m_nPid);
    ::close(fds[1]);
    std::string strNumber;
    pollfd pfd{fds[0], POLLIN, 0};
    char c = 0;
    // With the parent's write end closed, a server that exits early gives end of file at once
    // instead of using up the timeout. "99" and a newline become ":99".
    while (m_nPid > 0 && ::poll(&pfd, 1, kStartTimeoutMs) > 0 && ::read(fds[0], &c, 1) == 1 &&
           c != '\n')
        strNumber.push_back(c);
    ::close(fds[0]);
    if (!strNumber.empty())
        m_strDisplay = ":" + strNumber;
}

Xvfb::~Xvfb()
{
    if (m_nPid > 0) {
        // Forgotten before it is reaped: afterwards the id may belong to another process, which
        // the abort handler must not signal.
        forget(m_nPid);
        ::kill(m_nPid, SIGTERM);
        ::waitpid(m_nPid, nullptr, 0);
    }
}

std::string startXvfbForQt(std::unique_ptr<Xvfb>& pServer, bool bListOnly, const std::string& strScreen,
                           const std::vector<std::string>& extraArgs)
{
    if (!bListOnly)
        pServer = std::make_unique<Xvfb>(strScreen, extraArgs);
    const std::string strDisplay = pServer ? pServer->display() : std::string();
    if (!strDisplay.empty()) {
        ::setenv("DISPLAY", strDisplay.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    return strDisplay;
}

}  // namespace slate::test
