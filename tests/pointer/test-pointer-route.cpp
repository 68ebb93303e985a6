// Which route a frame's contacts take: session, mode, contacts, devices and
// the person's choice; and how a pointer output follows the route it is given.

#include <gtest/gtest.h>

#include "pointer-rig.h"
#include "pointer-route.h"

using namespace slate;
using namespace slate::test;

namespace {

TEST(SessionType, FromTheEnvironment)
{
    struct Row {
        const char* pType;
        const char* pWayland;
        SessionType eExpected;
    };
    const Row rows[] = {
        {"x11", nullptr, SessionType::X11},
        {"x11", "wayland-0", SessionType::X11},  // the session's own word first
        {"wayland", nullptr, SessionType::Wayland},
        {"tty", "wayland-0", SessionType::Wayland},
        {nullptr, "wayland-0", SessionType::Wayland},
        {nullptr, "", SessionType::X11},
        {nullptr, nullptr, SessionType::X11},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.pType ? r.pType : "-") + " " + (r.pWayland ? r.pWayland : "-"));
        EXPECT_EQ(sessionTypeFrom(r.pType, r.pWayland), r.eExpected);
    }
}

TEST(InputRoute, ChosenFromSessionModeContactsDevicesAndChoice)
{
    constexpr auto X11 = SessionType::X11;
    constexpr auto Wayland = SessionType::Wayland;
    constexpr auto XTest = InputRoute::XTestMouse;
    constexpr auto Pointer = InputRoute::PointerDevice;
    constexpr auto Touch = InputRoute::TouchDevice;
    struct Row {
        SessionType eSession;
        bool bFinger;
        int nContacts;
        bool bPointerDevice, bTouchDevice, bChosen;
        InputRoute eExpected;
    };
    const Row rows[] = {
        // X11, pen: the mouse unless touch is chosen.
        {X11, false, 1, false, true, false, XTest},
        {X11, false, 4, false, true, false, XTest},
        {X11, false, 1, false, true, true, Touch},
        {X11, false, 1, false, false, true, XTest},  // chosen, no device
        // X11, finger: two contacts or more take the touch device.
        {X11, true, 1, false, true, false, XTest},
        {X11, true, 2, false, true, false, Touch},
        {X11, true, 3, false, false, false, XTest},
        {X11, true, 0, false, true, true, Touch},
        // X11 never uses a pointer device, should one exist.
        {X11, false, 1, true, true, false, XTest},
        // Wayland: the pointer device is the mouse; XTest only without it.
        {Wayland, false, 1, true, true, false, Pointer},
        {Wayland, false, 1, false, true, false, XTest},
        {Wayland, false, 1, true, true, true, Touch},
        {Wayland, true, 2, true, true, false, Touch},
        {Wayland, true, 2, true, false, false, Pointer},
        {Wayland, true, 1, true, true, false, Pointer},
        {Wayland, false, 0, false, false, false, XTest},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << toString(r.eSession) << (r.bFinger ? " finger " : " pen ") << r.nContacts
                     << " pointer " << r.bPointerDevice << " touch " << r.bTouchDevice << " chosen "
                     << r.bChosen);
        RouteQuery q;
        q.eSession = r.eSession;
        q.bFingerMode = r.bFinger;
        q.nContacts = r.nContacts;
        q.bPointerDevice = r.bPointerDevice;
        q.bTouchDevice = r.bTouchDevice;
        q.bTouchChosen = r.bChosen;
        EXPECT_EQ(toString(chooseInputRoute(q)), std::string(toString(r.eExpected)));
    }
}

TEST(InputRoute, TheWhiteboardAndIntelKeepTheMouseButNotOverTouchesDown)
{
    RouteQuery q;
    q.bTouchDevice = true;
    q.bTouchChosen = true;
    q.bWhiteboardVisible = true;
    EXPECT_EQ(chooseInputRoute(q), InputRoute::XTestMouse);
    q.bWhiteboardVisible = false;
    q.bIntel = true;
    EXPECT_EQ(chooseInputRoute(q), InputRoute::XTestMouse);
    // Contacts already down finish on the touch device.
    q.bTouchesDown = true;
    q.bWhiteboardVisible = true;
    EXPECT_EQ(chooseInputRoute(q), InputRoute::TouchDevice);
    q.bTouchDevice = false;  // unless it has gone
    EXPECT_EQ(chooseInputRoute(q), InputRoute::XTestMouse);
}

TEST(FingerMode, ASecondFingerMovesTheGestureToTheTouchDevice)
{
    PointerRig rig(/*bTouchAvailable=*/true);
    rig.context.bFingerMode = true;
    rig.contacts({{100, 100}}, 4);
    EXPECT_EQ(rig.take().front(), "mouse 100,100 move+ldown");
    EXPECT_EQ(rig.output.route(), InputRoute::XTestMouse);
    rig.contacts({{100, 100}, {500, 300}}, 3);
    const EventLog log = rig.take();
    // The mouse button goes up before the first touch goes down.
    const auto lup = std::find(log.begin(), log.end(), "mouse 100,100 lup");
    const auto touch = std::find_if(log.begin(), log.end(),
                                    [](const std::string& s) { return s.starts_with("touch"); });
    ASSERT_NE(lup, log.end());
    ASSERT_NE(touch, log.end());
    EXPECT_LT(lup - log.begin(), touch - log.begin());
    EXPECT_EQ(rig.output.route(), InputRoute::TouchDevice);
    // One finger left: the gesture stays on the touch device until the end.
    rig.contacts({{100, 100}}, 2);
    EXPECT_EQ(rig.output.route(), InputRoute::TouchDevice);
    EXPECT_TRUE(rig.take().back().starts_with("touch"));
    rig.contacts({}, 1);
    rig.contacts({{100, 100}}, 4);
    EXPECT_EQ(rig.output.route(), InputRoute::XTestMouse);
}

TEST(WaylandSession, MouseRecordsGoToThePointerDeviceOnceItExists)
{
    EventLog log;
    RecordingMouse xtest(log);
    RecordingMouse device(log, "device");
    RecordingMessenger messenger(log);
    device.m_bAvailable = false;
    PointerOutput output(
        PointerBackends{&xtest, &messenger, nullptr, nullptr, &device, SessionType::Wayland});
    std::array<CameraTouchSlots, 2> cameras{};
    cameras[0][0] = TouchSlot{-1, 0, 0, 0, 100, 100, kTouchPresent};
    const DispatchContext context;
    for (int i = 0; i < 3; ++i)
        output.dispatchTouchSlots(cameras, 1, context);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "mouse 100,100 move+ldown");  // no device: XTest
    output.releaseAll();
    log.clear();
    device.m_bAvailable = true;
    cameras[0][0] = TouchSlot{-1, 0, 0, 0, 200, 100, kTouchPresent};
    for (int i = 0; i < 3; ++i)
        output.dispatchTouchSlots(cameras, 1, context);
    EXPECT_EQ(output.route(), InputRoute::PointerDevice);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "device 200,100 move+ldown");
    EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                             [](const std::string& s) { return s.starts_with("mouse"); }));
    EXPECT_EQ(device.m_nFlushes, 3);  // one per frame
}

}  // namespace
