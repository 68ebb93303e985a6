// Mode codes as complete sequences of packets, waits and reads. The expected
// sequences are written out step by step, the way the module must see them.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link-fixture.h"

using namespace slate;
using namespace slate::test;

namespace {

using Seq = std::vector<std::string>;

// Keeps the low 8 bits, so 0x1AB becomes "AB". Expected and observed sequences both format their
// bytes here, which lets them be compared as plain text.
std::string hex2(int n)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%02X", n & 0xFF);
    return text;
}

// One line per packet, wait or queue call, so a mismatch shows as a readable diff.
std::string lines(const Seq& seq)
{
    std::string text;
    for (const std::string& line : seq)
        text += line + '\n';
    return text;
}

// Keeps the order of the parts and adds nothing between them, so each wait has to be part of one
// of the joined sequences.
Seq join(std::initializer_list<Seq> parts)
{
    Seq all;
    for (const Seq& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Seq wait(int nMs) { return {"wait " + std::to_string(nMs)}; }
// The stop's drain of a silent module: a purge, the queue found the same
// over one poll, a purge.
Seq quietDrain() { return {"purge", "queue", "wait 2", "queue", "purge"}; }
// One register write and the pause after it: reg(0x64, 0xBB, 20) gives "reg 64=BB" and "wait 20".
// A wait of 0 leaves the second line out altogether, because a call without a pause logs no sleep;
// it does not become "wait 0".
Seq reg(int nAddress, int nValue, int nWaitMs = 10)
{
    Seq seq = {"reg " + hex2(nAddress) + "=" + hex2(nValue)};
    if (nWaitMs > 0)
        seq.push_back("wait " + std::to_string(nWaitMs));
    return seq;
}
// The list order is the expected order on the wire, and each write gets the default 10 ms wait. A
// register that needs another pause has to be added with reg().
Seq regs(std::initializer_list<std::pair<int, int>> writes)
{
    Seq seq;
    for (auto [nAddress, nValue] : writes)
        seq = join({seq, reg(nAddress, nValue)});
    return seq;
}
// Exactly two lines; EachCodeSelectsItsOutputAndRegisterMode cuts this many out of a sequence with
// a fixed + 2.
Seq output(int nMode) { return {"output " + std::to_string(nMode), "wait 10"}; }
// Stop: stream off, flush, then a 100 ms drain of a silent module.
Seq stop() { return join({{"stream 0", "wait 10", "flush FF", "wait 10", "wait 100"}, quietDrain()}); }
Seq start() { return {"stream 1", "wait 10"}; }
// A view change on a running stream: one purge.
Seq quickDrain() { return {"purge"}; }

// The 0xAC group: the pattern, 0x8E..0x93, the pattern again.
Seq acGroup(int nAc, std::initializer_list<int> values8Eto93)
{
    // Six values run from 0x8E up to 0x93. With the pattern before and after them that makes eight
    // writes, or sixteen lines with their waits.
    Seq seq = reg(0xAC, nAc);
    int nAddress = 0x8E;
    for (int nValue : values8Eto93)
        seq = join({seq, reg(nAddress++, nValue)});
    return join({seq, reg(0xAC, nAc)});
}
Seq acPen() { return acGroup(0x7F, {0x4E, 0x01, 0x08, 0x10, 0x1F, 0x01}); }
Seq acAutoCal() { return acGroup(0x2F, {0xFF, 0x01, 0x08, 0x10, 0x1F, 0x01}); }
Seq acFinger() { return acGroup(0x2F, {0x08, 0x1F, 0x06, 0x08, 0xFF, 0x00}); }

// Clears 0x3E first, then sets the eight registers 0x35 to 0x3C to 0x80 in ascending order.
Seq group3E()
{
    Seq seq = reg(0x3E, 0x00);
    for (int nAddress = 0x35; nAddress <= 0x3C; ++nAddress)
        seq = join({seq, reg(nAddress, 0x80)});
    return seq;
}

// Looks for the part as one unbroken run. Waits are lines too, so a group matches only if its
// order and its pauses are right and nothing else is mixed in.
bool contains(const Seq& seq, const Seq& part)
{
    return std::search(seq.begin(), seq.end(), part.begin(), part.end()) != seq.end();
}

// The fake's log in the same words.
Seq observed(const FakeD2xx& fake)
{
    // Turns the raw call log into the words the builders above use. A changed wording on one side
    // has to be made on the other as well, or the comparisons fail.
    Seq seq;
    for (const FakeEvent& e : fake.events) {
        if (e.strCall == "sleep") {
            seq.push_back("wait " + std::to_string(e.Args[0]));
        } else if (e.strCall == "FT_Read") {
            seq.push_back("read");
        } else if (e.strCall == "FT_GetQueueStatus") {
            seq.push_back("queue");
        } else if (e.strCall == "FT_Purge") {
            seq.push_back("purge");
        } else if (e.strCall == "FT_Write" && e.Bytes.size() == 6) {
            // Byte 1 selects the command and byte 4 holds the value; a register write has its
            // address in byte 3. Bytes 0 and 5 are not looked at, so these tests say nothing about
            // them.
            const auto& b = e.Bytes;
            switch (b[1]) {
            case 0x01: seq.push_back("stream " + std::to_string(b[4])); break;
            case 0x02: seq.push_back("flush " + hex2(b[4])); break;
            case 0x03: seq.push_back("reg " + hex2(b[3]) + "=" + hex2(b[4])); break;
            case 0x06: seq.push_back("output " + std::to_string(b[4])); break;
            // A command without a word of its own shows up with its bytes, so an unexpected packet
            // breaks the comparison instead of vanishing.
            default: seq.push_back("cmd " + hex2(b[1]) + " " + hex2(b[2]) + " " + hex2(b[3]) + " " + hex2(b[4]));
            }
        } else {
            // Other calls appear under their own name, and so does an FT_Write that is not 6 bytes
            // long.
            seq.push_back(e.strCall);
        }
    }
    return seq;
}

// Runs mode changes on module 0 against the fake driver. The log starts anew with each run, but
// the register image in the store carries over, so a second run may write less than the first.
// Tests that need the starting image after an earlier run put it back themselves.
class Modes : public LinkFixture {
protected:
    bool bWritten = false;  // what the last run's mode change answered
    // The cast lets a test pass numbers that are no known mode. The answer goes to bWritten and
    // the traffic is returned.
    Seq run(int nCode)
    {
        fake.clearLog();
        bWritten = link().setModuleMode(0, static_cast<ModuleMode>(nCode));
        return observed(fake);
    }
    // Register writes of a run, by address.
    static int writesOf(const Seq& seq, int nAddress)
    {
        // The "=" closes the address and rfind at position 0 ties the match to the start of the
        // line. Writes are counted whatever their value.
        const std::string prefix = "reg " + hex2(nAddress) + "=";
        return static_cast<int>(std::count_if(seq.begin(), seq.end(), [&](const std::string& s) {
            return s.rfind(prefix, 0) == 0;
        }));
    }
};

}  // namespace

TEST_F(Modes, CodeFourOnTheStartingImage)
{
    // The expected 0x46=0x01 further down depends on this lens selection: lens 0 would leave the
    // register alone and lens 1 would clear the bit.
    ASSERT_EQ(store.lensSelect(), 2);
    // Comes back as the value of register 0x00, in the full gain list and again in the short list
    // after it.
    store.setGainAlignment(0x1F);
    const Seq expected = join({
        stop(),
        output(1),
        wait(10),  // group 0x64; the alignment bit is already set, no write
        acPen(),
        reg(0x63, 0x30),
        // 0x13 moves from 0x8B to 0x88 (0x14 stays 0x40): the whole gain list
        regs({{0x14, 0x40}, {0x13, 0x88}, {0x00, 0x1F}, {0x01, 0x40}, {0x02, 0x40}, {0x03, 0x40},
              {0x10, 0xFF}, {0x08, 0x01}}),
        regs({{0x00, 0x1F}, {0x10, 0xFF}, {0x08, 0x01}}),
        group3E(),
        reg(0x46, 0x01),
        // 0xA6 keeps 0x20: no write
        reg(0x9C, 0x20),
        start(),
    });
    EXPECT_EQ(lines(run(4)), lines(expected));
}

TEST_F(Modes, CodeThreeInitialisesEverythingAndAgainAfterReplug)
{
    // Differs from code 4 in more than the missing start: 0x64 is written with its own 20 ms wait,
    // the gain list goes out once with 0x00 at zero, and 0x47, 0x49, 0x4A, 0xA6 and 0x9B are
    // written too.
    const Seq expected = join({
        stop(),
        output(0),
        wait(10), reg(0x64, 0xBB, 20),
        acPen(),
        reg(0x63, 0x30),
        regs({{0x14, 0x40}, {0x13, 0x88}, {0x00, 0x00}, {0x01, 0x40}, {0x02, 0x40}, {0x03, 0x40},
              {0x10, 0xFF}, {0x08, 0x01}}),
        group3E(),
        regs({{0x47, 0x18}, {0x49, 0x60}, {0x4A, 0x00}, {0x46, 0x01}}),
        regs({{0xA6, 0x20}, {0x9B, 0x00}, {0x9C, 0x20}}),
        // no start
    });
    EXPECT_EQ(lines(run(3)), lines(expected));
    // A replugged module has lost its registers; the image has not, and mode 0
    // writes everything regardless.
    EXPECT_EQ(lines(run(3)), lines(expected));
}

TEST_F(Modes, CodeFifteenTwiceWritesOnlyTheUnconditionalRegistersTheSecondTime)
{
    // The first run only brings the image to this mode's values; its traffic is not checked. In
    // the second, registers that already match are skipped, while the wait of the 0x64 group, the
    // 0xAC group, three gain registers and 0x9C remain.
    run(15);
    const Seq expected = join({
        wait(10),
        acPen(),
        regs({{0x00, 0x00}, {0x10, 0x00}, {0x08, 0x01}}),
        reg(0x9C, 0x20),
        quickDrain(),
    });
    EXPECT_EQ(lines(run(15)), lines(expected));
}

TEST_F(Modes, FingerAndAutomaticCalibrationGains)
{
    store.setGainFinger(0x123);  // cut to 8 bits
    const Seq finger = run(16);
    EXPECT_TRUE(contains(finger, acFinger()));
    // Two writes, as with code 4, where the full gain list and the short list each carry register
    // 0x00.
    EXPECT_EQ(writesOf(finger, 0x00), 2);
    EXPECT_NE(std::find(finger.begin(), finger.end(), "reg 00=23"), finger.end());

    // A 0 as second argument only prepares the step without sending it. Step 55 stands for 0x77,
    // which the following code 5 then writes to 0x00.
    link().setGainStep(55, 0, 0);
    const Seq autoCal = run(5);
    EXPECT_NE(std::find(autoCal.begin(), autoCal.end(), "reg 00=77"), autoCal.end());
    EXPECT_TRUE(contains(autoCal, acAutoCal()));

    // Code 14 takes its gain from the store, not from the step prepared above, and leaves it
    // behind as the link's current gain value.
    store.setGainAutoCal(0x2A);
    const Seq view = run(14);
    EXPECT_EQ(link().gainValue(), 0x2A);
    EXPECT_NE(std::find(view.begin(), view.end(), "reg 00=2A"), view.end());
    EXPECT_EQ(view.back(), "purge") << "a view change ends with a short drain";
}

TEST_F(Modes, ManualCaptureSetsTheCalibrationBitsAndLowerLevels)
{
    const Seq seq = run(6);
    // From the starting image 0x63 already has both bits set: only 0xA6 moves.
    EXPECT_EQ(writesOf(seq, 0x63), 0);
    // The image holds 0x20 in 0xA6; setting bit 0x04 gives 0x24. Because the value differs from
    // the image, it is written.
    EXPECT_NE(std::find(seq.begin(), seq.end(), "reg A6=24"), seq.end());
    for (const char* pWrite : {"reg 01=20", "reg 02=20", "reg 03=20", "reg 10=00"})
        EXPECT_NE(std::find(seq.begin(), seq.end(), pWrite), seq.end()) << pWrite;
}

TEST_F(Modes, TrackingFollowsTheCalibrationKindForItsBits)
{
    // Each row gives the number of writes expected for one calibration kind. A register is written
    // only when the wanted bit differs from the image: kind 3 clears the bit in 0x63, kind 2 sets
    // the one in 0xA6, and kinds 0 and 7 want what is already there.
    struct Row {
        int nCalibAction;
        int n63Writes, nA6Writes;
    };
    // From the starting image: 0x63 = 0xF0 (bit on), 0xA6 = 0x20 (bit off).
    const Row rows[] = {{3, 1, 0}, {2, 0, 1}, {0, 0, 0}, {7, 0, 0}};
    for (const Row& row : rows) {
        // Without this reset a row would start from the previous row's bits. After kind 3, for
        // example, kind 2 would have to set the bit in 0x63 again and its count of 0 would be
        // wrong.
        store.sensorRegs(0) = SensorRegImage{};
        store.setCalibAction(row.nCalibAction);
        const Seq seq = run(7);
        EXPECT_EQ(writesOf(seq, 0x63), row.n63Writes) << "CalibAction " << row.nCalibAction;
        EXPECT_EQ(writesOf(seq, 0xA6), row.nA6Writes) << "CalibAction " << row.nCalibAction;
        EXPECT_EQ(writesOf(seq, 0x9C), 1);
    }
}

TEST_F(Modes, LensZeroNeverWrites46OutsideModeZero)
{
    store.setLensSelect(0);
    // Codes 4 and 7 come round again at the end, so they are also tried on an image that the other
    // codes have already changed.
    for (int nCode : {4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 4, 7})
        EXPECT_EQ(writesOf(run(nCode), 0x46), 0) << "code " << nCode;
    EXPECT_EQ(store.sensorRegs(0).value(0x46), 0x00);
    // Code 3 writes the register whatever the lens, and so sets up the bit that lens 1 has to
    // clear below.
    EXPECT_EQ(writesOf(run(3), 0x46), 1);

    store.setLensSelect(1);
    EXPECT_EQ(writesOf(run(4), 0x46), 1) << "lens 1 clears the bit that mode 0 set";
    EXPECT_EQ(store.sensorRegs(0).value(0x46), 0x00);
}

TEST_F(Modes, StreamOnlyCodes)
{
    // Code 0 has no wait between "stream 0" and the flush, unlike stop(), so its sequence is
    // written out here.
    EXPECT_EQ(lines(run(0)), lines(join({{"stream 0", "flush FF", "wait 10", "wait 100"}, quietDrain()})));
    EXPECT_EQ(lines(run(19)), lines(join({stop(), output(4), start()})));
}

namespace {

// Which register mode a sequence programmed from the starting image, told by
// what only that mode writes.
int registerModeOf(const Seq& seq)
{
    const auto has = [&](const char* p) { return std::find(seq.begin(), seq.end(), p) != seq.end(); };
    if (has("reg 47=18"))
        return 0;
    if (contains(seq, acFinger()))
        return 7;
    if (contains(seq, acAutoCal()))
        return 2;
    if (has("reg 01=20"))
        return 3;
    // Modes 1 and 4 share the acPen group; register 0x10 tells them apart, with 0xFF for mode 1.
    if (contains(seq, acPen()))
        return has("reg 10=FF") ? 1 : 4;
    return -1;
}

}  // namespace

TEST_F(Modes, EachCodeSelectsItsOutputAndRegisterMode)
{
    struct Row {
        int nCode;
        int nOutput;        // -1: no stop, no output change, no start
        int nRegisterMode;  // -1: registers untouched
    };
    const Row rows[] = {
        {4, 1, 1},   {5, 1, 2},   {6, 1, 3},   {7, 4, 4},   {8, 1, 4},   {10, 4, 7},
        {11, 1, 7},  {12, 0, 4},  {17, 1, 4},  {18, 1, 7},  {19, 4, -1}, {13, -1, 1},
        {14, -1, 2}, {15, -1, 4}, {16, -1, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("code " + std::to_string(row.nCode));
        // registerModeOf needs the writes of a first run, so each code starts from a fresh image.
        store.sensorRegs(0) = SensorRegImage{};
        const Seq seq = run(row.nCode);
        EXPECT_EQ(registerModeOf(seq), row.nRegisterMode);
        if (row.nOutput < 0) {
            // Codes 13 to 16 change the view on a running stream: they must not stop it and must
            // end with the single purge.
            EXPECT_EQ(std::count(seq.begin(), seq.end(), "stream 0"), 0);
            const auto nDrain = static_cast<std::ptrdiff_t>(quickDrain().size());
            EXPECT_EQ(Seq(seq.end() - nDrain, seq.end()), quickDrain());
            continue;
        }
        // The slices below do iterator arithmetic on the sequence. A run shorter than these 14
        // lines (10, 2 and 2) has to end the test here, before they reach outside it.
        ASSERT_GE(seq.size(), stop().size() + output(0).size() + start().size());
        const auto nStop = static_cast<std::ptrdiff_t>(stop().size());
        EXPECT_EQ(Seq(seq.begin(), seq.begin() + nStop), stop());
        EXPECT_EQ(Seq(seq.begin() + nStop, seq.begin() + nStop + 2), output(row.nOutput));
        EXPECT_EQ(Seq(seq.end() - 2, seq.end()), start());
    }
}

TEST_F(Modes, UnknownCodeSendsNothing)
{
    // A copy, so a register changed by a rejected code shows up even though nothing was sent.
    const SensorRegImage before = store.sensorRegs(0);
    for (int nCode : {1, 2, 9, 20, -1, 255})
        EXPECT_TRUE(run(nCode).empty()) << "code " << nCode;
    EXPECT_EQ(store.sensorRegs(0), before);
    // An unknown register set and a module index of 2 must also send nothing. The last run cleared
    // the log, so the final check covers just these two calls.
    link().applyModeSettings(0, static_cast<RegisterSet>(5));
    EXPECT_FALSE(link().setModuleMode(2, ModuleMode::AlignmentGrey));
    EXPECT_TRUE(fake.events.empty());
}

TEST_F(Modes, RefusedPacketIsSkippedAndTheSequenceGoesOn)
{
    // All ten attempts at the "stream 0" packet are refused. The fake logs refused writes too,
    // which is why the line is counted ten times below.
    fake.failNext("FT_Write", 10);  // the whole first packet
    const Seq seq = run(19);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), "stream 0"), 10);
    EXPECT_FALSE(bWritten) << "a refused packet makes the mode change fail";
    // The refusals are used up by now, so this run shows that an earlier failure does not stick to
    // the answer.
    run(19);
    EXPECT_TRUE(bWritten);
    // Compared from the end of the run, so the lines between the ten attempts play no part. The
    // flush and everything after it must still arrive complete and in order.
    const Seq rest = join({{"flush FF", "wait 10", "wait 100"}, quietDrain(), output(4), start()});
    EXPECT_EQ(lines(Seq(seq.end() - static_cast<std::ptrdiff_t>(rest.size()), seq.end())), lines(rest));
}

