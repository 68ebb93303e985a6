/*
 * Serves a line-based control protocol on a Unix socket from one thread, which multiplexes the
 * listening socket, a wake-up descriptor and the clients with poll(). Bytes read are gathered into
 * lines per client, each line goes to the handler, and the answer is queued and sent as far as the
 * socket takes it. The constructor claims the path and starts the thread only if that worked.
 * stop() wakes the thread, joins it, and then closes the descriptors and removes the socket file.
 */
#include "sim-control-server.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim-control.h"
#include "sim-thread-name.h"

namespace slate::sim {

namespace {

constexpr int kMaxClients = 8;
constexpr int kListenBacklog = 4;
constexpr std::size_t kMaxPendingReplyBytes = 1 << 20;

// The descriptor is closed by hand, not by a destructor. A value of -1 marks a closed client that
// is still waiting to be erased from the list.
struct Client {
    int nFd = -1;
    std::string strIn;
    std::string strOut;
    bool bDiscarding = false;  // inside an over-long line
    bool bEof = false;         // the peer sends no more; answers still go out
};

// The kernel supplies these credentials, so the peer cannot choose them. A failed query counts as
// a foreign user.
bool peerIsOwner(int nFd)
{
    ucred cred{};
    socklen_t nLength = sizeof cred;
    if (::getsockopt(nFd, SOL_SOCKET, SO_PEERCRED, &cred, &nLength) != 0)
        return false;
    return cred.uid == ::geteuid();
}

// Splits the bytes into lines and queues one answer per line; an over-long
// line is skipped up to its end and answered once.
template <typename Answer>
void takeInput(Client& client, const char* pData, std::size_t nLength, Answer answer)
{
    // State lives in the client, so a line may be spread over several reads, and one read may hold
    // several lines.
    for (std::size_t k = 0; k < nLength; ++k) {
        const char c = pData[k];
        if (c != '\n') {
            if (client.bDiscarding)
                continue;
            client.strIn.push_back(c);
            // Tested after the append, so a line of exactly kMaxControlLineBytes still passes and
            // one byte more is refused. Dropping the text at once bounds the memory a client can
            // use here.
            if (client.strIn.size() > kMaxControlLineBytes) {
                client.strIn.clear();
                client.bDiscarding = true;
            }
            continue;
        }
        std::string strReply;
        if (client.bDiscarding) {
            strReply = "error line too long";
            client.bDiscarding = false;
        } else {
            if (!client.strIn.empty() && client.strIn.back() == '\r')
                client.strIn.pop_back();
            strReply = answer(client.strIn);
        }
        client.strIn.clear();
        client.strOut += strReply + "\n";
    }
}

}  // namespace

// The handler runs on the server's thread, not on the caller's. If the socket cannot be set up, no
// thread is started and stop() has none to join.
ControlServer::ControlServer(std::string strPath, Handler handler)
    : m_strPath(std::move(strPath)), m_handler(std::move(handler))
{
    if (!listenOn())
        return;
    m_nWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nWakeFd < 0) {
        ::close(m_nListenFd);
        m_nListenFd = -1;
        return;
    }
    m_thread = std::thread([this] {
        nameThisThread("vp-control");
        run();
    });
}

ControlServer::~ControlServer()
{
    stop();
}

bool ControlServer::listenOn()
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (m_strPath.empty() || m_strPath.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "virtual projector: control socket path unusable: %s\n", m_strPath.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, m_strPath.c_str(), m_strPath.size() + 1);

    struct stat st{};
    // lstat() judges the path itself, so a symbolic link is refused instead of being followed.
    if (::lstat(m_strPath.c_str(), &st) == 0) {
        // Never remove anything but a stale socket of our own.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            std::fprintf(stderr, "virtual projector: %s exists and is not our socket\n", m_strPath.c_str());
            return false;
        }
        const int nProbe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A successful connect means that someone is listening. A file left behind by a dead
        // process refuses the connection, and it has to go because bind() fails on an existing
        // path.
        const bool bLive = nProbe >= 0 && ::connect(nProbe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (nProbe >= 0)
            ::close(nProbe);
        if (bLive) {
            std::fprintf(stderr, "virtual projector: another instance controls %s\n", m_strPath.c_str());
            return false;
        }
        ::unlink(m_strPath.c_str());
    }

    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (nFd < 0)
        return false;
    if (::bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "virtual projector: cannot bind %s: %s\n", m_strPath.c_str(), std::strerror(errno));
        ::close(nFd);
        return false;
    }
    // Nobody can connect before listen(), so tightening here leaves no window.
    if (::chmod(m_strPath.c_str(), 0600) != 0 || ::listen(nFd, kListenBacklog) != 0) {
        ::close(nFd);
        ::unlink(m_strPath.c_str());
        return false;
    }
    m_nListenFd = nFd;
    return true;
}

