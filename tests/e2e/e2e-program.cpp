/*
 * Builds a private installation in a temporary folder, runs the program in it and observes it
 * through its log, /proc and the projector's command line tool. Home supplies the paths and
 * environment, Program::start() turns them into a process with a fresh log, and LogWatch searches
 * that log from a remembered position. Vp talks to the socket whose path Home also hands to the
 * program. Program holds references to its Home and Desktop, so both must outlive it, and start()
 * must come before any wait on the log.
 */
#include "e2e-program.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e-desktop.h"

namespace slate::e2e {

namespace fs = std::filesystem;

// ---- log

bool LogWatch::waitFor(const std::string& strText, int nMs, std::string* pLine, const std::function<bool()>& alive)
{
    return waitForAny({strText}, nMs, pLine, alive);
}

// Each round reads the whole file again and searches from m_nOffset. The offset moves only on a
// match, so after a failed wait the same lines are still there for the next one. The earliest
// matching line wins, whatever the order of texts.
bool LogWatch::waitForAny(const std::vector<std::string>& texts, int nMs, std::string* pLine,
                          const std::function<bool()>& alive)
{
    const auto start = Clock::now();
    for (;;) {
        const std::string strAll = readFile(m_strPath);
        std::size_t nFrom = m_nOffset;
        for (;;) {
            // Text without a newline may be half written, so it is left for a later round.
            const std::size_t nEnd = strAll.find('\n', nFrom);
            if (nEnd == std::string::npos)
                break;
            const std::string strLine = strAll.substr(nFrom, nEnd - nFrom);
            nFrom = nEnd + 1;
            if (std::any_of(texts.begin(), texts.end(),
                            [&](const std::string& t) { return strLine.find(t) != std::string::npos; })) {
                // In "one\ntwo\n" a match on "one" moves the position from 0 to 4, the start of
                // "two".
                m_nOffset = nFrom;
                if (pLine)
                    *pLine = strLine;
                return true;
            }
        }
        if (msSince(start) >= nMs || (alive && !alive()))
            return false;
        ::usleep(10000);
    }
}

// Independent of the read position, and an unfinished last line counts too.
bool LogWatch::contains(const std::string& strText) const
{
    return readFile(m_strPath).find(strText) != std::string::npos;
}

int LogWatch::count(const std::string& strText) const
{
    std::istringstream in(readFile(m_strPath));
    int n = 0;
    // A line counts once, however often it holds the text.
    for (std::string strLine; std::getline(in, strLine);)
        n += strLine.find(strText) != std::string::npos;
    return n;
}

void LogWatch::skipToEnd()
{
    const std::string strAll = readFile(m_strPath);
    const std::size_t nEnd = strAll.rfind('\n');
    // Stops after the last newline rather than at the end of the file, so a line being written now
    // is later seen whole.
    m_nOffset = nEnd == std::string::npos ? 0 : nEnd + 1;
}

std::string LogWatch::tail(int nLines) const
{
    const std::string strAll = readFile(m_strPath);
    std::size_t nPos = strAll.size();
    // Goes back one newline more than nLines, as the first one found ends the last line. For
    // "a\nb\nc\n" and nLines 1 it finds 5, then 3, and returns "c\n". With too few lines the whole
    // log is returned.
    for (int i = 0; i <= nLines && nPos != std::string::npos && nPos > 0; ++i)
        nPos = strAll.rfind('\n', nPos - 1);
    return nPos == std::string::npos ? strAll : strAll.substr(nPos + 1);
}

// ---- virtual projector

std::string Vp::command(const std::string& strLine) const
{
    std::vector<std::string> argv = {SLATE_E2E_VP_CLI, "--socket", m_strSocket};
    // Words are split at blanks and passed without a shell, so quoting has no effect and an
    // argument cannot contain a space.
    std::istringstream words(strLine);
    for (std::string strWord; words >> strWord;)
        argv.push_back(strWord);
    std::string strOut = run(argv, baseEnv({})).strOut;
    while (!strOut.empty() && (strOut.back() == '\n' || strOut.back() == '\r'))
        strOut.pop_back();
    return strOut;
}

std::string Vp::status(int nModule, const std::string& strKey) const
{
    // m0=SERIAL,plugged,open,stream=on,output=4,frames=F,dropped=B
    const std::string strStatus = command("status");
    // The leading blank and the "=" keep the tag exact: " m1=" matches neither "m10=" nor the end
    // of another word.
    const std::string strTag = " m" + std::to_string(nModule) + "=";
    const std::size_t nAt = strStatus.find(strTag);
    if (nAt == std::string::npos)
        return {};
    // The last module has no blank after it. The length then becomes huge and substr cuts it at
    // the end of the string.
    const std::size_t nEnd = strStatus.find(' ', nAt + 1);
    std::istringstream fields(strStatus.substr(nAt + strTag.size(), nEnd - nAt - strTag.size()));
    int nField = 0;
    for (std::string strField; std::getline(fields, strField, ','); ++nField) {
        // "plugged" is known by its place as the second field and returned whole, since it has no
        // "=". Other keys need the form key=value, so "stream" gives "on" for "stream=on".
        if (strKey == "plugged" && nField == 1)
            return strField;
        if (strField.rfind(strKey + "=", 0) == 0)
            return strField.substr(strKey.size() + 1);
    }
    return {};
}

namespace {
std::string number(double d)
{
    // A stream writes 0.5 as "0.5" and keeps six significant digits, where std::to_string would
    // always write six decimals.
    std::ostringstream out;
    out << d;
    return out.str();
}
}  // namespace

// The pen calls drop the answer; a test that must know whether a command was accepted can send the
// same line through ok().
void Vp::penDown(int nId, double dX, double dY) const
{
    command("pen down " + std::to_string(nId) + " " + number(dX) + " " + number(dY));
}

void Vp::penMove(int nId, double dX, double dY) const
{
    command("pen move " + std::to_string(nId) + " " + number(dX) + " " + number(dY));
}

void Vp::penUp(int nId) const
{
    command("pen up " + std::to_string(nId));
}

// ---- home

std::string Home::wideModule(int nModule, const std::string& strExtra)
{
    // The default wide-lens pose: the view and the pen's parallax come from
    // one camera, as they do on a real installation.
    return "[Module" + std::to_string(nModule) + "]\nLensType = 2\n" + strExtra;
}

Home::Home(const std::string& strScenario)
{
    // These folders must exist before the copy and the links below. The runtime folder is then
    // closed to other users, as XDG_RUNTIME_DIR requires.
    for (const char* pFolder : {"bin", "config", "state", "run", "vp", "home"})
        fs::create_directories(m_dir.path() / pFolder);
    ::chmod((m_dir / "run").c_str(), 0700);
    // The installed tree (`ctest -L e2e` makes it first), with the D2XX
    // library in the program's folder, where it is looked for first.
    const fs::path installed = SLATE_E2E_INSTALLED;
    // A copy, because a program started through a symlink finds its real path in /proc/self/exe,
    // and its folder would then be the installed one instead of this home's bin.
    fs::copy_file(installed / "bin/slatework", m_dir / "bin/slatework");
    fs::create_directory_symlink(installed / "share", m_dir / "share");
    fs::create_symlink(SLATE_E2E_D2XX, m_dir / "bin/libftd2xx.so");
    setScenario(strScenario);
}

void Home::setScenario(const std::string& strScenario) const
{
    writeFile(m_dir / "vp.ini", strScenario);
}

std::vector<std::string> Home::env(const std::string& strDisplay) const
{
    // The bus addresses point to sockets in the home instead of being left out, since a D-Bus
    // client without an address falls back to the machine's usual bus.
    std::vector<std::string> env = baseEnv({"DISPLAY=" + strDisplay, "HOME=" + (m_dir / "home"), "XDG_CONFIG_HOME=" + (m_dir / "config"),
                    "XDG_STATE_HOME=" + (m_dir / "state"), "XDG_RUNTIME_DIR=" + (m_dir / "run"),
                    // No session bus: the tray is the XEmbed one of the test's tray host.
                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_dir / "run/no-session-bus"),
                    "DBUS_SYSTEM_BUS_ADDRESS=" +
                        (strSystemBus.empty() ? "unix:path=" + (m_dir / "run/no-system-bus") : strSystemBus),
                    "QT_QPA_PLATFORM=xcb", "SLATE_VP_SCENARIO=" + (m_dir / "vp.ini"),
                    "SLATE_VP_STATE_DIR=" + (m_dir / "vp"), "SLATE_VP_SOCKET=" + socket()});
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return env;
}

