#pragma once
// The program as a user runs it: its installed layout (the program, the
// virtual projector's libftd2xx.so beside it, the language files) in a
// private home, started with the desktop's variables only, watched through
// its log, and the virtual projector driven through slate-vp.

#include <memory>
#include <string>
#include <vector>

#include "e2e-process.h"

namespace slate::e2e {

class Desktop;

// The log of one run, read as it grows.
class LogWatch {
public:
    explicit LogWatch(std::string strPath) : m_strPath(std::move(strPath)) {}
    // The next line from the read position holding strText, within nMs; the
    // read position moves past it. alive() false ends the wait early.
    bool waitFor(const std::string& strText, int nMs, std::string* pLine = nullptr,
                 const std::function<bool()>& alive = {});
    // The first line holding any of the texts.
    bool waitForAny(const std::vector<std::string>& texts, int nMs, std::string* pLine = nullptr,
                    const std::function<bool()>& alive = {});
    // Whether strText occurs anywhere in the log.
    bool contains(const std::string& strText) const;
    // Lines holding strText, from the start.
    int count(const std::string& strText) const;
    void skipToEnd();
    std::string text() const { return readFile(m_strPath); }
    std::string tail(int nLines) const;

private:
    std::string m_strPath;
    std::size_t m_nOffset = 0;
};

class Vp {
public:
    explicit Vp(std::string strSocket) : m_strSocket(std::move(strSocket)) {}
    // One command; the answer line ("ok ..." or "error ...").
    std::string command(const std::string& strLine) const;
    bool ok(const std::string& strLine) const { return command(strLine).rfind("ok", 0) == 0; }
    // "key=value" of the status line for module nModule ("stream", "output", ...).
    std::string status(int nModule, const std::string& strKey) const;
    void penDown(int nId, double dX, double dY) const;
    void penMove(int nId, double dX, double dY) const;
    void penUp(int nId) const;

private:
    std::string m_strSocket;
};

// One home: settings, runtime folder, virtual projector state and its
// scenario, and the program's folder.
class Home {
public:
    // A module that sees the whole screen wide enough for the automatic
    // calibration's screen search (400 x 100 camera pixels at least).
    static std::string wideModule(int nModule, const std::string& strExtra = {});

    explicit Home(const std::string& strScenario);
    std::string path(const std::string& strName) const { return m_dir / strName; }
    std::string configFolder() const { return m_dir / "config/Halvard/Slatekit"; }
    std::string eepromFile(const std::string& strSerial = "SWVP0001") const
    {
        return m_dir / ("vp/" + strSerial + "/eeprom.bin");
    }
    std::string socket() const { return m_dir / "run/vp.sock"; }
    void setScenario(const std::string& strScenario) const;
    // A private system bus for the power watch (empty: none).
    std::string strSystemBus;
    // More "NAME=value" entries for the program (scaling, say).
    std::vector<std::string> extraEnv;
    std::string binary() const { return m_dir / "bin/slatework"; }
    std::vector<std::string> env(const std::string& strDisplay) const;
    // Settings and module state of another home (a stored calibration).
    void copyStateFrom(const std::string& strFolder) const;
    void saveStateTo(const std::string& strFolder) const;

private:
    TempDir m_dir;
};

class Program {
public:
    // strName names its logs (NAME-N.log); several programs may share a home.
    Program(const Home& home, const Desktop& desktop, std::string strName = "run");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts a run; its log is NAME-N.log in the home. SLATE_E2E_WRAP, when
    // set, is put before the program (words: a profiler, a namespace).
    void start();
    Process& process() { return m_process; }
    LogWatch& log() { return *m_pLog; }
    Vp& vp() { return m_vp; }
    bool running() { return m_process.running(); }
    Clock::time_point started() const { return m_started; }
    // Waits for the log line, failing early when the program ended.
    bool waitLog(const std::string& strText, int nMs, std::string* pLine = nullptr);
    // Tracking reached, from the read position on.
    // The module's removal noticed, by the count poll or by a failing call.
    bool waitRemoval(int nMs);
    bool waitTracking(int nMs, std::string* pLine = nullptr) { return waitLog("-> state tracking", nMs, pLine); }
    // The orderly end a session asks for.
    int terminate(int nMs = 10000);
    void kill9() { m_process.kill(); }
    // CPU seconds (user + system) and resident kB from /proc.
    double cpuSeconds() const;
    long residentKb() const;
    // CPU seconds per thread name (the virtual projector runs inside).
    std::vector<std::pair<std::string, double>> threadCpuSeconds() const;

private:
    const Home& m_home;
    const Desktop& m_desktop;
    Process m_process;
    std::unique_ptr<LogWatch> m_pLog;
    Vp m_vp;
    std::string m_strName;
    int m_nRun = 0;
    Clock::time_point m_started;
};

// The wizard's controls, by their place in its form (dialogs-setup-wizard.ui).
namespace wizard {
inline constexpr char kTitle[] = "Setup Wizard";
inline constexpr int kDesignWidth = 560;  // the points below are in this frame
inline constexpr int kNext[2] = {419, 424};
inline constexpr int kCeiling[2] = {305, 144};
inline constexpr int kAutoCalib[2] = {132, 243};
}  // namespace wizard

}  // namespace slate::e2e