// ---- the ZOL modules take fixed lists

TEST(ModesZol, FixedListsAndNoImage)
{
    // The link is given pointers to the store and the notifier, and the fake's loader and sleeper.
    // It is declared last so that it is destroyed before them.
    FakeD2xx fake;
    RecordingNotifier notifier;
    TempFolder folder;
    ConfigStore store(Edition::ZOL, folder.path());
    store.setDeviceHandle(0, fake.handle(0));
    ProjectorLink link(&store, &notifier, fake.loader(), fake.sleeper());
    const auto run = [&](int nCode) {
        fake.clearLog();
        link.setModuleMode(0, static_cast<ModuleMode>(nCode));
        return observed(fake);
    };

    EXPECT_EQ(lines(run(3)), lines(join({stop(), output(0)})));
    EXPECT_EQ(lines(run(5)), lines(join({stop(), output(1), start()})));
    EXPECT_EQ(lines(run(4)), lines(join({
                                 stop(), output(1),
                                 regs({{0xA6, 0x24}, {0x9B, 0x00}, {0x9C, 0x3C}, {0x13, 0x8A},
                                       {0x10, 0xFF}, {0x08, 0x01}, {0x00, 0x1E}}),
                                 start()})));
    // Codes 6 and 7 send the same list and differ only in the output mode before it, 1 and 4.
    const Seq spot = regs({{0xA6, 0x24}, {0x9B, 0x00}, {0x9C, 0xFF}, {0x13, 0x88}, {0x01, 0x04},
                           {0x02, 0x04}, {0x03, 0x04}, {0x10, 0x50}, {0x08, 0x00}, {0x00, 0x00}});
    EXPECT_EQ(lines(run(7)), lines(join({stop(), output(4), spot, start()})));
    EXPECT_EQ(lines(run(6)), lines(join({stop(), output(1), spot, start()})));
    EXPECT_EQ(lines(run(16)), lines(quickDrain())) << "finger mode has no list";
    // The fixed lists go out without being recorded in the image, so repeating a code cannot
    // shorten its list.
    EXPECT_EQ(store.sensorRegs(0), SensorRegImage{});
}

