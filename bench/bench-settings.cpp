// config.ini costs: a save (fresh settings object, atomic replace) and the
// load a store performs on construction.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "settings-config-store.h"

using namespace slate;

// Times the store's four save calls together on one long-lived ConfigStore, then the construction
// of a store over a directory that already holds saved settings. Both benchmarks work in a
// temporary directory of their own, so neither reads what the other wrote.
static void BM_ConfigSaveAll(benchmark::State& state)
{
    QTemporaryDir dir;
    ConfigStore store(Edition::HALVARD, dir.path());
    for (auto _ : state) {
        store.saveDeviceCount();
        store.saveConfiguration();
        store.savePenTouchMode();
        store.saveSensorParameters();
    }
}
BENCHMARK(BM_ConfigSaveAll)->Unit(benchmark::kMicrosecond);

static void BM_ConfigLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    {
        // The seeding store ends with this scope, so it is gone before the timed loop opens the
        // same directory.
        ConfigStore seed(Edition::HALVARD, dir.path());
        seed.saveConfiguration();
        seed.saveSensorParameters();
    }
    for (auto _ : state) {
        ConfigStore store(Edition::HALVARD, dir.path());
        benchmark::DoNotOptimize(store.gainAlignment());
    }
}
BENCHMARK(BM_ConfigLoad)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
