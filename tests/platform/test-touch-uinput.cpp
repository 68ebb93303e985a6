// The touch device's event stream, event by event, for one and two fingers;
// and the real uinput device where this machine lets us create one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform-touch-uinput.h"

using namespace slate;

namespace {

using Events = std::vector<std::string>;

// Frames of touch contacts go through the event stream into a pipe, and the input events that come
// out are compared as text, one list per frame. The stream remembers which contacts are down and
// which tracking id comes next, so the frames of a test build on each other. Two more tests go
// through the injector: one with a node that does not exist, and one that creates a kernel device,
// finds its event node by name and reads a touch back from there.
constexpr std::uint32_t kDown = kTouchFlagDown | kTouchFlagInContact | kTouchFlagInRange;
constexpr std::uint32_t kUpdate = kTouchFlagUpdate | kTouchFlagInContact | kTouchFlagInRange;
constexpr std::uint32_t kUp = kTouchFlagUp | kTouchFlagInRange;
// An update in range but without contact. In the two-finger test the records for contacts 2 and 3
// carry it and add no events.
constexpr std::uint32_t kHover = kTouchFlagUpdate | kTouchFlagInRange;

std::string describe(const input_event& e)
{
    static const std::pair<int, const char*> kAbs[] = {
        {ABS_X, "ABS_X"},
        {ABS_Y, "ABS_Y"},
        {ABS_MT_SLOT, "ABS_MT_SLOT"},
        {ABS_MT_TRACKING_ID, "ABS_MT_TRACKING_ID"},
        {ABS_MT_POSITION_X, "ABS_MT_POSITION_X"},
        {ABS_MT_POSITION_Y, "ABS_MT_POSITION_Y"},
    };
    if (e.type == EV_SYN && e.code == SYN_REPORT)
        return "SYN_REPORT";
    if (e.type == EV_KEY && e.code == BTN_TOUCH)
        return "BTN_TOUCH " + std::to_string(e.value);
    if (e.type == EV_ABS)
        for (const auto& [nCode, pName] : kAbs)
            if (e.code == nCode)
                return std::string(pName) + " " + std::to_string(e.value);
    // Events without a name above still give text, so an unexpected one shows up in the comparison
    // instead of vanishing.
    return "type " + std::to_string(e.type) + " code " + std::to_string(e.code) + " " +
           std::to_string(e.value);
}

Events readEvents(int nFd)
{
    Events out;
    input_event e{};
    pollfd pfd{nFd, POLLIN, 0};
    // Takes only what is there already and does not wait; a caller reading from the kernel device
    // has to repeat the call.
    while (::poll(&pfd, 1, 0) > 0 && ::read(nFd, &e, sizeof e) == static_cast<ssize_t>(sizeof e))
        out.push_back(describe(e));
    return out;
}

class TouchStream : public ::testing::Test {
protected:
    // Opened here and not in a constructor, so that a failing ASSERT keeps the test body from
    // running.
    void SetUp() override { ASSERT_EQ(::pipe2(m_fds, O_NONBLOCK), 0); }
    void TearDown() override
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    Events frame(std::initializer_list<TouchContact> contacts)
    {
        const std::vector<TouchContact> v(contacts);
        EXPECT_TRUE(stream.writeFrame(v.data(), static_cast<int>(v.size())));
        return readEvents(m_fds[0]);
    }

