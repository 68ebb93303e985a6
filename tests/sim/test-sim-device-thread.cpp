// The module on the real clock: its own thread fills the receive buffer at
// the frame clock whether or not anyone reads; reads only copy. Margins are
// wide so a loaded machine cannot make these fail.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "sim-stream.h"
#include "test-sim-helpers.h"

namespace slate::sim {
namespace {

using namespace std::chrono_literals;
using test::RigClock;
using test::SimRig;

// Runs a module on the real clock and judges it by its counters: frames started, bytes delivered
// into the buffer, bytes dropped with their cause. pollUntil waits for states the device thread
// reaches in its own time and tries the condition before the deadline, so one already met passes
// at once. The cases then leave the buffer unread, read with nothing streaming, and read at a
// program's pace. Since the counters keep moving, frame counts are differences between two
// snapshots.
bool pollUntil(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SimDeviceThread, FramesKeepComingWhileNobodyReadsUntilTheBufferIsFullThenDropsAreCounted)
{
    SimRig rig(test::quietScenario(), {}, RigClock::Real);
    Module& module = rig.module();
    ASSERT_TRUE(pollUntil([&] { return module.hasDeviceThread(); }));
    FT_HANDLE handle = rig.open();
    ASSERT_NE(handle, nullptr);
    rig.startImage(handle);
    // Opening and starting may already have counted reads and frames, so later checks compare with
    // these.
    const std::uint64_t nReadsBefore = module.stats().nReads;
    const std::uint64_t nFramesBefore = module.stats().nFramesStarted;

    // 1 MiB holds three grey frames and a part; the fourth overflows.
    ASSERT_TRUE(pollUntil([&] { return module.stats().nBytesDropped > 0; }));
    FT_DWORD nQueued = 0;
    ASSERT_EQ(rig.d2xx().getQueueStatus(handle, &nQueued), FT_OK);
    const ModuleStats full = module.stats();
    EXPECT_EQ(nQueued, static_cast<FT_DWORD>(module.scenario().nRxBufferBytes));
    // Delivered counts bytes put into the buffer, not bytes read: nobody has read yet and it
    // equals the full capacity.
    EXPECT_EQ(full.nBytesDelivered, static_cast<std::uint64_t>(module.scenario().nRxBufferBytes));
    EXPECT_GE(full.nFramesStarted - nFramesBefore, 4u);
    // One cell of the table by cause and kind equals the whole total, so nothing was lost for
    // another reason.
    EXPECT_EQ(full.nBytesByCause[static_cast<int>(DropCause::BufferFull)][static_cast<int>(StreamKind::Grey)],
              full.nBytesDropped);

    // Still no reader: the frame clock runs on and every frame is lost.
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    const ModuleStats later = module.stats();
    // The measured time is used because a sleep may overrun. For exactly 0.5 s the clock gives 30
    // frames, and the bounds accept 15 to 32.
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t nFrames = later.nFramesStarted - full.nFramesStarted;
    EXPECT_GE(nFrames, static_cast<std::uint64_t>(60 * dSeconds * 0.5));
    EXPECT_LE(nFrames, static_cast<std::uint64_t>(60 * dSeconds + 2));
    // The newest frame may still be arriving, so one frame less is demanded.
    EXPECT_GE(later.nBytesDropped - full.nBytesDropped, (nFrames - 1) * (kFrameBytes + kFrameMarker.size()));
    EXPECT_EQ(later.nReads, nReadsBefore);
    EXPECT_EQ(later.nBytesDelivered, full.nBytesDelivered);

    const std::vector<DropEpisode> episodes = module.dropEpisodes();
    ASSERT_FALSE(episodes.empty());
    EXPECT_EQ(episodes.front().eCause, DropCause::BufferFull);
    EXPECT_EQ(episodes.front().eKind, StreamKind::Grey);
    std::vector<std::uint8_t> out(65536);
    FT_DWORD nRead = 0;
    ASSERT_EQ(rig.d2xx().read(handle, out.data(), 65536, &nRead), FT_OK);
    EXPECT_EQ(nRead, 65536u) << "a full buffer is read at once";
}

TEST(SimDeviceThread, AReadReturnsWithItsTimeout)
{
    SimRig rig(test::quietScenario(), {}, RigClock::Real);
    FT_HANDLE handle = rig.open();
    ASSERT_EQ(rig.d2xx().setTimeouts(handle, 50, 1000), FT_OK);
    std::vector<std::uint8_t> out(100);
    // Starts at 1 so that the 0 below proves the read wrote it.
    FT_DWORD nRead = 1;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(rig.d2xx().read(handle, out.data(), 100, &nRead), FT_OK);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(nRead, 0u);
    // No stream was started, so the read waits out its 50 ms; 5 ms are granted for timer rounding.
    EXPECT_GE(elapsed, 45ms);
    EXPECT_LT(elapsed, 3s);
}

// The worker's two ways of reading: grey pieces of 640 bytes, and spot
// records byte by byte after draining, each with the 1 ms read timeout.
enum class Reader { GreyPieces, SpotBytes };

class SimDeviceReader : public ::testing::TestWithParam<Reader> {};

TEST_P(SimDeviceReader, AProgramLikeReaderDropsNothing)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an instrumented reader cannot keep pace with the stream; the pace is shown in the normal run";
#endif
    SimRig rig(test::quietScenario(1.0), {}, RigClock::Real);
    rig.projector().scene().spotDown(SpotKind::Pen, 1, 960, 540);
    FT_HANDLE handle = rig.open();
    const bool bGrey = GetParam() == Reader::GreyPieces;
    if (bGrey) {
        rig.startImage(handle);
    } else {
        rig.uploadMap(handle, std::vector<std::uint8_t>(160 * 121, 100));
        rig.startSpots(handle);
    }
    const std::uint64_t nFramesBefore = rig.module().stats().nFramesStarted;
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> buffer(65536);
    if (!bGrey) {
        // Throws away what queued up while the stream started, so the byte reads begin near the
        // live end.
        for (int i = 0; i < 10; ++i) {
            FT_DWORD nRead = 0;
            rig.d2xx().read(handle, buffer.data(), 65536, &nRead);
        }
    }
    const auto end = std::chrono::steady_clock::now() + 700ms;
    while (std::chrono::steady_clock::now() < end) {
        FT_DWORD nRead = 0;
        ASSERT_EQ(rig.d2xx().read(handle, buffer.data(), bGrey ? 640 : 1, &nRead), FT_OK);
        // A read that times out returns fewer bytes than asked for, so just the first nRead are
        // kept.
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + nRead);
    }
    const ModuleStats stats = rig.module().stats();
    EXPECT_EQ(stats.nBytesDropped, 0u);
    const std::uint64_t nFrames = stats.nFramesStarted - nFramesBefore;
    // Frames skipped for lateness would make the comparison with nFrames meaningless.
    EXPECT_EQ(stats.nFramesSkippedLate, 0u) << "the machine was too slow to judge";
    // At 60 frames a second 700 ms give about 42, so 10 leaves room for a slow machine.
    ASSERT_GE(nFrames, 10u);
    if (bGrey) {
        // Three frames of slack cover those cut at the start and the end of the recording.
        EXPECT_GE(test::splitGreyFrames(stream).size(), nFrames - 3);
    } else {
        const auto frames = test::parseSpotFrames(stream);
        ASSERT_GE(frames.size(), nFrames - 3);
        EXPECT_FALSE(frames.back().runs.empty()) << "the pen shows";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, SimDeviceReader, ::testing::Values(Reader::GreyPieces, Reader::SpotBytes),
                         [](const auto& info) { return info.param == Reader::GreyPieces ? "GreyPieces" : "SpotBytes"; });

}  // namespace
}  // namespace slate::sim
