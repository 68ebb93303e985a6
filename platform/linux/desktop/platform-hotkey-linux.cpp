/*
 * Claims Ctrl+Super+C on the X root window and turns its presses into activated(). grab() resolves
 * the key code, grabs the key once per lock state and then installs the object as a native event
 * filter; release() takes both back and also runs from the destructor. The key code and the
 * ignored lock bits found by grab() are kept, because the filter and release() must work with the
 * same values.
 */
#include <array>
#include <cstdlib>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>

#include "platform-hotkey.h"

// Xlib's macros (Bool, Status, None) clash with Qt's headers: X11 last.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform-qt-x11.h"

namespace slate {

namespace {

// The modifier bit that carries Num_Lock on this server (Mod2 on most).
std::uint16_t numLockMask(Display* pDisplay)
{
    std::uint16_t nMask = 0;
    const KeyCode numLock = XKeysymToKeycode(pDisplay, XK_Num_Lock);
    XModifierKeymap* pMap = XGetModifierMapping(pDisplay);
    if (!pMap)
        return nMask;
    // The map has eight rows of max_keypermod key codes, one row per modifier, so Num Lock in row
    // 4 gives 1 << 4 = 0x10. Unused slots hold 0, so a key code of 0 would match them and is kept
    // out.
    for (int nModifier = 0; nModifier < 8 && numLock != 0; ++nModifier) {
        for (int k = 0; k < pMap->max_keypermod; ++k) {
            if (pMap->modifiermap[nModifier * pMap->max_keypermod + k] == numLock)
                nMask = std::uint16_t(1u << nModifier);
        }
    }
    XFreeModifiermap(pMap);
    return nMask;
}

class X11HotKey final : public GlobalHotKey, public QAbstractNativeEventFilter {
public:
    X11HotKey(KeySym keySym, std::uint16_t nModifiers, QObject* pParent)
        : GlobalHotKey(pParent), m_keySym(keySym), m_nModifiers(nModifiers)
    {
    }
    ~X11HotKey() override { release(); }

    bool grab() override
    {
        // Makes a repeated call start clean: the old grab has to go while m_keyCode still names
        // the old key.
        release();
        Display* pDisplay = qtx11::display();
        xcb_connection_t* pConnection = qtx11::connection();
        if (!pDisplay || !pConnection) {
            qWarning() << "hot key: no X11 display, Ctrl+Super+C is not available";
            return false;
        }
        m_keyCode = XKeysymToKeycode(pDisplay, m_keySym);
        if (m_keyCode == 0) {
            qWarning() << "hot key: the keyboard has no key for it";
            return false;
        }
        // Without a Num Lock modifier this is 0 and the variants below repeat, which is harmless:
        // a client may grab the same combination again.
        const std::uint16_t nNumLock = numLockMask(pDisplay);
        m_nIgnored = std::uint16_t(XCB_MOD_MASK_LOCK | nNumLock);
        // A grab matches the exact modifier state, so Caps Lock and Num Lock
        // each need their own.
        const std::array<std::uint16_t, 4> variants{0, XCB_MOD_MASK_LOCK, nNumLock,
                                                    std::uint16_t(XCB_MOD_MASK_LOCK | nNumLock)};
        bool bTaken = false;
        for (std::uint16_t nVariant : variants) {
            const auto cookie = xcb_grab_key_checked(pConnection, 1, qtx11::rootWindow(),
                                                     m_nModifiers | nVariant, m_keyCode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waits for the server's answer to this one grab. The error is allocated by xcb and
            // has to be freed here.
            if (xcb_generic_error_t* pError = xcb_request_check(pConnection, cookie)) {
                bTaken = true;
                std::free(pError);
            }
        }
        // Set before bTaken is looked at, since release() returns at once without it and the
        // variants that did succeed would stay grabbed.
        m_bGrabbed = true;
        if (bTaken) {
            qWarning() << "hot key: Ctrl+Super+C is held by another program; re-sensing by key is off";
            release();
            return false;
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    void release() override
    {
        if (!m_bGrabbed)
            return;
        m_bGrabbed = false;
        // The application object may already be gone when the destructor gets here.
        if (auto* pApp = QCoreApplication::instance())
            pApp->removeNativeEventFilter(this);
        xcb_connection_t* pConnection = qtx11::connection();
        if (!pConnection)
            return;
        // Takes the Num Lock bit out of the stored mask, 0x12 & ~0x02 = 0x10, so the combinations
        // match those of grab() even if the keyboard mapping has changed since.
        const std::uint16_t nNumLock = std::uint16_t(m_nIgnored & ~XCB_MOD_MASK_LOCK);
        for (std::uint16_t nVariant : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), nNumLock, m_nIgnored})
            xcb_ungrab_key(pConnection, m_keyCode, qtx11::rootWindow(), m_nModifiers | nVariant);
        // The ungrab requests are only buffered until something flushes the connection.
        xcb_flush(pConnection);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* pEvent = static_cast<xcb_generic_event_t*>(pMessage);
        if ((pEvent->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* pKey = reinterpret_cast<xcb_key_press_event_t*>(pEvent);
        // 0xff keeps the eight modifier bits and drops the pointer buttons. With Num Lock on Mod2
        // the state is 0x54, and without the ignored 0x12 it is 0x44, Ctrl plus Mod4.
        if (pKey->detail != m_keyCode || (pKey->state & ~m_nIgnored & 0xff) != m_nModifiers)
            return false;
        emit activated();
        // The press is used up, so Qt does not process it further.
        return true;
    }

private:
    KeySym m_keySym;
    std::uint16_t m_nModifiers;
    xcb_keycode_t m_keyCode = 0;
    std::uint16_t m_nIgnored = XCB_MOD_MASK_LOCK;
    bool m_bGrabbed = false;
};

}  // namespace

std::unique_ptr<GlobalHotKey> makeReSenseHotKey(QObject* pParent)
{
    return std::make_unique<X11HotKey>(XK_c, std::uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4), pParent);
}

}  // namespace slate
