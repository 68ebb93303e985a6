#pragma once
// The control socket of a running virtual projector: a Unix stream socket,
// mode 0600, that accepts only the owning user (checked by peer
// credentials) and answers the control protocol line by line.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace slate::sim {

class ControlServer {
public:
    using Handler = std::function<std::string(const std::string&)>;

    ControlServer(std::string strPath, Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    bool isListening() const { return m_nListenFd >= 0; }
    const std::string& path() const { return m_strPath; }
    void stop();

private:
    bool listenOn();
    void run();
    std::string answer(const std::string& strLine);

    std::string m_strPath;
    Handler m_handler;
    int m_nListenFd = -1;
    int m_nWakeFd = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

}  // namespace slate::sim
