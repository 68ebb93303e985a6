// One dispatch of the touch slots, from the tracker's slots to the backend
// calls, with backends that only count: our own processing per camera frame.

#include <benchmark/benchmark.h>

#include <array>

#include "platform-mouse.h"
#include "platform-window-messages.h"
#include "pointer-output.h"

using namespace slate;

namespace {

class CountingMouse final : public MouseInput {
public:
    bool isAvailable() const override { return true; }
    void send(int nX, int nY, std::uint32_t nFlags) override { m_nSum += nX + nY + nFlags; }
    std::uint64_t m_nSum = 0;
};

class CountingMessenger final : public WindowMessenger {
public:
    bool isAvailable() const override { return true; }
    bool postMessage(WindowHandle, std::uint32_t nMessage, std::uint32_t nWParam,
                     std::int32_t) override
    {
        // Reporting success lets the caller treat the message as posted.
        m_nSum += nMessage + nWParam;
        return true;
    }
    bool isWindowVisible(WindowHandle) override { return false; }
    WindowHandle findTopLevelWindow(const char*) override { return kNoWindow; }
    std::uint64_t m_nSum = 0;
};

// state.range(0) pens moving over two cameras.
void BM_DispatchTouchSlots(benchmark::State& state)
{
    const int nPens = static_cast<int>(state.range(0));
    CountingMouse mouse;
    CountingMessenger messenger;
    PointerOutput output(PointerBackends{&mouse, &messenger, nullptr, nullptr});
    output.setTargetWindow(0x400001);
    std::array<CameraTouchSlots, 2> cameras{};
    DispatchContext context;
    int nFrame = 0;
    for (auto _ : state) {
        for (int p = 0; p < nPens; ++p) {
            // Pens alternate between the cameras: pen 3 goes to camera 1, slot 1.
            TouchSlot& slot = cameras[p % 2][p / 2];
            // Each pen moves 3 units per frame and jumps back after 50 frames. That sweep is 147
            // wide and pens start 300 apart, so their paths never overlap.
            slot.nX = 200 + 300 * p + (nFrame % 50) * 3;
            slot.nY = 300 + (nFrame % 7);
            slot.nAction = kTouchPresent;
        }
        output.dispatchTouchSlots(cameras, 2, context);
        ++nFrame;
    }
    benchmark::DoNotOptimize(mouse.m_nSum + messenger.m_nSum);
    state.SetItemsProcessed(state.iterations());
}
// The run with 0 pens shows the fixed cost of a dispatch with no pen present.
BENCHMARK(BM_DispatchTouchSlots)->Arg(0)->Arg(1)->Arg(2)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