    int m_fds[2] = {-1, -1};
    // A placeholder without a descriptor, because the pipe opens only in SetUp. Each test assigns
    // a stream on the write end, which also starts it with fresh contact state.
    UinputTouchStream stream{-1};
};

TEST_F(TouchStream, OneFinger)
{
    stream = UinputTouchStream(m_fds[1]);
    // A new contact writes its slot, a tracking id and the position, then BTN_TOUCH and the
    // single-touch axes, and one report closes the frame.
    EXPECT_EQ(frame({{0, 100, 200, kDown}}),
              (Events{"ABS_MT_SLOT 0", "ABS_MT_TRACKING_ID 0", "ABS_MT_POSITION_X 100",
                      "ABS_MT_POSITION_Y 200", "BTN_TOUCH 1", "ABS_X 100", "ABS_Y 200",
                      "SYN_REPORT"}));
    // The contact goes on, so neither the tracking id nor BTN_TOUCH is repeated.
    EXPECT_EQ(frame({{0, 110, 205, kUpdate}}),
              (Events{"ABS_MT_SLOT 0", "ABS_MT_POSITION_X 110", "ABS_MT_POSITION_Y 205", "ABS_X 110",
                      "ABS_Y 205", "SYN_REPORT"}));
    // Tracking id -1 ends the contact in its slot. BTN_TOUCH drops because no other finger is
    // down, and no position is written.
    EXPECT_EQ(frame({{0, 110, 205, kUp}}),
              (Events{"ABS_MT_SLOT 0", "ABS_MT_TRACKING_ID -1", "BTN_TOUCH 0", "SYN_REPORT"}));
    // Lifting what is already up: an empty frame.
    EXPECT_EQ(frame({{0, 0, 0, kUp}}), Events{"SYN_REPORT"});
    // The next touch is a new contact.
    EXPECT_EQ(frame({{0, 50, 60, kDown}}).at(1), "ABS_MT_TRACKING_ID 1");
}

TEST_F(TouchStream, TwoFingersOnADesktopLeftOfTheOrigin)
{
    stream = UinputTouchStream(m_fds[1]);
    stream.setOrigin(-1920, 0);  // the left monitor sits at negative x
    // The result is not compared. This contact takes tracking id 0, so the second finger gets 1 in
    // the next frame.
    frame({{0, -1800, 100, kDown}});
    // The origin is subtracted: -1790 becomes 130 and 300 becomes 2220. There is no BTN_TOUCH, as
    // a finger was down before, and ABS_X and ABS_Y stay with the first finger.
    EXPECT_EQ(frame({{0, -1790, 100, kUpdate},
                     {1, 300, 400, kDown},
                     {2, 0, 0, kHover},
                     {3, 0, 0, kHover}}),
              (Events{"ABS_MT_SLOT 0", "ABS_MT_POSITION_X 130", "ABS_MT_POSITION_Y 100",
                      "ABS_MT_SLOT 1", "ABS_MT_TRACKING_ID 1", "ABS_MT_POSITION_X 2220",
                      "ABS_MT_POSITION_Y 400", "ABS_X 130", "ABS_Y 100", "SYN_REPORT"}));
    // The first finger lifts: the single-touch axes follow the one left.
    EXPECT_EQ(frame({{0, -1790, 100, kUp},
                     {1, 310, 400, kUpdate},
                     {2, 0, 0, kHover},
                     {3, 0, 0, kHover}}),
              (Events{"ABS_MT_SLOT 0", "ABS_MT_TRACKING_ID -1", "ABS_MT_SLOT 1",
                      "ABS_MT_POSITION_X 2230", "ABS_MT_POSITION_Y 400", "ABS_X 2230", "ABS_Y 400",
                      "SYN_REPORT"}));
    // Contact 0 lifted one frame earlier, so only slot 1 writes its end; now that no finger is
    // left, BTN_TOUCH drops too.
    EXPECT_EQ(frame({{0, 0, 0, kUp}, {1, 310, 400, kUp}, {2, 0, 0, kUp}, {3, 0, 0, kUp}}),
              (Events{"ABS_MT_SLOT 1", "ABS_MT_TRACKING_ID -1", "BTN_TOUCH 0", "SYN_REPORT"}));
    // A record for a contact that does not exist is left out.
    EXPECT_EQ(frame({{7, 10, 10, kDown}}), Events{"SYN_REPORT"});
}

TEST(TouchDevice, UnavailableWithoutTheNodeAndSaysWhy)
{
    const auto pTouch = makeUinputTouchInjector("/nonexistent/uinput");
    EXPECT_FALSE(pTouch->isAvailable());
    EXPECT_NE(pTouch->unavailableReason().find("/nonexistent/uinput"), std::string::npos);
    pTouch->setDesktop(0, 0, 1280, 800);
    const TouchContact c{0, 10, 10, kDown};
    pTouch->inject(&c, 1);  // nothing to write to, nothing happens
}

// The event node the kernel made for our device.
std::string findDeviceNode()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // With the error code a missing directory gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator("/sys/class/input", ec)) {
        const std::string strName = entry.path().filename().string();
        if (!strName.starts_with("event"))
            continue;
        std::ifstream file(entry.path() / "device" / "name");
        std::string strDevice;
        std::getline(file, strDevice);
        // An unreadable name file leaves strDevice empty, which does not match. An empty result of
        // the whole function tells the caller to try again.
        if (strDevice == kTouchDeviceName)
            return "/dev/input/" + strName;
    }
    return {};
}

TEST(TouchDevice, RealDeviceReportsTheContacts)
{
    if (::access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput is not writable here";
    const auto pTouch = makeTouchInjector();
    EXPECT_FALSE(pTouch->isAvailable());  // no device before it spans a desktop
    pTouch->setDesktop(0, 0, 1280, 800);
    ASSERT_TRUE(pTouch->isAvailable()) << pTouch->unavailableReason();
    std::string strNode;
    // Up to 50 tries with 20 ms between them, so about a second for the node to appear.
    for (int i = 0; i < 50 && strNode.empty(); ++i) {
        strNode = findDeviceNode();
        if (strNode.empty())
            ::usleep(20000);  // udev creates the node a moment after the device
    }
    ASSERT_FALSE(strNode.empty());
    // Opened before the touch is injected, because an event node delivers to a reader only what
    // happens after it was opened.
    const int nFd = ::open(strNode.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(nFd, 0) << strNode;
    unsigned long nProps = 0;
    ASSERT_GE(::ioctl(nFd, EVIOCGPROP(sizeof nProps), &nProps), 0);
    // INPUT_PROP_DIRECT marks a device whose touches map straight to screen positions, like a
    // touch screen and unlike a touchpad.
    EXPECT_TRUE(nProps & (1ul << INPUT_PROP_DIRECT));

    const TouchContact down{0, 640, 400, kDown};
    pTouch->inject(&down, 1);
    Events events;
    // A frame may arrive in several reads, so they are joined until the closing report is there,
    // for at most 50 rounds of 2 ms.
    for (int i = 0; i < 50 && (events.empty() || events.back() != "SYN_REPORT"); ++i) {
        ::usleep(2000);
        const Events more = readEvents(nFd);
        events.insert(events.end(), more.begin(), more.end());
    }
    // The kernel sends the slot only when it changes; the rest comes as written.
    std::erase(events, "ABS_MT_SLOT 0");
    EXPECT_EQ(events, (Events{"ABS_MT_TRACKING_ID 0", "ABS_MT_POSITION_X 640",
                              "ABS_MT_POSITION_Y 400", "BTN_TOUCH 1", "ABS_X 640", "ABS_Y 400",
                              "SYN_REPORT"}));
    ::close(nFd);
}

}  // namespace
