// The X11 pointer backends against a real X server: XTest moves the root
// pointer and clicks into a client window, point messages reach a window
// found by its class, the pen-service property is read off a real window.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

// Qt's headers first: Xlib's macros (Status, Bool, None) break them.
#include "platform-mouse.h"
#include "platform-pointer-window.h"
#include "platform-touch.h"
#include "platform-window-messages.h"
#include "pointer-output.h"
#include "pointer-platform.h"
#include "pointer-window-check.h"
#include "test-xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

using namespace slate;
using slate::test::Xvfb;

namespace {

// X11 mouse, messenger and probe backends act on an Xvfb server while a separate client connection
// watches what they cause. The fixture starts the server and connects the client; a test creates
// windows through it, makes a backend on the same display, sends, and compares the events the
// client received as text, or asks the server for the pointer. Because requests on different
// connections have no common order, the tests poll for the pointer, collect events until a quiet
// spell, and call XSync after changing a window before a backend looks at it.
constexpr int kEventWaitMs = 2000;

// A client of the test's own, with windows it creates and events it reads.
class Client {
public:
    // XOpenDisplay gives null when it cannot connect. That is kept as it is, because the fixture
    // builds its client before SetUp can skip or fail the test.
    explicit Client(const std::string& strDisplay) : m_pDisplay(XOpenDisplay(strDisplay.c_str())) {}
    ~Client()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    ::Display* d() const { return m_pDisplay; }
    Window root() const { return DefaultRootWindow(m_pDisplay); }

    // Creates a window at x, y relative to its parent, where parent 0 stands for the root. It
    // returns only after the server has handled all requests, so a backend on another connection
    // can find the window at once.
    Window window(int x, int y, int w, int h, const char* pClass = nullptr, Window parent = 0,
                  bool bMap = true)
    {
        const Window win = XCreateSimpleWindow(m_pDisplay, parent ? parent : root(), x, y, w, h, 0,
                                               0, 0);
        // Events are selected before the window is mapped; StructureNotifyMask brings the
        // MapNotify that waitFor needs, and without it the call would run out its full two
        // seconds.
        XSelectInput(m_pDisplay, win,
                     PointerMotionMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        if (pClass) {
            std::string strInstance = std::string(pClass) + ".app";
            // XClassHint has non-const pointers, hence the cast and data(). XSetClassHint writes
            // both strings into a window property, so the local instance name may go afterwards.
            XClassHint hint{strInstance.data(), const_cast<char*>(pClass)};
            XSetClassHint(m_pDisplay, win, &hint);
        }
        if (bMap) {
            XMapWindow(m_pDisplay, win);
            waitFor(win, MapNotify);
        }
        XSync(m_pDisplay, False);
        return win;
    }

    // The next event of that type on win, within kEventWaitMs.
    bool waitFor(Window win, int nType, XEvent* pOut = nullptr)
    {
        XEvent event;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        // Events of another type or window are taken off the queue and lost, so input that a test
        // wants to see must not arrive while this waits.
        while (std::chrono::steady_clock::now() < end) {
            if (!nextEvent(&event))
                continue;
            if (event.xany.window == win && event.type == nType) {
                if (pOut)
                    *pOut = event;
                return true;
            }
        }
        return false;
    }

    // Every input event that arrives within a short quiet spell, as text.
    std::vector<std::string> inputEvents()
    {
        std::vector<std::string> out;
        // Flushes and waits for the server; False keeps the events already queued instead of
        // discarding them.
        XSync(m_pDisplay, False);
        XEvent e;
        // The 200 ms start anew with each event, so the list ends at the first pause of that
        // length.
        while (nextEvent(&e, 200)) {
            switch (e.type) {
            case MotionNotify:
                // Coordinates are relative to the window: root position 250,200 over a window at
                // 100,100 reads "motion 150,100".
                out.push_back("motion " + std::to_string(e.xmotion.x) + "," +
                              std::to_string(e.xmotion.y));
                break;
            case ButtonPress:
            case ButtonRelease:
                out.push_back(std::string(e.type == ButtonPress ? "press " : "release ") +
                              std::to_string(e.xbutton.button) + " " + std::to_string(e.xbutton.x) +
                              "," + std::to_string(e.xbutton.y));
                break;
            case ClientMessage: {
                char buffer[80];
                char* pName = XGetAtomName(m_pDisplay, e.xclient.message_type);
                // Xlib hands over 32-bit message data as longs and extends the sign, so 0x9C40FFFF
                // would print as FFFFFFFF9C40FFFF on a 64-bit machine without the mask. The third
                // value is printed as signed decimal.
                std::snprintf(buffer, sizeof buffer, "message %s %d %lX %lX %ld", pName ? pName : "?",
                              e.xclient.format, e.xclient.data.l[0], e.xclient.data.l[1] & 0xFFFFFFFFul,
                              e.xclient.data.l[2]);
                // The name is allocated by Xlib and belongs to the caller.
                if (pName)
                    XFree(pName);
                out.push_back(buffer);
                break;
            }
            // MapNotify, UnmapNotify and the like arrive through the same mask and are left out of
            // the text.
            default:
                break;
            }
        }
        return out;
    }

private:
    bool nextEvent(XEvent* pEvent, int nTimeoutMs = 50)
    {
        // Xlib may already have read events off the socket into its own queue, where poll would
        // not see them, so the queue is asked first. XPending also flushes pending requests.
        if (!XPending(m_pDisplay)) {
            pollfd pfd{ConnectionNumber(m_pDisplay), POLLIN, 0};
            // A readable socket may carry something other than an event. Without the second
            // XPending, XNextEvent could then block past the timeout.
            if (::poll(&pfd, 1, nTimeoutMs) <= 0 || !XPending(m_pDisplay))
                return false;
        }
        XNextEvent(m_pDisplay, pEvent);
        return true;
    }

    ::Display* m_pDisplay;
};

class X11Pointer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty display name means that no server runs. This comes before the connection check,
        // so a machine without Xvfb skips the tests instead of failing them.
        if (server.display().empty())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_NE(client.d(), nullptr);
    }

