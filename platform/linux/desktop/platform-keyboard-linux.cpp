/*
 * Taps Caps Lock through the XTest extension and reads its state through XKB, both on Qt's own
 * display. Each method looks the display up anew and returns false without one, so false from
 * capsLockOn() can also mean that the state could not be read.
 */
#include "platform-keyboard.h"

// Xlib last: its macros clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform-qt-x11.h"

namespace slate {

namespace {

class XTestKeySynth final : public KeySynth {
public:
    bool tapCapsLock() override
    {
        Display* pDisplay = qtx11::display();
        if (!pDisplay)
            return false;
        int nEvent = 0, nError = 0, nMajor = 0, nMinor = 0;
        if (!XTestQueryExtension(pDisplay, &nEvent, &nError, &nMajor, &nMinor))
            return false;
        const KeyCode capsLock = XKeysymToKeycode(pDisplay, XK_Caps_Lock);
        if (capsLock == 0)
            return false;
        // A tap needs both events; without the release the server would take the key as still held
        // down.
        XTestFakeKeyEvent(pDisplay, capsLock, True, CurrentTime);
        XTestFakeKeyEvent(pDisplay, capsLock, False, CurrentTime);
        // Qt's connection shares this display; the requests must leave now.
        XSync(pDisplay, False);
        return true;
    }

    bool capsLockOn() override
    {
        Display* pDisplay = qtx11::display();
        if (!pDisplay)
            return false;
        XkbStateRec state{};
        if (XkbGetState(pDisplay, XkbUseCoreKbd, &state) != Success)
            return false;
        // locked_mods holds the toggled state, not which keys are held at the moment.
        return (state.locked_mods & LockMask) != 0;
    }
};

}  // namespace

std::unique_ptr<KeySynth> makeKeySynth()
{
    return std::make_unique<XTestKeySynth>();
}

}  // namespace slate
