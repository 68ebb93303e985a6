// Platform pieces on a real X server: the hot key, Caps Lock through XTest,
// client messages in both directions.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "platform-hotkey.h"
#include "platform-keyboard.h"
#include "platform-message-receiver.h"
#include "platform-window-messages.h"
#include "test-client-message.h"
#include "x11-test-env.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace slate;

namespace {

// Another client of the same server: what any program on the desktop can do.
class OtherClient {
public:
    // The other methods use the connection without checking it, so a test runs SLATE_REQUIRE_X11
    // before it creates one.
    OtherClient() : m_pDisplay(XOpenDisplay(test::x11Display().c_str())) {}
    ~OtherClient()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    Display* display() const { return m_pDisplay; }

    // Presses in list order and releases in reverse, so the modifiers are down before the last key
    // and still held when it comes up: Control, Super, c down, then c, Super, Control up.
    void pressCombination(std::initializer_list<KeySym> keys)
    {
        for (KeySym key : keys)
            XTestFakeKeyEvent(m_pDisplay, XKeysymToKeycode(m_pDisplay, key), True, CurrentTime);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            XTestFakeKeyEvent(m_pDisplay, XKeysymToKeycode(m_pDisplay, *it), False, CurrentTime);
        // The requests may still sit in Xlib's buffer; this sends them and waits until the server
        // has handled them, though not until another client has read the resulting events.
        XSync(m_pDisplay, False);
    }

    void sendMessage(Window target, const char* pAtom, int nFormat, long nNumber, long w, long l)
    {
        test::sendClientMessage(m_pDisplay, target, XInternAtom(m_pDisplay, pAtom, False), nFormat, nNumber, w, l);
        XSync(m_pDisplay, False);
    }

private:
    Display* m_pDisplay;
};

}  // namespace

TEST(HotKey, GrabbedCombinationFiresAlsoWithCapsLockAndIsFreedOnRelease)
{
    SLATE_REQUIRE_X11();
    OtherClient other;
    auto hotKey = makeReSenseHotKey();
    QSignalSpy spy(hotKey.get(), &GlobalHotKey::activated);
    ASSERT_TRUE(hotKey->grab());

    other.pressCombination({XK_Control_L, XK_Super_L, XK_c});
    ASSERT_TRUE(spy.wait(2000));
    // A passive key grab matches the modifier state exactly, and Caps Lock adds LockMask to it, so
    // a grab for Control and Super alone would miss the next press.
    other.pressCombination({XK_Caps_Lock});
    other.pressCombination({XK_Control_L, XK_Super_L, XK_c});
    ASSERT_TRUE(spy.wait(2000));
    // Unlocks again, so that the steps below and later tests do not run with the lock on.
    other.pressCombination({XK_Caps_Lock});
    // Ctrl+C alone is not it.
    other.pressCombination({XK_Control_L, XK_c});
    // A signal that must not come can only be waited out, with the event loop running.
    QTest::qWait(200);
    EXPECT_EQ(spy.count(), 2);

    hotKey->release();
    const Window root = DefaultRootWindow(other.display());
    const KeyCode c = XKeysymToKeycode(other.display(), XK_c);
    // The server gives a key and modifier combination to one client at a time, so this grab needs
    // release() to have freed it.
    XGrabKey(other.display(), c, ControlMask | Mod4Mask, root, True, GrabModeAsync, GrabModeAsync);
    // Puts the grab in place before hotKey->grab() asks, which would otherwise race with it.
    XSync(other.display(), False);
    // With the key held elsewhere, ours is refused but nothing breaks.
    EXPECT_FALSE(hotKey->grab());
    other.pressCombination({XK_Control_L, XK_Super_L, XK_c});
    QTest::qWait(200);
    EXPECT_EQ(spy.count(), 2);
}

TEST(CapsLock, EachTapTogglesTwoRestore)
{
    SLATE_REQUIRE_X11();
    auto keys = makeKeySynth();
    // The lock belongs to the server and may already be on, so both checks are relative to this
    // state.
    const bool bBefore = keys->capsLockOn();
    ASSERT_TRUE(keys->tapCapsLock());
    EXPECT_NE(keys->capsLockOn(), bBefore);
    ASSERT_TRUE(keys->tapCapsLock());
    EXPECT_EQ(keys->capsLockOn(), bBefore);
}

TEST(ClientMessages, WellFormedOnesArriveOthersAreDropped)
{
    SLATE_REQUIRE_X11();
    QWidget window;
    // Asking for winId() creates the native window, which gives the other client an id to send to.
    const Window target = window.winId();
    MessageReceiver* pReceiver = installMessageReceiver(&window);
    ASSERT_NE(pReceiver, nullptr);
    QSignalSpy spy(pReceiver, &MessageReceiver::messageReceived);

    OtherClient other;
    other.sendMessage(target, kMessageAtomName, 16, 2024, 5, 1);      // wrong format
    other.sendMessage(target, kMessageAtomName, 8, 2024, 5, 1);       // wrong format
    other.sendMessage(target, "_SOMEONE_ELSE", 32, 2024, 5, 1);       // not ours
    // Sent last on the same connection, so the bad messages were delivered before it and the count
    // of 1 below covers them. Format 32 carries 32 bits per item, hence -1 and 0xffffffffL both
    // arrive as 0xffffffffu.
    other.sendMessage(target, kMessageAtomName, 32, 3049, -1, 0xffffffffL);
    ASSERT_TRUE(spy.wait(2000));
    // Leaves time for a second signal, which the count would then reveal.
    QTest::qWait(100);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<quint32>(), 3049u);
    EXPECT_EQ(spy[0][1].value<quint32>(), 0xffffffffu);
    EXPECT_EQ(spy[0][2].value<quint32>(), 0xffffffffu);
}

TEST(ClientMessages, OurOwnPostReachesOurReceiver)
{
    SLATE_REQUIRE_X11();
    QWidget window;
    MessageReceiver* pReceiver = installMessageReceiver(&window);
    ASSERT_NE(pReceiver, nullptr);
    QSignalSpy spy(pReceiver, &MessageReceiver::messageReceived);
    auto messenger = makeWindowMessenger(test::x11Display());
    ASSERT_TRUE(messenger->postMessage(window.winId(), 2025, 0, 1));
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(spy[0][0].value<quint32>(), 2025u);
    EXPECT_EQ(spy[0][2].value<quint32>(), 1u);
}
