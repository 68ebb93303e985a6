// The absolute pointer device's event stream for whole gestures, written on a
// pipe; and what a node that opens but refuses the set-up leaves us with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

#include "platform-pointer-uinput.h"
#include "platform-touch-uinput.h"
#include "pointer-output.h"

using namespace slate;

namespace {

using Events = std::vector<std::string>;

// A whole pen gesture is pushed through the pointer stream into a pipe and read back as short
// strings, so it can be compared with a literal list. The fixture feeds camera frames to a
// PointerOutput whose Wayland backend is a PipePointer; its records go into the write end, and
// each call of frames() drains the read end. Press and click state carries over from one call to
// the next, so the order of calls within a test matters. The fallback tests use no pipe: they give
// /dev/null to the device factories and check availability, reason and route.
std::string describePointerEvent(const input_event& e)
{
    if (e.type == EV_SYN && e.code == SYN_REPORT)
        return "SYN";
    if (e.type == EV_ABS)
        return std::string(e.code == ABS_X ? "X " : "Y ") + std::to_string(e.value);
    if (e.type == EV_KEY)
        return std::string(e.code == BTN_LEFT ? "LEFT " : "RIGHT ") + std::to_string(e.value);
    return "?";
}

Events readPointerEvents(int nFd)
{
    Events out;
    input_event e{};
    pollfd pfd{nFd, POLLIN, 0};
    // A zero timeout is enough because the writer runs on this same thread: whatever a frame
    // produced is already in the pipe. An empty pipe or a short read ends the list.
    while (::poll(&pfd, 1, 0) > 0 && ::read(nFd, &e, sizeof e) == static_cast<ssize_t>(sizeof e))
        out.push_back(describePointerEvent(e));
    return out;
}

// The pointer device as pointer output drives it in a Wayland session, on
// a pipe instead of /dev/uinput.
class PipePointer final : public MouseInput {
public:
    explicit PipePointer(int nFd) : m_stream(nFd) {}
    bool isAvailable() const override { return true; }
    // Only the origin is passed on; it is subtracted from desktop positions, so with a left edge
    // of -1920 the desktop x 100 goes out as 2020.
    void setDesktop(int nLeft, int nTop, int, int) override { m_stream.setOrigin(nLeft, nTop); }
    void send(int nX, int nY, std::uint32_t nFlags) override { m_stream.send(nX, nY, nFlags); }
    void flush() override { m_stream.flush(); }

private:
    UinputPointerStream m_stream;
};

class PointerDeviceStream : public ::testing::Test {
protected:
    PointerDeviceStream()
    {
        // gtest's ASSERT macros cannot be used in a constructor, hence EXPECT. With O_NONBLOCK a
        // read from the empty pipe returns instead of hanging the test.
        EXPECT_EQ(::pipe2(m_fds, O_NONBLOCK), 0);
        pDevice = std::make_unique<PipePointer>(m_fds[1]);
        pOutput = std::make_unique<PointerOutput>(
            PointerBackends{nullptr, nullptr, nullptr, nullptr, pDevice.get(), SessionType::Wayland});
        // The desktop starts left of the origin: device x = desktop x + 1920.
        const QRect screens[] = {QRect(-1920, 0, 1920, 1080), QRect(0, 0, 1280, 800)};
        pOutput->setScreens(screens);
    }
    ~PointerDeviceStream() override
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    // n frames of one pen at (x, y), or lifted; what the device received.
    Events frames(int x, int y, int nFrames, bool bTouching = true)
    {
        // The events of all nFrames come back as one list. A lifted pen still writes x and y into
        // the slot, yet the release is expected at the last touched position.
        for (int i = 0; i < nFrames; ++i) {
            m_cameras[0][0].nX = x;
            m_cameras[0][0].nY = y;
            m_cameras[0][0].nAction = bTouching ? kTouchPresent : kTouchNone;
            pOutput->dispatchTouchSlots(m_cameras, 1, DispatchContext{});
        }
        return readPointerEvents(m_fds[0]);
    }

