// From the end of a camera frame to an X client holding the motion event:
// pointer output with its XTest mouse (one flush per frame) against the
// same records with a round trip per record, on a private X server of the
// bench's own. Both put the client's events in the same order; the p50 and
// p99 of the frames' latencies are reported as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include <poll.h>

#include "platform-mouse.h"
#include "pointer-output.h"
#include "test-xvfb.h"

// Xlib's macros last: they clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace slate;

namespace {

using Clock = std::chrono::steady_clock;

// The peer: what pointer output did per record before, a round trip each.
class SyncPerRecordMouse final : public MouseInput {
public:
    explicit SyncPerRecordMouse(const std::string& strDisplay)
        : m_pDisplay(XOpenDisplay(strDisplay.c_str()))
    {
    }
    ~SyncPerRecordMouse() override
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    bool isAvailable() const override { return m_pDisplay != nullptr; }
    void send(int nX, int nY, std::uint32_t nFlags) override
    {
        if (nFlags & kMouseMove)
            XTestFakeMotionEvent(m_pDisplay, DefaultScreen(m_pDisplay), nX, nY, CurrentTime);
        if (nFlags & kMouseLeftDown)
            XTestFakeButtonEvent(m_pDisplay, 1, True, CurrentTime);
        if (nFlags & kMouseLeftUp)
            XTestFakeButtonEvent(m_pDisplay, 1, False, CurrentTime);
        XSync(m_pDisplay, False);
    }

private:
    ::Display* m_pDisplay;
};

// An X client with a window over the whole screen, taking motion events.
class MotionClient {
public:
    explicit MotionClient(const std::string& strDisplay) : m_pDisplay(XOpenDisplay(strDisplay.c_str()))
    {
        if (!m_pDisplay)
            return;
        XSetWindowAttributes attributes{};
        attributes.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
        attributes.override_redirect = True;
        m_window = XCreateWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), 0, 0, 1280, 800, 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWEventMask | CWOverrideRedirect, &attributes);
        XMapRaised(m_pDisplay, m_window);
        XSync(m_pDisplay, False);
    }
    ~MotionClient()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    bool ready() const { return m_pDisplay != nullptr; }
    // Waits for the next motion event (at most 1 s); false on timeout.
    bool waitMotion()
    {
        const auto end = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < end) {
            while (XPending(m_pDisplay)) {
                XEvent event;
                XNextEvent(m_pDisplay, &event);
                if (event.type == MotionNotify)
                    return true;
            }
            pollfd pfd{ConnectionNumber(m_pDisplay), POLLIN, 0};
            ::poll(&pfd, 1, 100);
        }
        return false;
    }
    void drain()
    {
        XSync(m_pDisplay, False);
        while (XPending(m_pDisplay)) {
            XEvent event;
            XNextEvent(m_pDisplay, &event);
        }
    }

private:
    ::Display* m_pDisplay;
    Window m_window = 0;
};

void runLatency(benchmark::State& state, bool bPeer)
{
    const test::Xvfb server;
    if (server.display().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    MotionClient client(server.display());
    const std::unique_ptr<MouseInput> pMouse =
        bPeer ? std::unique_ptr<MouseInput>(std::make_unique<SyncPerRecordMouse>(server.display()))
              : makeMouseInput(server.display());
    if (!client.ready() || !pMouse->isAvailable()) {
        state.SkipWithError("no X connection");
        return;
    }
    PointerOutput output(PointerBackends{pMouse.get()});
    const QRect screen(0, 0, 1280, 800);
    output.setScreens({&screen, 1});
    std::array<CameraTouchSlots, 2> cameras{};
    const DispatchContext context;
    TouchSlot& slot = cameras[0][0];
    slot.nAction = kTouchPresent;
    // Pen down and past its debounce and smoothing start.
    for (int i = 0; i < 20; ++i) {
        slot.nX = 100 + 5 * i;
        slot.nY = 400;
        output.dispatchTouchSlots(cameras, 1, context);
    }
    client.drain();
    std::vector<double> latencies;
    int nStep = 20;
    for (auto _ : state) {
        // A pen moving steadily: the smoothed point lands on a new pixel
        // each frame, so every frame ends in one motion event.
        slot.nX = 100 + 5 * (nStep % 200);
        slot.nY = 400;
        ++nStep;
        const auto start = Clock::now();
        output.dispatchTouchSlots(cameras, 1, context);
        if (!client.waitMotion()) {
            state.SkipWithError("no motion event");
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
}

}  // namespace

void BM_FrameToClientEvent_FlushPerFrame(benchmark::State& state)
{
    runLatency(state, false);
}
BENCHMARK(BM_FrameToClientEvent_FlushPerFrame)->Iterations(3000)->UseRealTime();

void BM_FrameToClientEvent_SyncPerRecord(benchmark::State& state)
{
    runLatency(state, true);
}
BENCHMARK(BM_FrameToClientEvent_SyncPerRecord)->Iterations(3000)->UseRealTime();
