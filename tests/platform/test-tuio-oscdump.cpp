// TUIO as a real client hears it: liblo's oscdump receives a pen stroke and
// a two-finger touch from pointer output; its printout is parsed back.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "child-process.h"
#include "test-oscdump.h"
#include "platform-tuio.h"
#include "pointer-output.h"
#include "pointer-tuio.h"

using namespace slate;
using namespace slate::test;

namespace {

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
    std::vector<TuioFrameHeard> heard;
    while (heard.size() < expected.size() || heard.back().nFseq < 0) {
        strLine = readLine(nOut, 1000);
        if (strLine.empty())
            break;
        addOscdumpLine(strLine, heard);
    }
    ASSERT_EQ(heard.size(), expected.size());

    int nLastFseq = 0;
    std::set<int> strokeIds, touchIds;
    for (std::size_t f = 0; f < expected.size(); ++f) {
        SCOPED_TRACE(f);
        const TuioFrameHeard& h = heard[f];
        EXPECT_EQ(h.strSource, "\"slatework@test\"");
        EXPECT_GT(h.nFseq, nLastFseq);
        nLastFseq = h.nFseq;
        ASSERT_EQ(h.cursors.size(), expected[f].size());
        ASSERT_EQ(h.alive.size(), expected[f].size());
        for (std::size_t k = 0; k < h.cursors.size(); ++k) {
            const TuioCursorHeard& cursor = h.cursors[k];
            const int nId = cursor.nId;
            EXPECT_EQ(h.alive[k], nId);
            (f <= 11 ? strokeIds : touchIds).insert(nId);
            const double dTrueX = double(expected[f][k].nX - kMonitor.left()) / kMonitor.width();
            const double dTrueY = double(expected[f][k].nY - kMonitor.top()) / kMonitor.height();
            EXPECT_NEAR(cursor.dX, dTrueX, 0.005);
            EXPECT_NEAR(cursor.dY, dTrueY, 0.005);
        }
    }
    // One session for the whole stroke, two new ones for the fingers.
    EXPECT_EQ(strokeIds.size(), 1U);
    EXPECT_EQ(touchIds.size(), 2U);
    for (const int nId : touchIds)
        EXPECT_EQ(strokeIds.count(nId), 0U);
}

}  // namespace
