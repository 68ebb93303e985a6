// The tracking worker's spot read against a module at 60 frames a second in
// real time: how often the reading thread wakes, what it costs, and how long
// a frame's batch waits in the driver before the read hands it on (from the
// firmware's end-of-frame flush until the read returns). Ours waits for the
// batch with a timeout longer than a frame period; the other is the read it
// replaces, one byte with the 1 ms timeout and then what is queued. Both run
// on the same module, and both must see every frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include <time.h>

#include "pen-sim-frames.h"
#include "test-sim-helpers.h"
#include "tracking-link-io.h"
#include "tracking-reception.h"

using namespace slate;

namespace {

constexpr double kSeconds = 2.0;
constexpr double kFrameRate = 60.0;
constexpr int kReadoutTenths = 9;  // the module's readout, nine tenths of its period
constexpr FT_ULONG kWriteTimeoutMs = 1000;  // as the link opens a handle
// A frame still in flight when the run ends is not seen.
constexpr double kLeastSeenPart = 0.98;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> values, double dPart)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t nAt = std::min(values.size() - 1, std::size_t(std::ceil(dPart * double(values.size()))) - 1);
    return values[nAt];
}

SpotStreamCalls simCalls(sim::D2xx& d2xx)
{
    SpotStreamCalls calls;
    calls.read = [&d2xx](FT_HANDLE h, void* p, FT_DWORD n, FT_DWORD* pRead) { return d2xx.read(h, p, n, pRead); };
    calls.queued = [&d2xx](FT_HANDLE h, FT_DWORD* pBytes) { return d2xx.getQueueStatus(h, pBytes); };
    calls.setReadTimeout = [&d2xx](FT_HANDLE h, FT_ULONG nMs) { return d2xx.setTimeouts(h, nMs, kWriteTimeoutMs); };
    return calls;
}

// The read this replaces: one byte within the usual timeout, then the queue.
int readPolling(const SpotStreamCalls& calls, FT_HANDLE hDevice, std::uint8_t* pBuffer, int nCapacity)
{
    FT_DWORD nRead = 0;
    if (calls.read(hDevice, pBuffer, 1, &nRead) != FT_OK || nRead != 1)
        return 0;
    FT_DWORD nQueued = 0;
    if (calls.queued(hDevice, &nQueued) == FT_OK && nQueued > 0) {
        const FT_DWORD nWant = std::min<FT_DWORD>(nQueued, FT_DWORD(nCapacity - 1));
        FT_DWORD nMore = 0;
        if (calls.read(hDevice, pBuffer + 1, nWant, &nMore) == FT_OK)
            nRead += std::min(nMore, nWant);
    }
    return int(nRead);
}

template <int (*Read)(const SpotStreamCalls&, FT_HANDLE, std::uint8_t*, int)>
void BM_SpotRead(benchmark::State& state)
{
    const int nPens = int(state.range(0));
    for (auto _ : state) {
        sim::Scenario scenario = sim::test::quietScenario();
        scenario.modules.at(0).dFrameRate = kFrameRate;
        sim::test::SimRig rig(scenario, {}, sim::test::RigClock::Real);
        const FT_HANDLE hDevice = rig.open();
        for (int p = 0; p < nPens; ++p)
            rig.projector().scene().spotDown(sim::SpotKind::Pen, p + 1, 300.0 + 400.0 * p, 500.0);
        test::startPenStream(rig, hDevice);
        sim::Module& module = rig.module();
        sim::Clock& clock = rig.projector().clock();
        const SpotStreamCalls calls = simCalls(rig.d2xx());
        const std::int64_t nPeriodNs = std::llround(1e9 / kFrameRate);
        const std::int64_t nReadoutNs = nPeriodNs * kReadoutTenths / 10;

        std::array<std::uint8_t, kSpotReadBytes> buffer{};
        RecordParser parser;
        std::vector<double> latenciesUs;
        int nReads = 0;
        int nFrames = 0;
        const std::uint64_t nDeviceReadsBefore = module.stats().nReads;
        const std::uint64_t nStartedBefore = module.stats().nFramesStarted;
        const double dCpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kSeconds)) {
            const int nGot = Read(calls, hDevice, buffer.data(), int(buffer.size()));
            ++nReads;
            for (int nAt = 0; nAt < nGot;) {
                bool bEnd = false;
                nAt += parseRecords(parser, buffer.data() + nAt, nGot - nAt, bEnd, [](const SpotRun&) {});
                if (!bEnd)
                    continue;
                ++nFrames;
                const std::int64_t nFlushNs = module.stats().nLastFrameStartNs + nReadoutNs;
                latenciesUs.push_back(double(clock.nowNs() - nFlushNs) * 1e-3);
            }
        }
        const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double dCpu = threadCpuSeconds() - dCpuStart;
        const double dFramesSent = double(module.stats().nFramesStarted - nStartedBefore);
        if (double(nFrames) < kLeastSeenPart * dFramesSent) {
            state.SkipWithError("the read lost frames");
            break;
        }
        state.counters["frames_seen_part"] = double(nFrames) / dFramesSent;
        state.counters["passes_per_frame"] = double(nReads) / std::max(1, nFrames);
        state.counters["d2xx_reads_per_frame"] = double(module.stats().nReads - nDeviceReadsBefore) / std::max(1, nFrames);
        state.counters["reader_cpu_percent"] = 100.0 * dCpu / dWall;
        state.counters["wait_p50_us"] = percentile(latenciesUs, 0.5);
        state.counters["wait_p99_us"] = percentile(latenciesUs, 0.99);
        state.counters["dropped_bytes"] = double(module.stats().nBytesDropped);
    }
}

BENCHMARK_TEMPLATE(BM_SpotRead, readSpotBytes)
    ->Name("BM_SpotReadWaitsForTheBatch")->Arg(1)->Arg(4)->ArgName("pens")
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(BM_SpotRead, readPolling)
    ->Name("BM_SpotReadPollsEachMs")->Arg(1)->Arg(4)->ArgName("pens")
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
