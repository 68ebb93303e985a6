#pragma once
// liblo's oscdump printout of TUIO cursor bundles read back: one frame per
// bundle, closed by its fseq message.

#include <sstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace slate::test {

struct TuioCursorHeard {
    int nId = 0;
    double dX = 0;
    double dY = 0;
};

struct TuioFrameHeard {
    std::string strSource;  // as printed, with its quotes
    std::vector<int> alive;
    std::vector<TuioCursorHeard> cursors;
    int nFseq = -1;
};

// Adds one printed line: <time> /tuio/2Dcur <types> "command" args...
// Lines of other paths are ignored.
inline void addOscdumpLine(const std::string& strLine, std::vector<TuioFrameHeard>& frames)
{
    std::istringstream in(strLine);
    std::string strTime, strPath, strTypes, strCommand;
    in >> strTime >> strPath >> strTypes >> strCommand;
    if (strPath != "/tuio/2Dcur")
        return;
    std::vector<std::string> args;
    for (std::string strArg; in >> strArg;)
        args.push_back(strArg);
    if (frames.empty() || frames.back().nFseq >= 0)
        frames.emplace_back();
    TuioFrameHeard& frame = frames.back();
    if (strCommand == "\"source\"" && !args.empty())
        frame.strSource = args[0];
    else if (strCommand == "\"alive\"")
        for (const std::string& a : args)
            frame.alive.push_back(std::stoi(a));
    else if (strCommand == "\"set\"" && args.size() >= 3)
        frame.cursors.push_back({std::stoi(args[0]), std::stod(args[1]), std::stod(args[2])});
    else if (strCommand == "\"fseq\"" && !args.empty())
        frame.nFseq = std::stoi(args[0]);
}

inline std::vector<TuioFrameHeard> parseOscdump(const std::string& strText)
{
    std::vector<TuioFrameHeard> frames;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);)
        addOscdumpLine(strLine, frames);
    if (!frames.empty() && frames.back().nFseq < 0)
        frames.pop_back();  // cut off mid-bundle
    return frames;
}

// A UDP port nobody holds at the moment.
inline int freeUdpPort()
{
    const int nFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    int nPort = -1;
    if (::bind(nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(nFd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
        nPort = ntohs(address.sin_port);
    ::close(nFd);
    return nPort;
}

}  // namespace slate::test
