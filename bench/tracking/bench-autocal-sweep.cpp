// The automatic calibration's detection sweep (240 thresholds over one
// frame's screen and dot differences), the plain form beside the fast one,
// on what the virtual projector's camera sees of the calibration screens.
#include <benchmark/benchmark.h>

#include "autocal-scene.h"
#include "tracking-autocal.h"

using namespace slate;

namespace {

const test::AutoCalScene& scene()
{
    static const test::AutoCalScene s = test::renderAutoCalScene(test::widePose(), 1.2, 100.0);
    return s;
}

template <void (*Sweep)(const cv::Mat&, const cv::Mat&, SweepWork&, SweepResult&)>
void sweep(benchmark::State& state, int nThreads = 0)
{
    SweepWork work;
    work.nThreads = nThreads;
    SweepResult result;
    for (auto _ : state) {
        Sweep(scene().screenDiff, scene().dotDiff, work, result);
        benchmark::DoNotOptimize(result.candidates.data());
    }
    state.counters["candidates"] = double(result.candidates.size());
}

void BM_SweepPlain(benchmark::State& state) { sweep<sweepDotsPlain>(state); }
void BM_SweepFast(benchmark::State& state) { sweep<sweepDotsFast>(state); }
// All lanes on the calling thread, for a machine with one free core.
void BM_SweepFastOneThread(benchmark::State& state) { sweep<sweepDotsFast>(state, 1); }

}  // namespace

BENCHMARK(BM_SweepPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepFast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SweepFastOneThread)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