    int m_fds[2] = {-1, -1};
    std::unique_ptr<PipePointer> pDevice;
    // Declared after pDevice, whose raw pointer it is given, so it is destroyed first.
    std::unique_ptr<PointerOutput> pOutput;
    std::array<CameraTouchSlots, 2> m_cameras{};
};

TEST_F(PointerDeviceStream, PressMoveReleaseThenADoubleClick)
{
    EXPECT_EQ(frames(100, 200, 2), Events{});  // debounce
    // The position comes before the button, the button before the report.
    EXPECT_EQ(frames(100, 200, 1), (Events{"X 2020", "Y 200", "LEFT 1", "SYN", "X 2020", "Y 200",
                                           "SYN", "X 2020", "Y 200", "SYN"}));
    // Once the press is out, each further frame gives one move report; the third frame gave three
    // at once, the first of them with the button.
    EXPECT_EQ(frames(100, 200, 1), (Events{"X 2020", "Y 200", "SYN"}));
    EXPECT_EQ(frames(0, 0, 1, false), (Events{"X 2020", "Y 200", "SYN", "LEFT 0", "SYN"}));
    // A second tap near the first: press and release at the first press,
    // each in a report of its own.
    frames(0, 0, 3, false);
    EXPECT_EQ(frames(104, 200, 3), (Events{"X 2020", "Y 200", "LEFT 1", "SYN", "LEFT 0", "SYN",
                                           "X 2024", "Y 200", "SYN", "X 2024", "Y 200", "SYN"}));
}

TEST_F(PointerDeviceStream, HoldingStillLiftsTheLeftButtonAndRightClicks)
{
    // These 64 frames only build up the hold; their events are drained and dropped. The 65th frame
    // lifts the left button and clicks the right one at 700 + 1920 = 2620.
    frames(700, 400, 64);
    const Events held = frames(700, 400, 1);
    EXPECT_EQ(held, (Events{"LEFT 0", "SYN", "X 2620", "Y 400", "RIGHT 1", "SYN", "RIGHT 0", "SYN",
                            "X 2620", "Y 400", "SYN"}));
}

// A node that opens but is no uinput device: every set-up call fails.
constexpr char kRefusingNode[] = "/dev/null";

TEST(UinputFallback, ARefusedDeviceIsNotAvailableAndSaysWhichCallFailed)
{
    const auto pTouch = makeUinputTouchInjector(kRefusingNode);
    EXPECT_FALSE(pTouch->isAvailable());
    pTouch->setDesktop(0, 0, 1280, 800);
    // The touch device is not available before setDesktop even on a working node, so this second
    // check is the one that shows the refusal.
    EXPECT_FALSE(pTouch->isAvailable());
    EXPECT_NE(pTouch->unavailableReason().find("UI_SET_EVBIT"), std::string::npos)
        << pTouch->unavailableReason();
    const auto pPointer = makeUinputPointer(kRefusingNode);
    pPointer->setDesktop(0, 0, 1280, 800);
    EXPECT_FALSE(pPointer->isAvailable());
    EXPECT_NE(pPointer->unavailableReason().find("/dev/null"), std::string::npos);
}

class FlagMouse final : public MouseInput {
public:
    bool isAvailable() const override { return true; }
    void send(int, int, std::uint32_t nFlags) override { m_flags.push_back(nFlags); }
    // Only the flags are kept, in the order sent; positions are dropped.
    std::vector<std::uint32_t> m_flags;
};

TEST(UinputFallback, TouchChosenOnARefusedDeviceStaysOnTheMouseWithOneNotice)
{
    const auto pTouch = makeUinputTouchInjector(kRefusingNode);
    const auto pPointer = makeUinputPointer(kRefusingNode);
    for (const SessionType eSession : {SessionType::X11, SessionType::Wayland}) {
        SCOPED_TRACE(toString(eSession));
        FlagMouse mouse;
        PointerOutput output(
            PointerBackends{&mouse, nullptr, pTouch.get(), nullptr, pPointer.get(), eSession});
        int nNotices = 0;
        // Qt takes a plain function pointer as its message handler, so the lambda cannot capture.
        // The static pointer leads it to this round's counter.
        static int* s_pNotices = nullptr;
        s_pNotices = &nNotices;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) {
                if (text.contains(QLatin1String("touch input not available")))
                    ++*s_pNotices;
            });
        const QRect screen(0, 0, 1280, 800);
        output.setScreens({&screen, 1});
        // The same screens are set a second time so that a notice repeated per call would raise
        // the count above one.
        output.setScreens({&screen, 1});
        std::array<CameraTouchSlots, 2> cameras{};
        cameras[0][0] = TouchSlot{-1, 0, 0, 0, 300, 300, kTouchPresent};
        DispatchContext context;
        context.bTouchRoute = true;
        // Three frames, since the first two of a touch are held back as debounce and send nothing.
        for (int i = 0; i < 3; ++i)
            output.dispatchTouchSlots(cameras, 1, context);
        // The old handler goes back before nNotices leaves scope and before an ASSERT can return
        // early; otherwise a later message would write through a dangling pointer.
        qInstallMessageHandler(previous);
        EXPECT_EQ(nNotices, 1);
        EXPECT_FALSE(output.touchInjectionAvailable());
        EXPECT_EQ(output.route(), InputRoute::XTestMouse);
        ASSERT_FALSE(mouse.m_flags.empty());
        EXPECT_EQ(mouse.m_flags.front(), kMouseMove | kMouseLeftDown);
    }
}

}  // namespace