    QPoint rootPointer()
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // This is a round trip, so x and y are the server's current root position; the
        // window-relative pair is not used.
        XQueryPointer(client.d(), client.root(), &root, &child, &x, &y, &wx, &wy, &mask);
        return QPoint(x, y);
    }

    // Records leave on flush only, and on a connection of their own: the
    // pointer is read until it arrives (or a second has gone).
    QPoint sendAndSettle(MouseInput& mouse, int x, int y, std::uint32_t nFlags)
    {
        mouse.send(x, y, nFlags);
        mouse.flush();
        // Without kMouseMove the x and y of a record do not count, and the pointer should stay at
        // the last move: after 640,401 a kMouseLeftUp with 5,5 still expects 640,401.
        const QPoint expected = (nFlags & kMouseMove) ? QPoint(x, y) : m_lastMove;
        m_lastMove = expected;
        QPoint at = rootPointer();
        for (int i = 0; i < 200 && at != expected; ++i) {
            ::usleep(5000);
            at = rootPointer();
        }
        // After a timeout this is the last position read, so the caller's comparison shows where
        // the pointer really was.
        return at;
    }

    // Declared before the client: the display must exist when the client connects, and the
    // connection closes before the server object goes.
    Xvfb server;
    Client client{server.display()};
    QPoint m_lastMove;
};

TEST_F(X11Pointer, XTestPutsTheRootPointerOnThePixelAsked)
{
    const auto pMouse = makeMouseInput(server.display());
    ASSERT_TRUE(pMouse->isAvailable());
    // The first and last pixel of the 1280 by 800 screen catch an offset or scaling error at the
    // edges.
    for (const QPoint p : {QPoint(0, 0), QPoint(1279, 799), QPoint(640, 401)})
        EXPECT_EQ(sendAndSettle(*pMouse, p.x(), p.y(), kMouseMove), p);
    // A pure button record leaves the pointer where it is.
    EXPECT_EQ(sendAndSettle(*pMouse, 5, 5, kMouseLeftUp), QPoint(640, 401));
}

TEST_F(X11Pointer, ClientWindowReceivesMotionPressAndRelease)
{
    const Window win = client.window(100, 100, 400, 300);
    const auto pMouse = makeMouseInput(server.display());
    pMouse->send(250, 200, kMouseMove);
    pMouse->send(260, 210, kMouseMove | kMouseLeftDown);
    // There is no move flag, so 0,0 is ignored and the release is expected where the press was, at
    // 160,110 in the window.
    pMouse->send(0, 0, kMouseLeftUp);
    // One record may carry a move, a press and a release; they must arrive in that order. X button
    // 1 is the left one, 3 the right one.
    pMouse->send(270, 220, kMouseMove | kMouseRightDown | kMouseRightUp);
    pMouse->send(280, 230, kMouseMove | kMouseLeftDown | kMouseLeftUp);
    EXPECT_EQ(client.inputEvents(), std::vector<std::string>{});  // nothing before the flush
    pMouse->flush();
    EXPECT_EQ(client.inputEvents(), (std::vector<std::string>{
                                        "motion 150,100",
                                        "motion 160,110",
                                        "press 1 160,110",
                                        "release 1 160,110",
                                        "motion 170,120",
                                        "press 3 170,120",
                                        "release 3 170,120",
                                        "motion 180,130",
                                        "press 1 180,130",
                                        "release 1 180,130",
                                    }));
    XDestroyWindow(client.d(), win);
}

