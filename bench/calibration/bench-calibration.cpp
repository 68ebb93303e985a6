// Calibration costs: the sixteen-point fit (a typical capture and one that
// runs into the pass limit), the nine-point fit, and the per-point mapping
// the tracker pays for every pen position of every frame.
#include <benchmark/benchmark.h>

#include <array>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "calibration-damped-iteration.h"
#include "calibration-mapping.h"

using namespace slate;

namespace {

using Pairs = std::array<std::array<float, 4>, 16>;  // x, y, X, Y

// A desk-mounted camera near the built-in start, targets captured with a
// quarter-pixel of noise (or none).
Pairs typicalCapture(bool bNoise = true)
{
    RadialCalib truth;
    RadialCalib::Parameters p = RadialCalib::startingParameters(0, 0);
    // The true model is moved away from the starting parameters, so the capture does not simply
    // reproduce them.
    p[RadialCalib::H2] += 25.0;
    p[RadialCalib::CX] += 7.0;
    p[RadialCalib::K1] += 3e-7;
    truth.setParameters(p);
    // The noise is a fixed table rather than a random draw, so every run fits the same capture and
    // timings stay comparable.
    const float kNoise[16] = {0.21f,  -0.14f, -0.25f, 0.08f,  0.05f, 0.24f, -0.18f, -0.22f,
                             0.24f,  0.19f,  0.0f,   -0.25f, -0.09f, 0.17f, 0.16f, -0.07f};
    Pairs pairs{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The camera points span x 190 to 520 and y 35 to 170, row by row.
            const double x = 190.0 + 110.0 * c;
            const double y = 35.0 + 45.0 * r;
            double X = 0.0;
            double Y = 0.0;
            // The screen target comes from the exact camera point; noise is added afterwards and
            // only on the camera side, so the targets themselves stay exact.
            truth.apply(x, y, X, Y);
            const int i = 4 * r + c;
            const double nx = bNoise ? kNoise[i] : 0.0;
            // The y noise reuses the same table backwards and negated, so it differs from the x
            // noise: point 0 gets +0.21 in x and +0.07 in y.
            const double ny = bNoise ? -kNoise[15 - i] : 0.0;
            pairs[i] = {static_cast<float>(x + nx), static_cast<float>(y + ny),
                        static_cast<float>(X), static_cast<float>(Y)};
        }
    }
    return pairs;
}

// A desk capture (0.6 px noise, the camera seeing the screen small) on which
// a fit without scaled damping gained a little every pass and ran to the
// 4097-pass limit.
Pairs slowCapture()
{
    const float image[16][2] = {
        {201.704086f, 23.1673946f}, {243.828827f, 22.7426834f}, {285.554962f, 23.5058746f},
        {327.216827f, 22.803915f},  {202.145065f, 50.706974f},  {247.318619f, 51.0926476f},
        {292.229767f, 51.1416283f}, {336.470673f, 50.2444839f}, {203.128235f, 82.3788681f},
        {251.293503f, 82.104454f},  {298.545868f, 81.6478424f}, {345.662231f, 81.4770813f},
        {203.685776f, 117.160378f}, {254.391052f, 117.524124f}, {306.128448f, 117.304131f},
        {357.102966f, 118.385902f}};
    Pairs pairs{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int i = 4 * r + c;
            pairs[i] = {image[i][0], image[i][1],
                        static_cast<float>(70.0 + (c * 1139.0 + 1.0) / 3.0),
                        static_cast<float>(70.0 + (r * 719.0 + 1.0) / 3.0)};
        }
    }
    return pairs;
}

void load(RadialCalib& model, const Pairs& pairs)
{
    // Slot i receives both halves of pair i, so the camera point and its target stay matched.
    for (int i = 0; i < 16; ++i) {
        model.setImagePoint(i, pairs[i][0], pairs[i][1]);
        model.setPatternPoint(i, pairs[i][2], pairs[i][3]);
    }
}

void sixteenPointFit(benchmark::State& state, const Pairs& pairs)
{
    RadialCalib model;
    load(model, pairs);
    int nPasses = 0;
    for (auto _ : state) {
        // The points are loaded once, outside the timing, and the same model object is fitted
        // again in each iteration.
        nPasses = model.runFit(0, 0);
        benchmark::DoNotOptimize(model.parameters());
    }
    // Both counters are read after the loop, so they describe the last fit and not an average over
    // the iterations.
    state.counters["passes"] = nPasses;
    state.counters["cost_px2"] = model.cost();
}

