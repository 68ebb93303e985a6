// Faults of the module while the program tracks: it keeps running and the
// pen works again once the fault has passed; a wrong bridge checksum is
// repaired with the link's message.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>

#include "e2e-steps.h"

using namespace slate::e2e;

namespace {

struct FaultCase {
    const char* pName;
    const char* pCommand;
    // The fault only bites when the program next talks to the module.
    bool bReconnect;
    // How long the fault takes to play out.
    int nPlayMs;
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

// FTDI's checksum over words 0..126, compared with word 127.
bool checksumRight(const std::string& strEeprom)
{
    if (strEeprom.size() != 256)
        return false;
    auto word = [&](int i) {
        return std::uint16_t(std::uint8_t(strEeprom[2 * i]) | std::uint8_t(strEeprom[2 * i + 1]) << 8);
    };
    std::uint16_t nSum = 0xAAAA;
    for (int i = 0; i < 127; ++i) {
        nSum ^= word(i);
        nSum = std::uint16_t(nSum << 1 | nSum >> 15);
    }
    return nSum == word(127);
}

}  // namespace

TEST_P(Faults, TheProgramRunsOnAndTracksAgain)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);

    const FaultCase fault = GetParam();
    rig.vp().penDown(1, 500, 400);
    ASSERT_TRUE(rig.vp().ok(fault.pCommand)) << fault.pCommand;
    if (fault.bReconnect) {
        rig.vp().ok("unplug 0");
        ASSERT_TRUE(rig.program.waitRemoval(5000));
        rig.vp().ok("plug 0");
        rig.program.waitLog("-> event devices changed ->", 5000);
    }
    waitUntil([&] { return !rig.program.running(); }, fault.nPlayMs, 50);
    rig.vp().penUp(1);
    ASSERT_TRUE(rig.program.running()) << "the program ended\n" << rig.program.log().tail(20);

    // Once the fault is gone the pen works again, at the latest after a replug.
    rig.vp().ok("fault clear 0");
    if (!penFollows(rig, 700, 450)) {
        rig.vp().ok("unplug 0");
        rig.program.waitRemoval(5000);
        rig.vp().ok("plug 0");
        EXPECT_TRUE(rig.program.waitTracking(10000)) << rig.program.log().tail(20);
        EXPECT_TRUE(penFollows(rig, 700, 450)) << "no tracking after the fault\n" << rig.program.log().tail(20);
    }
    EXPECT_TRUE(rig.program.running());
}

INSTANTIATE_TEST_SUITE_P(
    Module, Faults,
    ::testing::Values(FaultCase{"StalledReadOver3s", "fault stall 0 3500", false, 4000},
                      FaultCase{"GarbageBytes", "fault garbage 0 5000", false, 500},
                      FaultCase{"ShortFrames", "fault short-frame 0 20", false, 700},
                      FaultCase{"LongFrames", "fault long-frame 0 20", false, 700},
                      FaultCase{"FailingWritesOnReconnect", "fault fail-writes 0 6", true, 1000},
                      FaultCase{"FailingEepromReadsOnReconnect", "fault fail-eeprom-read 0 3", true, 1000}),
    [](const auto& info) { return std::string(info.param.pName); });

TEST(FaultsChecksum, AWrongBridgeChecksumIsRepairedWithTheMessage)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_START_CALIBRATED(rig);

    ASSERT_TRUE(rig.vp().ok("fault bad-checksum 0"));
    ASSERT_FALSE(checksumRight(readFile(rig.home.eepromFile())));
    const std::string strPid = std::to_string(rig.program.process().pid());
    const auto visibleWindows = [&] {
        return rig.desk().tool({"xdotool", "search", "--onlyvisible", "--pid", strPid}).strOut;
    };
    const std::string strBefore = visibleWindows();
    rig.vp().ok("unplug 0");
    ASSERT_TRUE(rig.program.waitRemoval(5000));
    rig.vp().ok("plug 0");

    // The link's box comes up beside the program, which does not wait for
    // it: a new window of ours carrying the product's name. The checksum is
    // right again.
    std::string strBox;
    ASSERT_TRUE(waitUntil(
        [&] {
            std::istringstream windows(visibleWindows());
            for (std::string strWindow; std::getline(windows, strWindow);) {
                if (strBefore.find(strWindow) != std::string::npos)
                    continue;
                if (rig.desk().tool({"xdotool", "getwindowname", strWindow}).strOut == "Slatework\n") {
                    strBox = strWindow;
                    return true;
                }
            }
            return false;
        },
        8000, 50))
        << "no message box\n" << rig.program.log().tail(20);
    EXPECT_TRUE(checksumRight(readFile(rig.home.eepromFile()))) << rig.program.log().tail(30);
    // Answered as a user would, clicking into it first; a key that came
    // before the box was ready is pressed again.
    const bool bAnswered = waitUntil(
        [&] {
            if (visibleWindows().find(strBox) == std::string::npos)
                return true;
            rig.desk().tool({"xdotool", "windowfocus", strBox});
            rig.desk().tool({"xdotool", "key", "Return"});
            return false;
        },
        5000, 300);
    ASSERT_TRUE(bAnswered) << "the message box stayed";

    // As the message says: unplug, plug in again, and it tracks. The
    // program may still be connecting when the cable goes: the replug can
    // leave the count as it was, with a dead handle.
    rig.vp().ok("unplug 0");
    rig.program.waitRemoval(2500);
    rig.vp().ok("plug 0");
    ASSERT_TRUE(rig.program.waitTracking(10000)) << "no reconnect after the repair and a replug\n"
                                                 << rig.program.log().tail(8);
    EXPECT_TRUE(penFollows(rig, 640, 400));
}

