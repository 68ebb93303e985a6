// Long runs for the figures of the note, not for every test run: resident
// memory over many replugs and automatic calibrations, and the log under a
// flood of client messages. Run by hand:
//   e2e_tests --gtest_also_run_disabled_tests --gtest_filter='*Soak*'
// SLATE_SOAK_ROUNDS (default 100) sets the rounds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <X11/Xlib.h>

#include "e2e-steps.h"
#include "test-client-message.h"

using namespace slate::e2e;

namespace {

constexpr long kMessageAtomFormat = 32;
// A key message acts only as a pair: the number is held until kMsgKeyRelease arrives, so the
// calibration round sends both.
constexpr long kMsgKeyAutoCalibration = 3042;
constexpr long kMsgKeyRelease = 3049;
// Carries a window id in its first value; kImpossibleWindow has the top three bits set, so the
// message is dropped whatever the second value is.
constexpr long kMsgWhiteboardTarget = 2024;
// Above the 29 bits of an X resource id: the program drops it with a line.
constexpr long kImpossibleWindow = 0xE0000001L;

// atoi gives 0 for text that does not start with a number, so an unset, zero, negative or
// unreadable value falls back to 100.
int rounds()
{
    const char* pValue = std::getenv("SLATE_SOAK_ROUNDS");
    const int n = pValue ? std::atoi(pValue) : 0;
    return n > 0 ? n : 100;
}

// The first, middle and last rounds: 1, 50 and 100 of 100. With a single round the half is 0,
// which no round matches, so it is measured once.
bool isMeasuredRound(int nRound, int nRounds)
{
    return nRound == 1 || nRound == nRounds / 2 || nRound == nRounds;
}

// xdotool prints one id per line and strtoul stops at the first line break, so the first window
// found is taken. No output gives 0, which MessageSender::ready() turns down.
unsigned long programWindow(Rig& rig)
{
    const std::string strOut =
        rig.desk().tool({"xdotool", "search", "--pid", std::to_string(rig.program.process().pid())}).strOut;
    return std::strtoul(strOut.c_str(), nullptr, 10);
}

// The program's client messages, as the whiteboard application and the
// keyboard hook send them, to the program's window.
class MessageSender {
public:
    // The window is looked up once, here, so the program must already be running with its window
    // open.
    explicit MessageSender(Rig& rig)
        : m_pDisplay(XOpenDisplay(rig.desk().display().c_str())), m_window(programWindow(rig))
    {
        if (m_pDisplay)
            m_atom = XInternAtom(m_pDisplay, "_SLATEWORK_MESSAGE", False);
    }
    ~MessageSender()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    // Must hold before send() or flush(), as neither checks the display or the window itself.
    bool ready() const { return m_pDisplay != nullptr && m_window != 0; }

    void send(long nMessage, long w, long l)
    {
        slate::test::sendClientMessage(m_pDisplay, m_window, m_atom, kMessageAtomFormat, nMessage, w, l);
    }
    // XSync returns once the X server has handled the requests, not once the program has read
    // them; callers still wait for a log line.
    void flush() { XSync(m_pDisplay, False); }

private:
    Display* m_pDisplay = nullptr;
    unsigned long m_window = 0;
    Atom m_atom = None;
};

void printResident(const std::string& strWhat, int nRound, Rig& rig)
{
    printFigure(strWhat + " after " + std::to_string(nRound), double(rig.program.residentKb()) / 1024.0, "MB");
    // Being set is enough, even to an empty value.
    if (std::getenv("SLATE_SOAK_DETAIL")) {
        const std::string strPid = std::to_string(rig.program.process().pid());
        std::system(("grep -E 'Threads|VmRSS|RssAnon' /proc/" + strPid + "/status; wc -l < /proc/" + strPid +
                     "/maps; cp /proc/" + strPid + "/smaps /tmp/hard-smaps-" + std::to_string(nRound))
                        .c_str());
    }
}

// Resident memory before the first round and after the measured ones; a
// round that fails ends the run.
void measureResidentOverRounds(Rig& rig, const std::string& strWhat, const std::string& strRound,
                               const std::function<void()>& runRound)
{
    const std::string strFigure = strWhat + ": resident";
    // Round 0 is the baseline the later figures are compared with.
    printResident(strFigure, 0, rig);
    const int nRounds = rounds();
    for (int i = 1; i <= nRounds; ++i) {
        SCOPED_TRACE(strRound + " " + std::to_string(i));
        runRound();
        // A failed ASSERT inside runRound leaves only that function, so the failure has to be
        // looked for here to stop the loop.
        if (::testing::Test::HasFatalFailure())
            return;
        if (isMeasuredRound(i, nRounds))
            printResident(strFigure, i, rig);
    }
}

}  // namespace

TEST(Soak, DISABLED_ResidentMemoryOverReplugs)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);
    measureResidentOverRounds(rig, "replugs", "replug", [&rig] {
        ASSERT_TRUE(rig.vp().ok("unplug 0"));
        // The removal must be noticed before the device returns, or the round might not exercise a
        // full replug.
        ASSERT_TRUE(rig.program.waitRemoval(5000)) << rig.program.log().tail(10);
        ASSERT_TRUE(rig.vp().ok("plug 0"));
        ASSERT_TRUE(rig.program.waitLog("-> event devices changed ->", 5000));
        ASSERT_TRUE(rig.program.waitTracking(10000)) << rig.program.log().tail(20);
    });
    // Reached even when a round failed, since the measuring function simply returns.
    EXPECT_EQ(rig.program.terminate(), 0);
}

TEST(Soak, DISABLED_ResidentMemoryOverAutomaticCalibrations)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);
    MessageSender sender(rig);
    ASSERT_TRUE(sender.ready()) << "no display or no window of the program";
    measureResidentOverRounds(rig, "calibrations", "calibration", [&rig, &sender] {
        // Skips what is already logged, so that the success line of an earlier round cannot
        // satisfy the wait below.
        rig.program.log().skipToEnd();
        sender.send(kMsgKeyAutoCalibration, 0, 0);
        sender.send(kMsgKeyRelease, 0, 0);
        sender.flush();
        ASSERT_TRUE(rig.program.waitLog("auto calibration success", 60000)) << rig.program.log().tail(20);
        ASSERT_TRUE(rig.program.waitTracking(20000)) << rig.program.log().tail(20);
    });
    EXPECT_EQ(rig.program.terminate(), 0);
}

TEST(Soak, DISABLED_ClientMessageFloodLog)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);
    MessageSender sender(rig);
    ASSERT_TRUE(sender.ready()) << "no display or no window of the program";
    // Start-up output is already in the log; subtracting its size leaves what was written from
    // here on.
    const std::size_t nBefore = rig.program.log().text().size();
    constexpr int kMessages = 20000;
    for (int i = 0; i < kMessages; ++i)
        sender.send(kMsgWhiteboardTarget, kImpossibleWindow, 0);
    sender.flush();
    // One matching line ends this wait, so the pause after it gives the rest of the flood time to
    // reach the log before it is measured.
    ASSERT_TRUE(rig.program.waitLog("impossible window", 10000));
    ::usleep(2000000);
    printFigure("flood: log bytes for 20000 client messages", double(rig.program.log().text().size() - nBefore),
                "bytes");
    // The log size is only printed; what is checked is that the pen still works after the flood.
    EXPECT_TRUE(penFollows(rig, 640, 400));
}
