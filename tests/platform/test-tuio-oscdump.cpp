// TUIO as a real client hears it: liblo's oscdump receives a pen stroke and
// a two-finger touch from pointer output; its printout is parsed back.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "child-process.h"
#include "platform-tuio.h"
#include "pointer-output.h"
#include "pointer-tuio.h"

using namespace slate;
using namespace slate::test;

namespace {

// A UDP port nobody holds at the moment.
int freeUdpPort()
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

// One /tuio/2Dcur message as oscdump prints it:
// <time> /tuio/2Dcur <types> "command" args...
struct Message {
    std::string strCommand;
    std::vector<std::string> args;
};

bool parse(const std::string& strLine, Message& out)
{
    std::istringstream in(strLine);
    std::string strTime, strPath, strTypes;
    in >> strTime >> strPath >> strTypes;
    if (strPath != "/tuio/2Dcur")
        return false;
    in >> out.strCommand;
    if (out.strCommand.size() < 2)
        return false;
    out.strCommand = out.strCommand.substr(1, out.strCommand.size() - 2);
    for (std::string strArg; in >> strArg;)
        out.args.push_back(strArg);
    return true;
}

constexpr QRect kMonitor(1920, 0, 1280, 800);

struct Sent {
    int nX, nY;  // desktop pixels of the contact
};

TEST(TuioClient, OscdumpHearsAStrokeAndATwoFingerTouch)
{
    if (::access("/usr/bin/oscdump", X_OK) != 0)
        GTEST_SKIP() << "oscdump (liblo-tools) is not installed";
    const int nPort = freeUdpPort();
    ASSERT_GT(nPort, 0);
    int nOut = -1;
    // The helper hands over descriptor 3: oscdump prints there.
    ChildProcess dump({"sh", "-c", "exec oscdump -L " + std::to_string(nPort) + " >&3"}, {}, &nOut);
    ASSERT_GT(dump.pid(), 0);

    const auto pSender = makeTuioSender("127.0.0.1", nPort, "slatework@test");
    ASSERT_NE(pSender, nullptr);
    // Until oscdump listens: a probe frame every 20 ms.
    std::string strLine;
    for (int i = 0; i < 100 && strLine.empty(); ++i) {
        pSender->send(TuioFrame{{}, {}, 0});
        strLine = readLine(nOut, 20);
    }
    ASSERT_FALSE(strLine.empty()) << "oscdump never answered";
    while (!readLine(nOut, 100).empty()) {
    }

    TuioOutput tuio(pSender.get());
    tuio.setMonitor(kMonitor);
    PointerOutput output(PointerBackends{});
    output.setContactSink(&tuio);
    std::array<CameraTouchSlots, 2> cameras{};
    std::vector<std::vector<Sent>> expected;  // per frame that goes out
    auto frame = [&](std::vector<Sent> contacts) {
        for (int s = 0; s < kTouchSlotCount; ++s) {
            TouchSlot& slot = cameras[0][s];
            slot.nAction = s < static_cast<int>(contacts.size()) ? kTouchPresent : kTouchNone;
            if (slot.nAction == kTouchPresent) {
                slot.nX = contacts[s].nX;
                slot.nY = contacts[s].nY;
            }
        }
        output.dispatchTouchSlots(cameras, 1, DispatchContext{});
    };
    // A stroke across the monitor, then a lift.
    for (int i = 0; i < 2; ++i)
        frame({{2000, 100}});
    for (int i = 0; i <= 10; ++i) {
        frame({{2000 + 100 * i, 100 + 60 * i}});
        expected.push_back({{2000 + 100 * i, 100 + 60 * i}});
    }
    frame({});
    expected.push_back({});
    // Two fingers, moving apart, then both lift.
    for (int i = 0; i < 2; ++i)
        frame({{2400, 400}, {2600, 400}});
    for (int i = 0; i <= 5; ++i) {
        frame({{2400 - 20 * i, 400}, {2600 + 20 * i, 400}});
        expected.push_back({{2400 - 20 * i, 400}, {2600 + 20 * i, 400}});
    }
    frame({});
    expected.push_back({});

    // Read the bundles back: each ends with its fseq.
    struct Heard {
        std::vector<int> alive;
        std::vector<std::vector<std::string>> sets;
        int nFseq = -1;
        std::string strSource;
    };
    std::vector<Heard> heard(1);
    while (heard.size() <= expected.size()) {
        strLine = readLine(nOut, 1000);
        if (strLine.empty())
            break;
        Message m;
        if (!parse(strLine, m))
            continue;
        Heard& h = heard.back();
        if (m.strCommand == "source" && !m.args.empty())
            h.strSource = m.args[0];
        else if (m.strCommand == "alive")
            for (const std::string& a : m.args)
                h.alive.push_back(std::stoi(a));
        else if (m.strCommand == "set")
            h.sets.push_back(m.args);
        else if (m.strCommand == "fseq" && !m.args.empty()) {
            h.nFseq = std::stoi(m.args[0]);
            heard.emplace_back();
        }
    }
    heard.pop_back();
    ASSERT_EQ(heard.size(), expected.size());

    int nLastFseq = 0;
    std::set<int> strokeIds, touchIds;
    for (std::size_t f = 0; f < expected.size(); ++f) {
        SCOPED_TRACE(f);
        const Heard& h = heard[f];
        EXPECT_EQ(h.strSource, "\"slatework@test\"");
        EXPECT_GT(h.nFseq, nLastFseq);
        nLastFseq = h.nFseq;
        ASSERT_EQ(h.sets.size(), expected[f].size());
        ASSERT_EQ(h.alive.size(), expected[f].size());
        for (std::size_t k = 0; k < h.sets.size(); ++k) {
            const std::vector<std::string>& set = h.sets[k];
            ASSERT_EQ(set.size(), 6U);
            const int nId = std::stoi(set[0]);
            EXPECT_EQ(h.alive[k], nId);
            (f <= 11 ? strokeIds : touchIds).insert(nId);
            const double dTrueX = double(expected[f][k].nX - kMonitor.left()) / kMonitor.width();
            const double dTrueY = double(expected[f][k].nY - kMonitor.top()) / kMonitor.height();
            EXPECT_NEAR(std::stod(set[1]), dTrueX, 0.005);
            EXPECT_NEAR(std::stod(set[2]), dTrueY, 0.005);
        }
    }
    // One session for the whole stroke, two new ones for the fingers.
    EXPECT_EQ(strokeIds.size(), 1U);
    EXPECT_EQ(touchIds.size(), 2U);
    for (const int nId : touchIds)
        EXPECT_EQ(strokeIds.count(nId), 0U);
}

}  // namespace