void Home::copyStateFrom(const std::string& strFolder) const
{
    // Existing files are overwritten, but files found only in this home stay. A source without
    // "config" or "vp" throws.
    fs::copy(fs::path(strFolder) / "config", m_dir.path() / "config",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(fs::path(strFolder) / "vp", m_dir.path() / "vp",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void Home::saveStateTo(const std::string& strFolder) const
{
    std::error_code error;
    // The old copy goes first, so no file of an earlier save is left among the new ones.
    fs::remove_all(strFolder, error);
    // Copying a folder creates just its last level, so the parent has to be there.
    fs::create_directories(strFolder);
    fs::copy(m_dir.path() / "config", fs::path(strFolder) / "config", fs::copy_options::recursive);
    fs::copy(m_dir.path() / "vp", fs::path(strFolder) / "vp", fs::copy_options::recursive);
}

// ---- program

Program::Program(const Home& home, const Desktop& desktop, std::string strName)
    : m_home(home), m_desktop(desktop), m_vp(home.socket()), m_strName(std::move(strName))
{
}

Program::~Program()
{
    // Killed here because m_vp and m_pLog, declared after m_process, would otherwise be destroyed
    // while it still runs.
    m_process.kill();
}

void Program::start()
{
    m_process.kill();
    // The number rises before use, so the first run writes run-1.log. Programs sharing a home need
    // different names, or one would empty the other's log.
    const std::string strLog = m_home.path(m_strName + "-" + std::to_string(++m_nRun) + ".log");
    writeFile(strLog, "");
    // Each run gets a new watch that starts at offset 0. A reference taken from log() before this
    // call is no longer valid.
    m_pLog = std::make_unique<LogWatch>(strLog);
    Process::Options options;
    options.env = m_home.env(m_desktop.display());
    options.strOutput = strLog;
    // Taken before the fork, so times measured from it include loading the program.
    m_started = Clock::now();
    std::vector<std::string> argv;
    // "nice -n 5" gives the arguments nice, -n, 5 and the program. The pid is that of the first
    // word, so the CPU and memory figures describe the wrapper unless it replaces itself with the
    // program.
    if (const char* pWrap = std::getenv("SLATE_E2E_WRAP")) {
        std::istringstream words(pWrap);
        for (std::string w; words >> w;)
            argv.push_back(w);
    }
    argv.push_back(m_home.binary());
    m_process = Process(argv, options);
}

// Returns false at once if start() has not been called.
bool Program::waitLog(const std::string& strText, int nMs, std::string* pLine)
{
    return m_pLog && m_pLog->waitFor(strText, nMs, pLine, [this] { return m_process.running(); });
}

bool Program::waitRemoval(int nMs)
{
    // A module that goes while it is written to is lost before the count
    // poll sees it go.
    return m_pLog && m_pLog->waitForAny({"-> event devices changed ->", "tracking: module lost"}, nMs, nullptr,
                                        [this] { return m_process.running(); });
}

// The signal reaches the whole group. A result of -1 can mean the program is still running, as a
// timeout does not kill it.
int Program::terminate(int nMs)
{
    m_process.signal(SIGTERM);
    return m_process.waitExit(nMs);
}

namespace {
// utime + stime of a /proc stat file, in seconds.
double statCpuSeconds(const std::string& strStat)
{
    // The name in parentheses may itself hold blanks and parentheses, so fields are counted from
    // the last ")". Two characters further on is the state, field 3.
    const std::size_t nParen = strStat.rfind(')');
    if (nParen == std::string::npos)
        return -1;
    std::istringstream fields(strStat.substr(nParen + 2));
    std::string strField;
    double dUser = 0, dSystem = 0;
    // Fields after the name: state is 3, utime 14, stime 15.
    for (int i = 3; i <= 15 && fields >> strField; ++i) {
        if (i == 14)
            dUser = std::stod(strField);
        if (i == 15)
            dSystem = std::stod(strField);
    }
    // The kernel counts in clock ticks: 250 ticks at 100 per second are 2.5 seconds.
    return (dUser + dSystem) / double(::sysconf(_SC_CLK_TCK));
}
}  // namespace

double Program::cpuSeconds() const
{
    // Once the process has been reaped its stat file is gone, and the result is -1.
    return statCpuSeconds(readFile("/proc/" + std::to_string(m_process.pid()) + "/stat"));
}

std::vector<std::pair<std::string, double>> Program::threadCpuSeconds() const
{
    std::vector<std::pair<std::string, double>> threads;
    std::error_code error;
    // With the error code, a process that no longer exists gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(m_process.pid()) + "/task", error)) {
        std::string strName = readFile((entry.path() / "comm").string());
        if (!strName.empty() && strName.back() == '\n')
            strName.pop_back();
        const double dSeconds = statCpuSeconds(readFile((entry.path() / "stat").string()));
        // Threads of the same name are added up, so a pool appears as one entry.
        auto it = std::find_if(threads.begin(), threads.end(), [&](const auto& t) { return t.first == strName; });
        if (it == threads.end())
            threads.emplace_back(strName, dSeconds);
        else
            it->second += dSeconds;
    }
    return threads;
}

long Program::residentKb() const
{
    std::istringstream in(readFile("/proc/" + std::to_string(m_process.pid()) + "/status"));
    for (std::string strLine; std::getline(in, strLine);)
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::stol(strLine.substr(6));
    // No VmRSS line was found, as when the process has ended. Otherwise stol skips the blanks
    // after the six characters of "VmRSS:" and stops before "kB".
    return -1;
}

}  // namespace slate::e2e