void BM_SixteenPointFitTypical(benchmark::State& state)
{
    sixteenPointFit(state, typicalCapture());
}
BENCHMARK(BM_SixteenPointFitTypical)->Unit(benchmark::kMicrosecond);

void BM_SixteenPointFitNoiseless(benchmark::State& state)
{
    sixteenPointFit(state, typicalCapture(false));
}
BENCHMARK(BM_SixteenPointFitNoiseless)->Unit(benchmark::kMicrosecond);

void BM_SixteenPointFitSlowCapture(benchmark::State& state)
{
    sixteenPointFit(state, slowCapture());
}
BENCHMARK(BM_SixteenPointFitSlowCapture)->Unit(benchmark::kMillisecond);

// The whole pass budget: 4097 kept passes (one damped solve, one projection
// and one rebuild of the normal equations each), as a fit that gains on
// every pass would take.
void BM_SixteenPointFitPassLimit(benchmark::State& state)
{
    RadialCalib prepared;
    load(prepared, slowCapture());
    prepared.runFit(0, 0);
    for (auto _ : state) {
        RadialCalib model = prepared;
        for (int i = 0; i <= kLastPass; ++i) {
            benchmark::DoNotOptimize(model.tryStep(kDampingStart));
            model.keepStep();
        }
        benchmark::DoNotOptimize(model.parameters());
    }
    state.counters["passes"] = kLastPass + 1;
}
BENCHMARK(BM_SixteenPointFitPassLimit)->Unit(benchmark::kMillisecond);

// Nine pairs from an affine camera-to-screen map.
void BM_NinePointFit(benchmark::State& state)
{
    HomographyCalib model;
    model.setLensCoefficients();
    for (int i = 0; i < 9; ++i) {
        // Here i / 3 is the column and i % 3 the row, so points run down each column. The small
        // cross terms skew the grid: i = 5 gives x = 130 + 200 + 6 = 336 and y = 70 + 340 - 2 =
        // 408, with target (741.6, 829.2).
        const float x = 130.0f + 200.0f * (i / 3) + 3.0f * (i % 3);
        const float y = 70.0f + 170.0f * (i % 3) - 2.0f * (i / 3);
        model.setImagePoint(i, x, y);
        model.setPatternPoint(i, 3.1f * x - 300.0f, 2.4f * y - 150.0f);
    }
    for (auto _ : state) {
        model.fit();
        benchmark::DoNotOptimize(model.homography());
    }
}
BENCHMARK(BM_NinePointFit)->Unit(benchmark::kMicrosecond);

// mapCameraToScreen through the context, as the tracker calls it: model
// choice, the camera's lock, the model, placement.
void mapPerPoint(benchmark::State& state, bool bNine)
{
    QTemporaryDir dir;
    ConfigStore store(Edition::HALVARD, dir.path());
    // The lens selection and calibration action are stored before the fit and the mapping, both of
    // which work through the context built on this store.
    store.setLensSelect(bNine ? 0 : 2);
    store.setCalibAction(bNine ? 2 : 3);
    CalibrationContext ctx(store);
    ctx.setScreenRect(0, QRect(0, 0, 1920, 1080));
    const Pairs pairs = typicalCapture();
    for (int i = 0; i < 16; ++i) {
        store.setImagePoint(0, i, pairs[i][0], pairs[i][1]);
        store.setPatternPoint(0, i, pairs[i][2], pairs[i][3]);
    }
    // The fit runs once before the loop, so the timing covers the mapping alone.
    fitCalibration(ctx, 0);
    double x = 200.0;
    for (auto _ : state) {
        double X = 0.0;
        double Y = 0.0;
        mapCameraToScreen(ctx, x, 100.0, 0, X, Y);
        benchmark::DoNotOptimize(X);
        benchmark::DoNotOptimize(Y);
        // The position sweeps from 200 to 500 in steps of 0.75 and then starts over, giving 401
        // different inputs. With y at 100, the sweep stays within the area covered by the captured
        // points.
        x = x < 500.0 ? x + 0.75 : 200.0;
    }
    // One item is one mapped point, so the reported rate reads as points per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_MapCameraToScreenSixteenPoint(benchmark::State& state)
{
    mapPerPoint(state, false);
}
BENCHMARK(BM_MapCameraToScreenSixteenPoint);

void BM_MapCameraToScreenNinePoint(benchmark::State& state)
{
    mapPerPoint(state, true);
}
BENCHMARK(BM_MapCameraToScreenNinePoint);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Debug output of the calibration category is switched off before any benchmark runs, so that
    // logging does not count towards the timings.
    QLoggingCategory::setFilterRules(QStringLiteral("slate.calibration.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
