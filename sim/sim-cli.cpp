// slate-vp: drives a running virtual projector over its control socket.
//
//   slate-vp [--socket PATH] COMMAND [ARGS...]   one command, its answer printed
//   slate-vp [--socket PATH]                     one command per line of standard input
//
// Exit status: 0 when every answer was "ok", 1 when one was an error, 2 when
// no instance answered.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim-environment.h"

namespace {

constexpr int kReplyTimeoutMs = 5000;

// Returns a connected descriptor that the caller closes, or -1. A path as long as sun_path is
// refused because the terminating zero is copied as well; with Linux's 108 bytes, 107 characters
// fit.
int connectTo(const std::string& strPath)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (strPath.empty() || strPath.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, strPath.c_str(), strPath.size() + 1);
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return -1;
    if (::connect(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(nFd);
        return -1;
    }
    return nFd;
}

// Sends one line and reads one answer line; false when the instance is gone.
bool exchange(int nFd, const std::string& strLine, std::string& strReply, std::string& strPending)
{
    const std::string strOut = strLine + "\n";
    std::size_t nSent = 0;
    while (nSent < strOut.size()) {
        // send() may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the program.
        const ssize_t n = ::send(nFd, strOut.data() + nSent, strOut.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        nSent += static_cast<std::size_t>(n);
    }
    for (;;) {
        // Looks at leftovers before reading, since reads do not follow line ends. If "ok\nok 2\n"
        // is pending, this call returns "ok" and leaves "ok 2\n" for the next.
        const std::size_t nEnd = strPending.find('\n');
        if (nEnd != std::string::npos) {
            strReply = strPending.substr(0, nEnd);
            strPending.erase(0, nEnd + 1);
            return true;
        }
        pollfd pfd{nFd, POLLIN, 0};
        // The timeout covers each wait for more bytes, not the whole answer. A timeout and a poll
        // error both count as a lost instance.
        if (::poll(&pfd, 1, kReplyTimeoutMs) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::read(nFd, buf, sizeof buf);
        if (n <= 0)
            return false;
        strPending.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string strSocket = slate::sim::clientSocketPath();
    int nArg = 1;
    if (nArg < argc && std::strcmp(argv[nArg], "--help") == 0) {
        std::printf("usage: slate-vp [--socket PATH] [COMMAND ARGS...]\n"
                    "Without a command, sends each line of standard input. 'slate-vp help' lists the commands.\n");
        return 0;
    }
    // Recognised only as the first argument and with a value after it; otherwise the word is sent
    // as part of the command.
    if (nArg + 1 < argc && std::strcmp(argv[nArg], "--socket") == 0) {
        strSocket = argv[nArg + 1];
        nArg += 2;
    }
    const int nFd = connectTo(strSocket);
    if (nFd < 0) {
        std::fprintf(stderr, "slate-vp: no virtual projector answers at %s\n",
                     strSocket.empty() ? "(no socket path)" : strSocket.c_str());
        return 2;
    }
    std::string strPending;
    std::string strReply;
    int nResult = 0;
    auto send = [&](const std::string& strLine) {
        if (!exchange(nFd, strLine, strReply, strPending)) {
            std::fprintf(stderr, "slate-vp: the virtual projector stopped answering\n");
            nResult = 2;
            return false;
        }
        std::printf("%s\n", strReply.c_str());
        // Searching from position 0 tests just the start of the reply. Later good answers do not
        // reset a 1, while a lost instance overrides it with 2.
        if (strReply.rfind("ok", 0) != 0 && nResult == 0)
            nResult = 1;
        return true;
    };
    if (nArg < argc) {
        // Arguments are joined with single spaces, so shell quoting is not passed on.
        std::string strLine;
        for (int i = nArg; i < argc; ++i)
            strLine += (i > nArg ? " " : "") + std::string(argv[i]);
        send(strLine);
    } else {
        std::string strLine;
        // Blank lines are skipped. An error answer does not end the loop; only a lost instance
        // does.
        while (std::getline(std::cin, strLine))
            if (strLine.find_first_not_of(" \t\r") != std::string::npos && !send(strLine))
                break;
    }
    ::close(nFd);
    return nResult;
}