// A module that stops answering, or refuses commands, mid-step: the step is
// bounded, never reported as done, and the program gets the module back.
TEST(StuckModule, AReadStalledFor30sIsNoticedAndTrackingComesBackWithoutAReplug)
{
    // With a pen seen first the stall lands in a read of the tracking pass;
    // sent as tracking begins, it met the tracking entry's own drain, which
    // read on the GUI thread and held the program for the whole stall.
    struct Row {
        const char* pWhere;
        bool bPenFirst;
    };
    for (const Row& row : {Row{"a tracking read", true}, Row{"the tracking entry", false}}) {
        auto pRig = calibratedRig();
        Rig& rig = *pRig;
        SLATE_E2E_START_CALIBRATED(rig);
        if (row.bPenFirst)
            ASSERT_TRUE(penFollows(rig, 640, 400));
        rig.program.log().skipToEnd();
        rig.vp().penDown(1, 500, 400);
        ASSERT_TRUE(rig.vp().ok("fault stall 0 30000"));
        // Measured 2.1-2.5 s to the notice and about 4 s to the pen, far
        // inside the stall.
        ASSERT_TRUE(rig.program.waitLog("module lost", 10000)) << row.pWhere << rig.program.log().tail(20);
        ASSERT_TRUE(rig.program.waitTracking(10000)) << row.pWhere << rig.program.log().tail(20);
        rig.vp().penUp(1);
        EXPECT_TRUE(penFollows(rig, 700, 450)) << row.pWhere << rig.program.log().tail(20);
        EXPECT_EQ(rig.program.log().count("lost again at once"), 0) << row.pWhere;
    }
}

// A fresh module, its automatic calibration started from the wizard.
class StuckModuleInCalibration : public ::testing::Test {
protected:
    void SetUp() override
    {
        SLATE_E2E_REQUIRE_DESKTOP(rig);
        rig.program.start();
        ASSERT_TRUE(wizardToCalibrationPage(rig));
        rig.program.log().skipToEnd();
        startAutomaticCalibration(rig);
    }
    Rig rig{Desktop::xvfb(1280, 800), scenario(Home::wideModule(0), "FreshState = 1\n")};
};

TEST_F(StuckModuleInCalibration, WritesFailingFailIt)
{
    ASSERT_TRUE(rig.desk().waitWindow("^Calibration$", 5000));
    // Into the exposure steps: the pictures they take are unfounded.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(rig.vp().ok("fault fail-writes 0 1000"));
    ASSERT_TRUE(rig.program.waitLog("module lost", 20000)) << rig.program.log().tail(20);
    EXPECT_TRUE(rig.desk().waitNoWindow("^Calibration$", 5000)) << "the calibration screen stayed";
    EXPECT_FALSE(rig.program.log().contains("auto calibration success")) << rig.program.log().tail(20);
    EXPECT_TRUE(rig.program.running());
}

TEST_F(StuckModuleInCalibration, GarbageBurstsLeaveItWorking)
{
    // Spread over the black, white and pattern phases (about 3.6 s in all).
    for (int nBurst = 0; nBurst < 10; ++nBurst) {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        rig.vp().ok("fault garbage 0 5000");
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return rig.program.log().contains("auto calibration success") ||
                   rig.program.log().contains("fail auto calibration") || !rig.program.running();
        },
        30000, 50))
        << "the calibration did not end\n" << rig.program.log().tail(20);
    EXPECT_TRUE(rig.program.log().contains("auto calibration success")) << rig.program.log().tail(20);
    EXPECT_TRUE(rig.program.waitTracking(15000));
    EXPECT_TRUE(penFollows(rig, 640, 400));
}
