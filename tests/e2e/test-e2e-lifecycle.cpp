// The program's life on a desktop: a restart from the module's stored
// calibration, its cost while tracking, a second copy, a copy killed
// outright, the module unplugged and replugged, and kills while it saves.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

#include "e2e-steps.h"

using namespace slate::e2e;

namespace {

constexpr int kStartMs = 20000;

// Every line of an INI file is a [group], a key=value or blank.
bool parsesAsIni(const std::string& strText, std::string& strBad)
{
    static const std::regex line(R"(^(\s*|\[[^\]]+\]|[^=\[]+=.*)\r?$)");
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);) {
        if (!std::regex_match(strLine, line)) {
            strBad = strLine;
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(Restart, CalibrationFromTheModuleNoWizardAndTrackingSoon)
{
    if (!haveStoredCalibration())
        GTEST_SKIP() << "no stored calibration: the first-start scenario did not pass";
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_REQUIRE_DESKTOP(rig);

    rig.program.start();
    ASSERT_TRUE(rig.program.waitLog("start-up: connecting", kStartMs)) << rig.program.log().tail(20);
    const double dStartUp = msSince(rig.program.started());
    ASSERT_TRUE(rig.program.waitTracking(10000)) << rig.program.log().tail(20);
    const double dTracking = msSince(rig.program.started());
    printFigure("restart: start to tracking", dTracking / 1000.0, "s");
    printFigure("restart: start routine (after the 2 s splash) to tracking", (dTracking - dStartUp) / 1000.0, "s");
    EXPECT_TRUE(rig.desk().windows(wizard::kTitle).empty()) << "the wizard opened with a stored calibration";
    EXPECT_FALSE(rig.program.log().contains("-> state auto calibration")) << "calibrated again";
    EXPECT_TRUE(penFollows(rig, 640, 400));
}

// Not a limit of the test: the figures for the note, printed.
TEST(Restart, CostWhileTrackingOneModuleFor30Seconds)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);

    const auto threadsBefore = rig.program.threadCpuSeconds();
    const double dCpuBefore = rig.program.cpuSeconds();
    const long nFramesBefore = std::stol("0" + rig.vp().status(0, "frames"));
    const auto start = Clock::now();
    // A pen writing now and then: strokes of one second, pauses between.
    long nMaxRss = 0;
    for (int nStroke = 0; msSince(start) < 30000; ++nStroke) {
        const double dY = 150 + (nStroke % 5) * 120;
        rig.vp().penDown(1, 200, dY);
        for (int x = 200; x <= 1080 && msSince(start) < 30000; x += 40)
            rig.vp().penMove(1, x, dY + 20 * std::sin(x / 50.0));
        rig.vp().penUp(1);
        nMaxRss = std::max(nMaxRss, rig.program.residentKb());
        waitUntil([&] { return msSince(start) >= 30000; }, 1000, 50);
    }
    const double dSeconds = msSince(start) / 1000.0;
    const double dCpu = rig.program.cpuSeconds() - dCpuBefore;
    const long nFrames = std::stol("0" + rig.vp().status(0, "frames")) - nFramesBefore;
    ASSERT_TRUE(rig.program.running());
    printFigure("tracking 30 s: frames per second", double(nFrames) / dSeconds, "fps");
    printFigure("tracking 30 s: CPU of the whole process (virtual projector inside)", 100.0 * dCpu / dSeconds,
                "% of a core");
    const auto threadsAfter = rig.program.threadCpuSeconds();
    double dSimulator = 0;
    for (const auto& [strName, dAfter] : threadsAfter) {
        double dBefore = 0;
        for (const auto& [strOld, dOld] : threadsBefore)
            if (strOld == strName)
                dBefore = dOld;
        if (strName.rfind("vp-", 0) == 0)
            dSimulator += dAfter - dBefore;
        if (dAfter - dBefore > 0.05)
            printFigure("tracking 30 s: CPU of threads '" + strName + "'", 100.0 * (dAfter - dBefore) / dSeconds,
                        "% of a core");
    }
    // The simulator's threads are named vp-*; the rest is the program's.
    printFigure("tracking 30 s: CPU of the program without the simulator's threads",
                100.0 * (dCpu - dSimulator) / dSeconds, "% of a core");
    printFigure("tracking 30 s: resident memory, largest", double(nMaxRss) / 1024.0, "MB");
}

TEST(SecondInstance, RefusedWhileTheFirstRunsAKilledFirstBlocksNothing)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);

    // The second copy says so in its box and leaves; the first tracks on.
    Program second(rig.home, rig.desk(), "second");
    second.start();
    // Its box (titled with the edition's name) takes the focus; Return
    // answers it as a user would.
    const std::string strPid = std::to_string(second.process().pid());
    const bool bBox = waitUntil(
        [&] {
            const std::string strFocus = rig.desk().tool({"xdotool", "getwindowfocus"}).strOut;
            const std::string strOwn =
                rig.desk().tool({"xdotool", "search", "--onlyvisible", "--pid", strPid}).strOut;
            return !strFocus.empty() && strOwn.find(strFocus) != std::string::npos &&
                   rig.desk().tool({"xdotool", "getwindowname", strFocus.substr(0, strFocus.find('\n'))}).strOut ==
                       "Slatework\n";
        },
        15000, 50);
    ASSERT_TRUE(bBox) << "no box of the second copy\n" << second.log().tail(10);
    // Only the box: no splash screen, wizard or tray icon of its own.
    const std::string strShown = rig.desk().tool({"xdotool", "search", "--onlyvisible", "--pid", strPid}).strOut;
    EXPECT_EQ(std::count(strShown.begin(), strShown.end(), '\n'), 1) << "windows of the second copy:\n" << strShown;
    rig.desk().tool({"xdotool", "key", "Return"});
    EXPECT_EQ(second.process().waitExit(5000), 1);
    EXPECT_FALSE(second.log().contains("-> event start-up ->")) << "the second copy touched the modules";
    ASSERT_TRUE(rig.program.running());
    EXPECT_TRUE(penFollows(rig, 640, 400));

    // Killed outright, the first copy leaves nothing that blocks a new start.
    rig.program.kill9();
    rig.program.start();
    ASSERT_TRUE(rig.program.waitTracking(kStartMs)) << rig.program.log().tail(20);
    EXPECT_TRUE(rig.desk().windows(wizard::kTitle).empty());
    EXPECT_TRUE(penFollows(rig, 640, 400));
}

