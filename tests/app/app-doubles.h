#pragma once
// Doubles of the main window's outside: the controller, the platform pieces,
// each recording what was asked of it.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "app-control.h"
#include "platform-hotkey.h"
#include "platform-keyboard.h"
#include "platform-library.h"
#include "platform-programs.h"
#include "platform-sleeper.h"
#include "platform-window-messages.h"
#include "settings-language.h"
#include "test-sleeper.h"

namespace slate::test {

// Shared call log: "controlEvent(1,-1)", "RunHook", "stopWorker", ...
using CallLog = std::vector<std::string>;

// Compares whole entries, arguments included: "controlEvent(1,-1)" is counted, while
// "controlEvent" alone would not match it.
inline long countOf(const CallLog& log, const std::string& strCall)
{
    return std::count(log.begin(), log.end(), strCall);
}

// The controller's side. With an inner control every call is also passed on.
class RecordingControl : public MainWindowControl {
public:
    explicit RecordingControl(CallLog& log, std::unique_ptr<MainWindowControl> pInner = nullptr);
    ~RecordingControl() override;

    bool bConnected = false;
    bool bNeedCalibration = false;
    WorkerState nState = WorkerState::Idle;
    int nModules = 0;
    bool bModulesLost = false;
    bool bAutomaticStored = false;
    CalibrationContext* pCalibration = nullptr;
    // Run by controlEvent (e.g. to connect on event 1).
    std::function<void(int nEventNo)> onEvent;
    // The last window other than kNoWindow given to setWhiteboardWindow().
    WindowHandle target = kNoWindow;

    bool controlEvent(ControlEvent eEvent, int nParam) override;
    void requestReSense(int nDevNum) override;
    void setPenMode() override;
    void setFingerMode() override;
    void closeDevices() override;
    void keyAction(unsigned nKeyActionNo) override;
    void setWhiteboardWindow(WindowHandle target, bool bIntel) override;
    bool connected() const override;
    WorkerState state() const override;
    int countModules() override;
    bool modulesLost() override;
    void hideCalibrationWindow() override;
    bool automaticCalibrationStored() const override { return bAutomaticStored; }
    CalibrationContext* calibrationContext() override { return pCalibration; }
    void setAlignmentViewMode(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange) override;
    void writeSensorRegister(int nDevNum, const QString& strAddr, const QString& strValue) override;
    void startLightPenCheck() override;
    void deleteMessageBox() override;
    void startAlignment(int nDevNum, bool bRaw) override;
    void stopWorker() override;
    void stopAlignmentIfCalibrated() override;
    void requestAutoCalibration() override;
    void requestManualCalibration() override;
    void writeModuleFlags() override;
    bool needCalibration() const override;
    void setNeedCalibration(bool b) override;

private:
    void note(const std::string& strCall) const { m_log.push_back(strCall); }
    CallLog& m_log;
    std::unique_ptr<MainWindowControl> m_pInner;
};


class RecordingStarter : public ProgramStarter {
public:
    bool startDetached(const QString& strProgram, const QStringList& arguments) override
    {
        // Program and arguments are joined with single spaces, so "prog" with {"a", "b"} is stored
        // as "prog a b". The attempt is recorded before the answer is known, so failed starts are
        // in the list too.
        started.push_back(strProgram + (arguments.isEmpty() ? QString() : ' ' + arguments.join(' ')));
        // Succeeds only for a program listed in available with exactly the same spelling. The list
        // starts empty, so at first every start fails.
        return available.contains(strProgram);
    }
    QStringList available;
    QStringList started;
};

class RecordingMessenger : public WindowMessenger {
public:
    struct Post {
        WindowHandle hWnd;
        std::uint32_t nMessage;
        std::uint32_t nWParam;
        std::int32_t nLParam;
    };
    bool isAvailable() const override { return true; }
    bool postMessage(WindowHandle hWnd, std::uint32_t nMessage, std::uint32_t nWParam, std::int32_t nLParam) override
    {
        // Nothing is sent to a window. Each post is stored and reported as delivered.
        posts.push_back({hWnd, nMessage, nWParam, nLParam});
        return true;
    }
    bool isWindowVisible(WindowHandle) override { return true; }
    WindowHandle findTopLevelWindow(const char*) override
    {
        ++nFinds;
        // Simulates a window that takes time to appear. With nCanvasFromFind 3 the first two finds
        // return kNoWindow and the third and later ones return canvas. While canvas is unset,
        // every find fails. The name asked for is ignored.
        return nFinds >= nCanvasFromFind ? canvas : kNoWindow;
    }
    std::vector<Post> posts;
    WindowHandle canvas = kNoWindow;
    int nCanvasFromFind = 1;  // the find that first sees the canvas
    int nFinds = 0;
};

// Caps Lock as a flag; bLoseNextTap drops one toggle on the way.
class KeySynthDouble : public KeySynth {
public:
    bool tapCapsLock() override
    {
        ++nTaps;
        // The lost tap still counts and still reports success, so only capsLockOn() reveals it.
        // The flag clears itself: from off, two taps with the first one lost end with Caps Lock
        // on.
        if (bLoseNextTap)
            bLoseNextTap = false;
        else
            bCaps = !bCaps;
        return true;
    }
    bool capsLockOn() override { return bCaps; }
    bool bCaps = false;
    bool bLoseNextTap = false;
    int nTaps = 0;
};

class HotKeyDouble : public GlobalHotKey {
public:
    explicit HotKeyDouble(CallLog& log) : m_log(log) {}
    bool grab() override
    {
        m_log.push_back("grabHotKey");
        return true;
    }
    void release() override { m_log.push_back("releaseHotKey"); }
    // Acts as the user pressing the key. It emits whether or not grab() was called.
    void press() { emit activated(); }

private:
    CallLog& m_log;
};

// The keyboard-hook library as a table of our own functions.
class HookLibraryDouble : public LibraryLoader {
public:
    // bPresent false makes load() return null; bWithExports false makes load() succeed and
    // resolve() return null.
    explicit HookLibraryDouble(CallLog& log, bool bPresent = true, bool bWithExports = true);
    LibraryHandle load() override;
    void* resolve(LibraryHandle hLibrary, const char* pName) override;
    int nLoads = 0;
    unsigned long nRunWindow = 0;

private:
    bool m_bPresent;
    bool m_bWithExports;
};

// A shipped language for the test's time; the texts before it afterwards.
struct ShippedLanguage {
    explicit ShippedLanguage(int nIndex)
        : strFolderBefore(LanguageTexts::folder()), nIndexBefore(LanguageTexts::currentIndex())
    {
        LanguageTexts::setFolder(QStringLiteral(SLATE_LANGUAGE_DIR));
        LanguageTexts::load(nIndex + 1);
    }
    ~ShippedLanguage()
    {
        LanguageTexts::setFolder(strFolderBefore);
        LanguageTexts::load(nIndexBefore + 1);
    }
    QString strFolderBefore;
    int nIndexBefore;
};

}  // namespace slate::test