// ---- gain steps

using GainSteps = LinkFixture;

TEST_F(GainSteps, StartValues)
{
    // The starting value does not come from the step table: index 0 there stands for 0x00, as
    // StepDownStopsAtIndexZero shows.
    EXPECT_EQ(link().gainValue(), 15);
    EXPECT_EQ(link().gainIndex(), 0);
    EXPECT_EQ(link().gainOffset(), 0);
}

TEST_F(GainSteps, StepBeyondTheTableWritesItsLastValueWithoutWait)
{
    // The 1 as second argument sends the step at once. An index past the end is no error and gives
    // 0xFF.
    link().setGainStep(100, 1, 0);
    EXPECT_EQ(link().gainValue(), 0xFF);
    EXPECT_EQ(lines(observed(fake)), lines(reg(0x00, 0xFF, 0)));
}

TEST_F(GainSteps, PreparedStepSendsNothing)
{
    // The offset is added to the requested step, so 55 - 3 gives index 52 and the value 0x74. The
    // 0 as second argument keeps it off the wire.
    link().addGainOffset(-3);
    link().setGainStep(55, 0, 0);
    EXPECT_EQ(link().gainIndex(), 52);
    EXPECT_EQ(link().gainValue(), 0x74);
    EXPECT_TRUE(fake.events.empty());
}