TEST_F(X11Pointer, WhiteboardWindowIsFoundByClassAndItsVisibilityRead)
{
    const auto pMessenger = makeWindowMessenger(server.display());
    ASSERT_TRUE(pMessenger->isAvailable());
    EXPECT_EQ(pMessenger->findTopLevelWindow("TfrmCanvas"), kNoWindow);

    // A decoy, so that the search has to compare the class and not just take a window.
    client.window(0, 0, 50, 50, "Other");
    const Window canvas = client.window(10, 10, 300, 200, "TfrmCanvas");
    EXPECT_EQ(pMessenger->findTopLevelWindow("TfrmCanvas"), canvas);
    EXPECT_EQ(pMessenger->findTopLevelWindow("TfrmCanvas.app"), canvas);  // the instance name

    // A window manager's client list is asked first.
    const Window frame = client.window(400, 10, 300, 200);
    // This window sits inside a frame, as under a reparenting window manager, while canvas has the
    // same class directly below the root. Finding this one shows that the client list wins.
    const Window listed = client.window(0, 0, 300, 200, "TfrmCanvas", frame);
    const Atom clientList = XInternAtom(client.d(), "_NET_CLIENT_LIST", False);
    // Format 32 property data is passed as an array of C longs; Window is an unsigned long, so its
    // address fits.
    XChangeProperty(client.d(), client.root(), clientList, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&listed), 1);
    XSync(client.d(), False);
    EXPECT_EQ(pMessenger->findTopLevelWindow("TfrmCanvas"), listed);

    EXPECT_TRUE(pMessenger->isWindowVisible(canvas));
    XUnmapWindow(client.d(), canvas);
    XSync(client.d(), False);
    EXPECT_FALSE(pMessenger->isWindowVisible(canvas));
    // Mapped, but its parent is not: not viewable.
    const Window hidden = client.window(0, 0, 100, 100, nullptr, 0, false);
    // The child gets its MapNotify although the parent is unmapped, so window() does not time out
    // here.
    const Window child = client.window(0, 0, 10, 10, nullptr, hidden);
    EXPECT_FALSE(pMessenger->isWindowVisible(child));
    // A window that has gone is an error the backend survives.
    XDestroyWindow(client.d(), canvas);
    // The destruction must have reached the server before the messenger asks on its own
    // connection, or it might still see the window.
    XSync(client.d(), False);
    EXPECT_FALSE(pMessenger->isWindowVisible(canvas));
    EXPECT_FALSE(pMessenger->isWindowVisible(kNoWindow));
}

TEST_F(X11Pointer, PointerOutputClicksAndPostsIntoTheWhiteboardWindow)
{
    const Window canvas = client.window(100, 100, 800, 600, "TfrmCanvas");
    // Declared before the output, which works with the backends this object hands out, so it is
    // destroyed after it.
    const PointerPlatform platform(server.display());
    PointerOutput output(platform.backends());
    const QRect screen(0, 0, 1280, 800);
    output.setScreens({&screen, 1});

    std::array<CameraTouchSlots, 2> cameras{};
    DispatchContext context;
    context.hTargetWnd = platform.messenger().findTopLevelWindow("TfrmCanvas");
    ASSERT_EQ(context.hTargetWnd, canvas);
    // A tap of three frames at one place, then the pen lifts.
    for (int i = 0; i < 3; ++i) {
        cameras[0][0].nX = 300;
        cameras[0][0].nY = 200;
        cameras[0][0].nAction = kTouchPresent;
        output.dispatchTouchSlots(cameras, 1, context);
    }
    cameras[0][0].nAction = kTouchNone;
    output.dispatchTouchSlots(cameras, 1, context);

    // Input and messages travel on two connections: each keeps its order.
    std::vector<std::string> input, messages;
    for (const std::string& s : client.inputEvents())
        (s.starts_with("message") ? messages : input).push_back(s);
    // Every move record is a motion event, also where the pointer stays.
    EXPECT_EQ(input, (std::vector<std::string>{"motion 200,100", "press 1 200,100",
                                               "motion 200,100", "motion 200,100",
                                               "motion 200,100", "release 1 200,100"}));
    // The second value packs desktop pixels, x above y: 0x12C is 300 and 0xC8 is 200, while the X
    // events above are relative to the window. The last values follow the input: 50 for the press,
    // 10 for each of the three moves, 60 for the release.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "message _SLATEWORK_MESSAGE 32 47E 12C00C8 50",
                            "message _SLATEWORK_MESSAGE 32 47E 12C00C8 10",
                            "message _SLATEWORK_MESSAGE 32 47E 12C00C8 10",
                            "message _SLATEWORK_MESSAGE 32 47E 12C00C8 10",
                            "message _SLATEWORK_MESSAGE 32 47E 12C00C8 60",
                        }));
}

