#pragma once
// Recording doubles of the pointer platform: mouse records, posted messages
// and touch frames all go to one ordered log of readable lines.

#include <map>
#include <string>
#include <vector>

#include "platform-mouse.h"
#include "platform-pointer-window.h"
#include "platform-touch.h"
#include "platform-window-messages.h"

namespace slate::test {

using EventLog = std::vector<std::string>;

// "mouse 100,200 move+ldown" (the name given first)
class RecordingMouse final : public MouseInput {
public:
    explicit RecordingMouse(EventLog& log, std::string strName = "mouse")
        : m_log(log), m_strName(std::move(strName)) {}
    bool isAvailable() const override { return m_bAvailable; }
    void send(int nX, int nY, std::uint32_t nFlags) override;
    void flush() override { ++m_nFlushes; }

    bool m_bAvailable = true;
    int m_nFlushes = 0;

private:
    EventLog& m_log;
    std::string m_strName;
};

// "post 047E 100,200 50": message number, wParam split into x and y, lParam.
class RecordingMessenger final : public WindowMessenger {
public:
    explicit RecordingMessenger(EventLog& log) : m_log(log) {}
    bool isAvailable() const override { return true; }
    bool postMessage(WindowHandle hWnd, std::uint32_t nMessage, std::uint32_t nWParam,
                     std::int32_t nLParam) override;
    bool isWindowVisible(WindowHandle hWnd) override { return m_visible.count(hWnd) > 0; }
    WindowHandle findTopLevelWindow(const char*) override { return kNoWindow; }

    std::map<WindowHandle, bool> m_visible;
    std::vector<WindowHandle> m_targets;  // the window of every post
    std::vector<std::uint32_t> m_wParams;

private:
    EventLog& m_log;
};

// "touch 0:100,200:10006 1:0,0:20002": one line per injected frame.
class RecordingTouch final : public TouchInjector {
public:
    explicit RecordingTouch(EventLog& log, bool bAvailable = true)
        : m_log(log), m_bAvailable(bAvailable) {}
    bool isAvailable() const override { return m_bAvailable; }
    std::string unavailableReason() const override { return m_bAvailable ? "" : "test"; }
    void setDesktop(int nLeft, int nTop, int nWidth, int nHeight) override;
    void inject(const TouchContact* pContacts, int nCount) override;

    int m_nDesktop[4] = {};

private:
    EventLog& m_log;
    bool m_bAvailable;
};

// Windows under the pointer and their pen-service property, as the test sets
// them; counts the property reads.
class FakeWindowProbe final : public PointerWindowProbe {
public:
    WindowHandle windowUnderPointer() override { return m_hUnder; }
    bool penServiceProperty(WindowHandle hWnd, std::uint32_t* pnValue) override;

    WindowHandle m_hUnder = kNoWindow;
    std::map<WindowHandle, std::uint32_t> m_properties;
    int m_nReads = 0;
};

}  // namespace slate::test
