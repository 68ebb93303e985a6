// The automatic calibration's detection sweep (240 thresholds over one
// frame's screen and dot differences): the plain form, the one-pass form and
// the lane form at 1, 2 and 4 threads, on what the virtual projector's
// camera sees of the calibration screens.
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

void BM_SweepPlain(benchmark::State& state)
{
    sweep<sweepDotsPlain>(state);
}

// The one-pass form, on the calling thread; checked against the plain form
// before it is timed.
void BM_SweepLevels(benchmark::State& state)
{
    SweepWork work;
    SweepResult plain;
    SweepResult levels;
    sweepDotsPlain(scene().screenDiff, scene().dotDiff, work, plain);
    if (!sweepDotsByLevels(scene().screenDiff, scene().dotDiff, work.levels, levels) || !(levels == plain)) {
        state.SkipWithError("the one-pass form differs from the plain form");
        return;
    }
    sweep<sweepDotsFast>(state);
}

// The lane form (the one-pass form's fallback) with n threads.
void BM_SweepLanes(benchmark::State& state)
{
    sweep<sweepDotsInLanes>(state, int(state.range(0)));
}

}  // namespace

BENCHMARK(BM_SweepPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepLanes)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