TEST_F(GainSteps, StepDownStopsAtIndexZero)
{
    // A step down takes 16 off the index. From 10 that would be -6, so it stops at 0; from 40 it
    // gives 24, which is 0x18. setGainStep sends nothing here, so the log holds only the step
    // down.
    link().setGainStep(10, 0, 0);
    link().gainStepDown(1);
    EXPECT_EQ(link().gainIndex(), 0);
    EXPECT_EQ(link().gainValue(), 0x00);
    ASSERT_EQ(lines(observed(fake)), lines(reg(0x00, 0x00, 0)));
    EXPECT_EQ(fake.events[0].nDevice, 1);

    fake.clearLog();
    link().setGainStep(40, 0, 0);
    link().gainStepDown(0);
    EXPECT_EQ(link().gainIndex(), 24);
    EXPECT_EQ(lines(observed(fake)), lines(reg(0x00, 0x18, 0)));
}

TEST_F(GainSteps, DefaultStepHonoursTheOffset)
{
    // Offsets add up, 4 + 2 = 6, and the default step of 55 becomes index 61 with the value 0x7D.
    link().addGainOffset(4);
    link().addGainOffset(2);
    link().gainStepDefault(0);
    EXPECT_EQ(link().gainIndex(), 61);
    EXPECT_EQ(lines(observed(fake)), lines(reg(0x00, 0x7D, 0)));
    link().resetGainOffset();
    EXPECT_EQ(link().gainOffset(), 0);
}

// ---- the raw pieces the engineer mode and the controller use

using RawCommands = LinkFixture;

TEST_F(RawCommands, RegisterWriteStreamAndOutputMode)
{
    // Address and value are both cut to 8 bits, 0x1AB to 0xAB and 0x2CD to 0xCD, and the write is
    // followed by the usual 10 ms wait.
    link().writeRegister(0, 0x1AB, 0x2CD);
    EXPECT_EQ(lines(observed(fake)), lines(reg(0xAB, 0xCD)));

    fake.clearLog();
    EXPECT_TRUE(link().setStream(0, 1, 0));
    EXPECT_EQ(lines(observed(fake)), lines({"stream 1"}));

    fake.clearLog();
    // The last argument is the wait in milliseconds, and 0 means no sleep call at all, as in the
    // call above.
    link().setStream(0, 2, 5);  // anything but 1 stops, only 0 also flushes
    EXPECT_EQ(lines(observed(fake)), lines({"stream 0", "wait 5"}));

    fake.clearLog();
    link().setOutputMode(1, 4, 0);
    EXPECT_EQ(lines(observed(fake)), lines({"output 4"}));
    EXPECT_EQ(fake.events[0].nDevice, 1);
}