TEST(Replug, TwentyTimesTrackingResumesAndTheCalibrationStays)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);
    const std::string strEeprom = readFile(rig.home.eepromFile());

    std::mt19937 random(15);
    double dWorst = 0, dSum = 0, dNoticedWorst = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("replug " + std::to_string(i + 1));
        // The frame clock runs free, so a random moment is mid-frame nearly
        // always; every other round the pen is on the board meanwhile.
        ::usleep(useconds_t(random() % 17000));
        if (i % 2)
            rig.vp().penDown(1, 300 + 30 * i, 300);
        ASSERT_TRUE(rig.vp().ok("unplug 0"));
        ASSERT_TRUE(rig.program.waitRemoval(5000)) << "removal unnoticed\n" << rig.program.log().tail(10);
        if (i % 2)
            rig.vp().penUp(1);
        ASSERT_TRUE(rig.vp().ok("plug 0"));
        const auto plugged = Clock::now();
        ASSERT_TRUE(rig.program.waitLog("-> event devices changed ->", 5000)) << "arrival unnoticed";
        dNoticedWorst = std::max(dNoticedWorst, msSince(plugged));
        ASSERT_TRUE(rig.program.waitTracking(10000)) << rig.program.log().tail(20);
        const double dMs = msSince(plugged);
        dWorst = std::max(dWorst, dMs);
        dSum += dMs;
        ASSERT_TRUE(rig.program.running());
    }
    printFigure("replug: recovery to tracking, mean of 20", dSum / 20000.0, "s");
    printFigure("replug: recovery to tracking, max of 20", dWorst / 1000.0, "s");
    printFigure("replug: arrival noticed (module-count poll), max of 20", dNoticedWorst / 1000.0, "s");
    EXPECT_FALSE(rig.program.log().contains("-> state auto calibration")) << "calibrated again";
    EXPECT_TRUE(rig.desk().windows(wizard::kTitle).empty()) << "the wizard asked for a calibration";
    EXPECT_EQ(readFile(rig.home.eepromFile()), strEeprom) << "the module's calibration changed";
    EXPECT_TRUE(penFollows(rig, 640, 400));
}

// Killed while it writes its settings (the start writes the module count,
// the quit sequence the count and the sensor parameters): the files always
// parse and the next start tracks. Five desktops side by side share the 50
// kills, since most of a start is the splash screen's wait.
TEST(KillDuringSave, FiftyKillsLeaveSettingsThatParse)
{
    if (!haveStoredCalibration())
        GTEST_SKIP() << "no stored calibration: the first-start scenario did not pass";
    constexpr int kLanes = 5;
    constexpr int kRounds = 10;
    auto lane = [](int nLane) -> std::string {
        auto pRig = calibratedRig();
        Rig& rig = *pRig;
        if (!rig.desk().ready())
            return "no X server";
        std::mt19937 random(std::uint32_t(100 + nLane));
        std::ostringstream failures;
        for (int i = 0; i < kRounds; ++i) {
            rig.program.start();
            if (!rig.program.waitTracking(kStartMs)) {
                failures << "lane " << nLane << " round " << i << ": no tracking after the restart\n"
                         << rig.program.log().tail(10);
                break;
            }
            if (i % 3 == 2) {
                // At a random moment of the start-up save, on a fresh start.
                rig.program.start();
                rig.program.waitLog("-> event start-up ->", kStartMs);
                ::usleep(useconds_t(random() % 30000));
            } else {
                // At a random moment of the quit sequence's saves.
                rig.program.process().signal(SIGTERM);
                ::usleep(useconds_t(random() % 40000));
            }
            rig.program.kill9();
            for (const char* pFile : {"config.ini", "param.ini"}) {
                const std::string strPath = rig.home.configFolder() + "/" + pFile;
                std::string strBad;
                if (std::filesystem::exists(strPath) && !parsesAsIni(readFile(strPath), strBad))
                    failures << "lane " << nLane << " round " << i << ": " << pFile << " does not parse at \""
                             << strBad << "\"\n";
            }
        }
        rig.program.start();
        if (!rig.program.waitTracking(kStartMs))
            failures << "lane " << nLane << ": no tracking after the last kill\n";
        return failures.str();
    };
    std::vector<std::future<std::string>> lanes;
    for (int n = 0; n < kLanes; ++n)
        lanes.push_back(std::async(std::launch::async, lane, n));
    for (auto& result : lanes) {
        const std::string strFailures = result.get();
        if (strFailures == "no X server")
            GTEST_SKIP() << strFailures;
        EXPECT_EQ(strFailures, "");
    }
}
