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
}

Xvfb::Xvfb(const std::string& strScreen, const std::vector<std::string>& extraArgs)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    const std::string strFd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", strFd, "-screen", "0", strScreen,
                                     "-nolisten", "tcp"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&m_nPid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0)
        m_nPid = -1;
    ::close(fds[1]);
    std::string strNumber;
    pollfd pfd{fds[0], POLLIN, 0};
    char c = 0;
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
