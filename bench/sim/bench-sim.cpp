// Cost of the virtual projector: one frame's simulation in each output kind
// (stepped clock), and a module held at 60 fps in real time against a
// reader that reads like the program, with the process CPU it costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "sim-d2xx.h"
#include "sim-projector.h"
#include "sim-stream.h"

namespace {

using namespace slate::sim;

Scenario benchScenario()
{
    Scenario scenario;
    scenario.bCapture = false;
    return scenario;
}

void send(D2xx& d2xx, FT_HANDLE handle, std::uint8_t nCommand, std::uint8_t nP2, std::uint8_t nP3)
{
    std::uint8_t packet[6] = {0x24, nCommand, 0, nP2, nP3, 0x26};
    FT_DWORD nDone = 0;
    d2xx.write(handle, packet, 6, &nDone);
}

FT_HANDLE openConfigured(D2xx& d2xx)
{
    FT_HANDLE handle = nullptr;
    d2xx.open(0, &handle);
    d2xx.setTimeouts(handle, 1, 1000);
    d2xx.setUsbParameters(handle, 65536, 65536);
    return handle;
}

void startStream(D2xx& d2xx, FT_HANDLE handle, bool bSpots)
{
    if (bSpots) {
        std::vector<std::uint8_t> upload;
        for (int c = 0; c < 80; ++c) {
            const std::uint8_t header[6] = {0x24, 0x10, 0, 0, static_cast<std::uint8_t>(c), 0x26};
            upload.insert(upload.end(), header, header + 6);
            for (int r = 0; r < 121; ++r) {
                const std::uint8_t cell[6] = {0x24, 0x11, static_cast<std::uint8_t>(r), 110, 110, 0x26};
                upload.insert(upload.end(), cell, cell + 6);
            }
        }
        FT_DWORD nDone = 0;
        d2xx.write(handle, upload.data(), static_cast<FT_DWORD>(upload.size()), &nDone);
    }
    send(d2xx, handle, 0x06, 0, bSpots ? 4 : 1);
    send(d2xx, handle, 0x03, 0x00, bSpots ? 0x00 : 0x1F);
    send(d2xx, handle, 0x03, 0x10, bSpots ? 0x00 : 0xFF);
    send(d2xx, handle, 0x01, 0, 1);
}

// A streaming module with a pen on a bright screen, opened as the program opens it.
struct BenchRig {
    VirtualProjector projector;
    D2xx d2xx;
    FT_HANDLE handle;

    BenchRig(std::shared_ptr<Clock> pClock, bool bSpots)
        : projector(options(std::move(pClock))), d2xx(projector), handle(openConfigured(d2xx))
    {
        projector.scene().spotDown(SpotKind::Pen, 1, 900, 500);
        projector.setScreenPicture(0, cv::Mat(1080, 1920, CV_8UC1, cv::Scalar(180)));
        startStream(d2xx, handle, bSpots);
    }

    static ProjectorOptions options(std::shared_ptr<Clock> pClock)
    {
        ProjectorOptions options;
        options.scenario = benchScenario();
        options.pClock = std::move(pClock);
        return options;
    }
};

// One frame period of simulated time per iteration, drained in 64 KiB reads.
void BM_SimulateFrame(benchmark::State& state)
{
    const bool bSpots = state.range(0) != 0;
    auto pClock = std::make_shared<SteppedClock>();
    BenchRig rig(pClock, bSpots);
    D2xx& d2xx = rig.d2xx;
    FT_HANDLE handle = rig.handle;
    std::vector<std::uint8_t> buffer(65536);
    const std::int64_t nPeriodNs = kNsPerSec / 60;
    std::uint64_t nBytes = 0;
    for (auto _ : state) {
        pClock->advanceNs(nPeriodNs);
        FT_DWORD nQueued = 0;
        d2xx.getQueueStatus(handle, &nQueued);
        while (nQueued > 0) {
            FT_DWORD nRead = 0;
            d2xx.read(handle, buffer.data(), std::min<FT_DWORD>(nQueued, 65536), &nRead);
            nBytes += nRead;
            nQueued -= std::min(nQueued, nRead);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(nBytes));
    state.counters["frames"] = static_cast<double>(rig.projector.module(0).stats().nFramesRendered);
}
BENCHMARK(BM_SimulateFrame)->Arg(0)->Arg(1)->ArgName("spots")->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A real-time module at 60 fps for two seconds, read like the program reads
// (640-byte pieces for images, single bytes for spot runs).
void BM_RealTime60fps(benchmark::State& state)
{
    const bool bSpots = state.range(0) != 0;
    constexpr double kSeconds = 2.0;
    for (auto _ : state) {
        BenchRig rig(nullptr, bSpots);
        VirtualProjector& projector = rig.projector;
        D2xx& d2xx = rig.d2xx;
        FT_HANDLE handle = rig.handle;

        const double dCpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t nFramesStart = projector.module(0).stats().nFramesStarted;
        std::uint64_t nBytesRead = 0;
        std::vector<std::uint8_t> piece(640);
        // The reader only reads, as the program's worker does, so the CPU
        // measured is the module's plus the bare cost of the D2XX calls.
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kSeconds)) {
            FT_DWORD nRead = 0;
            d2xx.read(handle, piece.data(), bSpots ? 1 : 640, &nRead);
            nBytesRead += nRead;
        }
        const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double dCpu = processCpuSeconds() - dCpuStart;
        const std::uint64_t nStarted = projector.module(0).stats().nFramesStarted - nFramesStart;
        state.counters["fps_sent"] = nStarted / dWall;
        if (!bSpots)
            state.counters["fps_received"] = nBytesRead / double(kFrameBytes + kFrameMarker.size()) / dWall;
        state.counters["bytes_read"] = static_cast<double>(nBytesRead);
        state.counters["cpu_percent"] = 100.0 * dCpu / dWall;
        state.counters["dropped_bytes"] = static_cast<double>(projector.module(0).stats().nBytesDropped);
        d2xx.close(handle);
    }
}
BENCHMARK(BM_RealTime60fps)->Arg(0)->Arg(1)->ArgName("spots")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