void ControlServer::stop()
{
    // Only the first call does the work; a later one returns at once, even if the first is still
    // joining.
    if (m_bStop.exchange(true))
        return;
    if (m_nWakeFd >= 0) {
        // An eventfd takes eight-byte writes. The value stays readable, so the wake-up is not lost
        // if the thread is outside poll() at that moment.
        const std::uint64_t nOne = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_nWakeFd, &nOne, sizeof nOne);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, because run() polls these descriptors until it ends.
    if (m_nListenFd >= 0) {
        ::close(m_nListenFd);
        ::unlink(m_strPath.c_str());
        m_nListenFd = -1;
    }
    if (m_nWakeFd >= 0) {
        ::close(m_nWakeFd);
        m_nWakeFd = -1;
    }
}

std::string ControlServer::answer(const std::string& strLine)
{
    // This thread lives in the program's process: nothing may escape it.
    try {
        return m_handler(strLine);
    } catch (...) {
        return "error internal failure";
    }
}

void ControlServer::run()
{
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    char buf[4096];
    while (!m_bStop.load()) {
        // Rebuilt for each round with fixed places: the wake-up first, the listener second, and
        // client i at index i + 2.
        fds.clear();
        fds.push_back({m_nWakeFd, POLLIN, 0});
        fds.push_back({m_nListenFd, POLLIN, 0});
        // POLLOUT is asked for only while answers are queued, since an idle socket is nearly
        // always writable and poll() would return at once. POLLIN is dropped after the end of
        // input for the same reason: it would be reported again and again.
        for (const Client& client : clients)
            fds.push_back({client.nFd,
                           static_cast<short>((client.bEof ? 0 : POLLIN) | (client.strOut.empty() ? 0 : POLLOUT)), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        // Only the clients that were polled; new ones join after them.
        const std::size_t nPolled = clients.size();
        for (std::size_t i = 0; i < nPolled; ++i) {
            Client& client = clients[i];
            const short nEvents = fds[i + 2].revents;
            bool bClose = (nEvents & (POLLERR | POLLNVAL)) != 0;
            // A hang-up is handled by reading as well, so bytes sent before it are still taken in.
            if (!bClose && !client.bEof && (nEvents & (POLLIN | POLLHUP))) {
                const ssize_t nRead = ::read(client.nFd, buf, sizeof buf);
                if (nRead == 0) {
                    client.bEof = true;
                } else if (nRead < 0) {
                    bClose = errno != EAGAIN && errno != EINTR;
                } else {
                    takeInput(client, buf, static_cast<std::size_t>(nRead),
                              [this](const std::string& strLine) { return answer(strLine); });
                }
            }
            // Tries to send right after the input, without waiting for POLLOUT. The socket does
            // not block, and what it does not take stays queued for the next round.
            if (!bClose && !client.strOut.empty()) {
                const ssize_t nSent = ::send(client.nFd, client.strOut.data(), client.strOut.size(), MSG_NOSIGNAL);
                if (nSent > 0)
                    client.strOut.erase(0, static_cast<std::size_t>(nSent));
                else if (nSent < 0 && errno != EAGAIN && errno != EINTR)
                    bClose = true;
                // A client that never reads its answers is dropped.
                if (client.strOut.size() > kMaxPendingReplyBytes)
                    bClose = true;
            }
            // A client that has finished sending stays until its queued answers are out.
            if (bClose || (client.bEof && client.strOut.empty())) {
                ::close(client.nFd);
                client.nFd = -1;
            }
        }
        // Erased only after the loop; doing it earlier would shift the clients against their
        // entries in fds.
        std::erase_if(clients, [](const Client& client) { return client.nFd < 0; });
        if (fds[1].revents & POLLIN) {
            const int nFd = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (nFd >= 0) {
                // Surplus clients and those of other users are closed without an answer.
                if (static_cast<int>(clients.size()) >= kMaxClients || !peerIsOwner(nFd))
                    ::close(nFd);
                else
                    clients.push_back(Client{nFd, {}, {}, false});
            }
        }
    }
    // Answers still queued at this point are dropped.
    for (Client& client : clients)
        ::close(client.nFd);
}

}  // namespace slate::sim