TEST_F(X11Pointer, MessagesCarryAllThirtyTwoBitsAndSurviveAClosedWindow)
{
    const Window canvas = client.window(0, 0, 100, 100, "TfrmCanvas");
    const auto pMessenger = makeWindowMessenger(server.display());
    // x = 40000 sets the top bit of wParam.
    EXPECT_TRUE(pMessenger->postMessage(canvas, 0x0475, (40000u << 16) | 0xFFFFu, 70));
    // 40000 is 0x9C40, so x fills the upper half of the value and 0xFFFF the lower one.
    EXPECT_EQ(client.inputEvents(),
              std::vector<std::string>{"message _SLATEWORK_MESSAGE 32 475 9C40FFFF 70"});
    XDestroyWindow(client.d(), canvas);
    XSync(client.d(), False);
    // The result is not checked here. Xlib's default handler ends the process on an error such as
    // BadWindow, so the test is that the messenger lives on and still answers a search.
    pMessenger->postMessage(canvas, 0x0475, 0, 10);
    EXPECT_TRUE(pMessenger->isAvailable());
    EXPECT_EQ(pMessenger->findTopLevelWindow("TfrmCanvas"), kNoWindow);
}

TEST_F(X11Pointer, PenServicePropertyIsReadOffTheWindowUnderThePointer)
{
    const Window optedOut = client.window(100, 100, 200, 200);
    // At 50,50 in its parent it covers root pixels 150 to 199, so the pointer at 160,160 is over
    // it.
    const Window inner = client.window(50, 50, 50, 50, nullptr, optedOut);
    const Window plain = client.window(600, 100, 200, 200);
    const Atom property = XInternAtom(client.d(), kPenServicePropertyName, False);
    // It has to be a long: Xlib reads format 32 data in units of long, which are 8 bytes on 64-bit
    // Linux.
    const long nValue = kTabletDisablePressAndHold;
    XChangeProperty(client.d(), optedOut, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&nValue), 1);
    XSync(client.d(), False);

    const auto pMouse = makeMouseInput(server.display());
    const auto pProbe = makePointerWindowProbe(server.display());
    // It is given a raw pointer to the probe, so it is declared after it and goes first.
    MousePointWindowCheck check(pProbe.get());

    // Waiting for the pointer matters here, as the probe uses a connection of its own and could
    // otherwise still see the old position.
    sendAndSettle(*pMouse, 160, 160, kMouseMove);  // over the inner child
    EXPECT_EQ(pProbe->windowUnderPointer(), inner);
    std::uint32_t nRead = 0;
    EXPECT_TRUE(pProbe->penServiceProperty(inner, &nRead));  // from its top-level client
    EXPECT_EQ(nRead, kTabletDisablePressAndHold);
    check.check();
    EXPECT_TRUE(check.result());

    sendAndSettle(*pMouse, 700, 200, kMouseMove);
    EXPECT_EQ(pProbe->windowUnderPointer(), plain);
    EXPECT_FALSE(pProbe->penServiceProperty(plain, &nRead));
    // The check is run again after the move, so its result must change from true to false rather
    // than stay at the first answer.
    check.check();
    EXPECT_FALSE(check.result());

    sendAndSettle(*pMouse, 1200, 700, kMouseMove);
    // Over no client window the answer is the root itself, not kNoWindow.
    EXPECT_EQ(pProbe->windowUnderPointer(), client.root());
}

}  // namespace
