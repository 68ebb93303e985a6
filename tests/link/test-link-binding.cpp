/*
 * Drives ProjectorLink against the fake D2XX table and checks library binding, device opening, the
 * bridge EEPROM checksum, device identification and the thin driver wrappers. Faults in the
 * library itself have to be arranged before the first link() call, because that call constructs
 * the link and construction binds the library. Failures of single driver calls are queued by call
 * name before the call they are to hit. The tests then compare the fake's ordered event log, the
 * notifier's messages and the returned status or handle, with clearLog() separating setup calls
 * from those under test.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link-fixture.h"

using namespace slate;
using namespace slate::test;

namespace {

// The "warning: " prefix comes from RecordingNotifier, so comparing with this text also checks
// which notifier method was called.
const std::string kDriverMissing = "warning: The driver did not install correctly.";
const std::string kRepairMessage =
    "info: A projector was not able to be detected.\n"
    "Please remove a USB cable, and connect after waiting for 10 seconds. ";

// Position matters here: MissingEntryPoint uses its parameter as an index into this list, with 0
// for FT_Write, 8 for FT_Purge and 21 for FT_WriteEE.
const std::vector<std::string> kLookupOrder = {
    "FT_Write",          "FT_Read",           "FT_Open",
    "FT_OpenEx",         "FT_SetBaudRate",    "FT_ListDevices",
    "FT_Close",          "FT_ResetDevice",    "FT_Purge",
    "FT_SetTimeouts",    "FT_GetQueueStatus", "FT_SetUSBParameters",
    "FT_GetLatencyTimer", "FT_SetLatencyTimer", "FT_SetFlowControl",
    "FT_CreateDeviceInfoList", "FT_EE_UASize", "FT_EE_UAWrite",
    "FT_EE_UARead",      "FT_EE_Read",        "FT_ReadEE",
    "FT_WriteEE",
};

// The entry points of D2xxApi in declaration order, by name.
std::vector<std::pair<std::string, bool>> boundEntries(const D2xxApi& api)
{
    // This order differs from kLookupOrder (FT_Read and FT_Write come after FT_Close here), so the
    // tests match the two lists by name, not by position.
    return {
        {"FT_Open", api.pOpen != nullptr},
        {"FT_OpenEx", api.pOpenEx != nullptr},
        {"FT_SetBaudRate", api.pSetBaudRate != nullptr},
        {"FT_ListDevices", api.pListDevices != nullptr},
        {"FT_Close", api.pClose != nullptr},
        {"FT_Read", api.pRead != nullptr},
        {"FT_Write", api.pWrite != nullptr},
        {"FT_ResetDevice", api.pResetDevice != nullptr},
        {"FT_Purge", api.pPurge != nullptr},
        {"FT_SetTimeouts", api.pSetTimeouts != nullptr},
        {"FT_GetQueueStatus", api.pGetQueueStatus != nullptr},
        {"FT_SetUSBParameters", api.pSetUSBParameters != nullptr},
        {"FT_GetLatencyTimer", api.pGetLatencyTimer != nullptr},
        {"FT_SetLatencyTimer", api.pSetLatencyTimer != nullptr},
        {"FT_SetFlowControl", api.pSetFlowControl != nullptr},
        {"FT_CreateDeviceInfoList", api.pCreateDeviceInfoList != nullptr},
        {"FT_EE_UASize", api.pEE_UASize != nullptr},
        {"FT_EE_UAWrite", api.pEE_UAWrite != nullptr},
        {"FT_EE_UARead", api.pEE_UARead != nullptr},
        {"FT_EE_Read", api.pEE_Read != nullptr},
        {"FT_ReadEE", api.pReadEE != nullptr},
        {"FT_WriteEE", api.pWriteEE != nullptr},
    };
}

// The log of one device opened without a repair: seven setup calls, then one FT_ReadEE per EEPROM
// word. With 128 words that makes 135 entries. The fake logs waits as "sleep" too, so a wait added
// to the opening would also break the comparison.
std::vector<std::string> openSequence()
{
    std::vector<std::string> calls = {"FT_Open",        "FT_ResetDevice", "FT_SetBaudRate",
                                      "FT_Purge",       "FT_ResetDevice", "FT_SetTimeouts",
                                      "FT_SetUSBParameters"};
    calls.insert(calls.end(), kBridgeEepromWords, "FT_ReadEE");
    return calls;
}

// The first list is taken by value, so the caller's copy stays unchanged and the same list can be
// passed twice, as in concat(once, once).
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// ---- binding

using Binding = LinkFixture;

TEST_F(Binding, CompleteLibraryBindsEveryEntryPointInOrderWithoutMessage)
{
    // Has to come before link(), which makes the link and fills this list.
    EXPECT_EQ(fake.resolvedNames, std::vector<std::string>{}) << "nothing before the link exists";
    ProjectorLink& l = link();
    EXPECT_EQ(fake.resolvedNames, kLookupOrder);
    EXPECT_TRUE(notifier.messages.empty());
    EXPECT_NE(l.api().hModule, nullptr);
    for (const auto& [name, bBound] : boundEntries(l.api()))
        EXPECT_TRUE(bBound) << name;
    // Binding only looks names up; nothing is called.
    EXPECT_TRUE(fake.events.empty());
}

TEST_F(Binding, AbsentLibraryWarnsOnceAndEveryCallFailsWithOne)
{
    fake.bLibraryPresent = false;
    ProjectorLink& l = link();
    EXPECT_EQ(notifier.messages, std::vector<std::string>{kDriverMissing});
    // When the library does not load, the binding gives up before the first name lookup.
    EXPECT_TRUE(fake.resolvedNames.empty());
    for (const auto& [name, bBound] : boundEntries(l.api()))
        EXPECT_FALSE(bBound) << name;

    // Silent failures.
    EXPECT_FALSE(l.openAll(1));
    EXPECT_FALSE(l.checkDevice(0));
    // A handle the fake knows, so the failures below come from the unbound entry points and not
    // from a bad handle.
    FT_HANDLE h = fake.handle(0);
    std::uint8_t buffer[16] = {};
    FT_DWORD n = 0;
    EXPECT_EQ(l.close(h), 1u);
    EXPECT_EQ(l.read(h, buffer, 16, &n), 1u);
    EXPECT_EQ(l.write(h, buffer, 16, &n), 1u);
    FT_DWORD locations[16] = {};
    EXPECT_EQ(l.listLocations(locations, &n), 1u);
    FT_PROGRAM_DATA data{};
    EXPECT_EQ(l.eeRead(h, &data), 1u);
    EXPECT_FALSE(l.sendCommand(0, 0x01, 0, 0, 1, 0));
    EXPECT_EQ(notifier.messages.size(), 1u) << "no message beyond the first warning";
    // Waits are accepted in the log because the retrying calls, such as sendCommand, may still
    // sleep between attempts that reach no driver.
    for (const FakeEvent& e : fake.events)
        EXPECT_EQ(e.strCall, "sleep") << "nothing reaches the driver";

    // Reporting wrappers repeat their message at every call.
    notifier.messages.clear();
    FT_WORD nWord = 0;
    // Two rounds show that a message is not suppressed after its first appearance: ten messages
    // are expected, in call order.
    for (int nRound = 0; nRound < 2; ++nRound) {
        EXPECT_EQ(l.countDevices(&n), 1u);
        EXPECT_EQ(l.uaWrite(h, buffer, 10), 1u);
        EXPECT_EQ(l.uaRead(h, buffer, 10, &n), 1u);
        EXPECT_EQ(l.eeReadWord(h, 0, &nWord), 1u);
        EXPECT_EQ(l.eeWriteWord(h, 0, 0), 1u);
    }
    const std::vector<std::string> once = {
        "info: FT_CreateDeviceInfoList is not valid!", "info: FT_EE_UAWrite is not valid!",
        "info: FT_EE_UARead is not valid!", "info: FT_ReadEE is not valid!",
        "info: FT_WriteEE is not valid!"};
    EXPECT_EQ(notifier.messages, concat(once, once));
}

class MissingEntryPoint : public LinkFixture, public ::testing::WithParamInterface<int> {};

// The binding stops at the first name it can't find. For parameter 8, nine names are looked up,
// the first eight are bound, and FT_Purge and the thirteen after it stay null, although the fake
// still offers those thirteen.
TEST_P(MissingEntryPoint, StopsTheBindingAtThatName)
{
    const int nMissing = GetParam();
    fake.removeEntryPoint(kLookupOrder[nMissing]);
    ProjectorLink& l = link();
    EXPECT_EQ(notifier.messages, std::vector<std::string>{kDriverMissing});
    // The range runs one past nMissing because the missing name itself was asked for before the
    // binding stopped.
    EXPECT_EQ(fake.resolvedNames,
              std::vector<std::string>(kLookupOrder.begin(), kLookupOrder.begin() + nMissing + 1));
    const std::vector<std::string> bound(kLookupOrder.begin(), kLookupOrder.begin() + nMissing);
    for (const auto& [name, bBound] : boundEntries(l.api())) {
        const bool bExpected = std::find(bound.begin(), bound.end(), name) != bound.end();
        EXPECT_EQ(bBound, bExpected) << name;
    }
    // Drops the warning from construction, so the one expected below belongs to the second attempt
    // alone.
    notifier.messages.clear();
    EXPECT_FALSE(l.bindLibrary());
    EXPECT_EQ(notifier.messages, std::vector<std::string>{kDriverMissing});
}

// The generator names each case after its entry point. GoogleTest accepts just letters, digits and
// underscores in such names, which the FT_ names satisfy.
INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, MissingEntryPoint, ::testing::Values(0, 8, 21),
                         [](const auto& info) { return kLookupOrder[info.param]; });

// ---- openAll

using OpenAll = LinkFixture;

TEST_F(OpenAll, OpensAndConfiguresEachDeviceInOrder)
{
    ASSERT_TRUE(link().openAll(2));
    // Device 0 is finished, checksum reads included, before device 1 is opened.
    EXPECT_EQ(fake.calls(), concat(openSequence(), openSequence()));
    EXPECT_EQ(link().deviceHandle(0), fake.handle(0));
    EXPECT_EQ(link().deviceHandle(1), fake.handle(1));
    EXPECT_EQ(link().deviceHandle(2), nullptr);
    EXPECT_TRUE(notifier.messages.empty());

    // Finds the first event of that name, which belongs to device 0. A call that was not made
    // gives an empty list, so the comparison fails instead of reading out of range.
    const auto args = [&](const char* pCall) {
        for (const FakeEvent& e : fake.events) {
            if (e.strCall == pCall)
                return e.Args;
        }
        return std::vector<std::uint32_t>{};
    };
    EXPECT_EQ(args("FT_Open"), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(args("FT_SetBaudRate"), (std::vector<std::uint32_t>{460800}));
    EXPECT_EQ(args("FT_Purge"), (std::vector<std::uint32_t>{FT_PURGE_RX}));
    EXPECT_EQ(args("FT_SetTimeouts"), (std::vector<std::uint32_t>{1, 1000}));
    EXPECT_EQ(args("FT_SetUSBParameters"), (std::vector<std::uint32_t>{65536, 65536}));
    // The checksum read walks words 0..127 of the new handle.
    int nWord = 0;
    // nWord is both the expected index and the count of reads seen. Events of device 1 are skipped
    // because its walk starts again at word 0.
    for (const FakeEvent& e : fake.events) {
        if (e.strCall == "FT_ReadEE" && e.nDevice == 0) {
            EXPECT_EQ(e.Args[0], static_cast<std::uint32_t>(nWord++));
        }
    }
    EXPECT_EQ(nWord, kBridgeEepromWords);
}

// One link serves all five rounds, so from the second round on openAll starts with device 0 still
// open and closes it first.
TEST_F(OpenAll, ConfigurationFailureStillMakesEveryCallThenFails)
{
    for (const char* pCall :
         {"FT_ResetDevice", "FT_SetBaudRate", "FT_Purge", "FT_SetTimeouts", "FT_SetUSBParameters"}) {
        SCOPED_TRACE(pCall);
        fake.clearLog();
        // Only the next call of that name fails. FT_ResetDevice is made twice per device, so its
        // round also shows that a later success does not hide an earlier failure.
        fake.failNext(pCall, 1, FT_IO_ERROR);
        EXPECT_FALSE(link().openAll(2));
        // Device 0 closed from the previous round only when it was open.
        std::vector<std::string> calls = fake.calls();
        calls.erase(std::remove(calls.begin(), calls.end(), "FT_Close"), calls.end());
        // The full sequence is expected, EEPROM reads included, because a failed setup step does
        // not cut the work on that device short.
        EXPECT_EQ(calls, openSequence()) << "device 1 is never opened";
        EXPECT_EQ(link().deviceHandle(0), fake.handle(0)) << "stays open";
    }
}

// Unlike a failed setup step, a failed open leaves no handle to configure, so neither device 0's
// setup nor the open of device 1 follows.
TEST_F(OpenAll, OpenFailureReturnsAtOnce)
{
    fake.failNext("FT_Open", 1, FT_DEVICE_NOT_FOUND);
    EXPECT_FALSE(link().openAll(2));
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"FT_Open"});
    EXPECT_EQ(link().deviceHandle(0), nullptr);
}

TEST_F(OpenAll, WrongChecksumOnTheSecondDeviceFailsAndKeepsBothOpen)
{
    // Word 127 holds the stored checksum, so flipping one bit of it is enough to cause a mismatch.
    fake.devices[1].EepromWords[127] ^= 0x0001;
    EXPECT_FALSE(link().openAll(2));
    EXPECT_EQ(link().deviceHandle(0), fake.handle(0));
    EXPECT_EQ(link().deviceHandle(1), fake.handle(1));
    // One message, from device 1. The repair does not rescue the opening: openAll still fails, and
    // the text asks the user to reconnect the projector.
    EXPECT_EQ(notifier.messages, std::vector<std::string>{kRepairMessage});
}

// openAll closes the handles it still holds, in slot order, before it opens anything. With a count
// of zero just that part remains, and the second call shows that the slots were emptied.
TEST_F(OpenAll, CountZeroClosesWhatWasOpenAndSucceeds)
{
    ASSERT_TRUE(link().openAll(2));
    fake.clearLog();
    EXPECT_TRUE(link().openAll(0));
    ASSERT_EQ(fake.calls(), (std::vector<std::string>{"FT_Close", "FT_Close"}));
    EXPECT_EQ(fake.events[0].nDevice, 0);
    EXPECT_EQ(fake.events[1].nDevice, 1);
    EXPECT_EQ(link().deviceHandle(0), nullptr);
    EXPECT_EQ(link().deviceHandle(1), nullptr);
    fake.clearLog();
    EXPECT_TRUE(link().openAll(0));
    EXPECT_TRUE(fake.events.empty()) << "nothing left to close";
}

// A lost module's handles are closed by the controller; the next discovery
// must not close them again (a freed handle, on a real driver).
TEST_F(OpenAll, AHandleClosedSinceIsNotClosedAgain)
{
    ASSERT_TRUE(link().openAll(2));
    // close() has to empty the slot that holds this handle. Otherwise openAll(0) below would log
    // two closes instead of one.
    link().close(link().deviceHandle(0));
    EXPECT_EQ(link().deviceHandle(0), nullptr);
    fake.clearLog();
    EXPECT_TRUE(link().openAll(0));
    ASSERT_EQ(fake.calls(), std::vector<std::string>{"FT_Close"});
    EXPECT_EQ(fake.events[0].nDevice, 1);
}

TEST_F(OpenAll, MoreDevicesThanHandleSlotsOpensTheFirstFour)
{
    fake.devices.resize(6);
    for (FakeDevice& device : fake.devices)
        device.sealChecksum();
    // A count above the number of slots is cut down rather than refused: devices 0 to 3 are opened
    // and the result is still true.
    EXPECT_TRUE(link().openAll(6));
    EXPECT_EQ(fake.count("FT_Open"), ProjectorLink::kHandleSlots);
    EXPECT_EQ(link().deviceHandle(3), fake.handle(3));
    EXPECT_EQ(link().deviceHandle(4), nullptr);
    // An index past the last slot is rejected instead of being used to look up a handle.
    EXPECT_FALSE(link().checkDevice(4));
}

// ---- bridge EEPROM checksum

using Checksum = LinkFixture;

TEST_F(Checksum, CorrectEepromPassesWithoutWrite)
{
    EXPECT_EQ(link().verifyEepromChecksum(fake.handle(0)), kLinkOk);
    EXPECT_EQ(fake.count("FT_ReadEE"), 128);
    EXPECT_EQ(fake.count("FT_WriteEE"), 0);
    EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(Checksum, WrongWordGetsOneWriteOfTheComputedValueAndTheMessage)
{
    const std::uint16_t nRight = fake.devices[0].EepromWords[127];
    // The cast wraps 0xFFFF + 1 to 0, so the stored word differs from the right one for every
    // starting value.
    fake.devices[0].EepromWords[127] = static_cast<std::uint16_t>(nRight + 1);
    // A repair has its own status instead of kLinkOk, which lets openAll fail even though the word
    // is now correct.
    EXPECT_EQ(link().verifyEepromChecksum(fake.handle(0)), kChecksumRepaired);
    ASSERT_EQ(fake.count("FT_WriteEE"), 1);
    // The write is also the last event, so the repaired word is not read back.
    EXPECT_EQ(fake.events.back().Args, (std::vector<std::uint32_t>{127, nRight}));
    EXPECT_EQ(fake.devices[0].EepromWords[127], nRight);
    EXPECT_EQ(notifier.messages, std::vector<std::string>{kRepairMessage});
    EXPECT_TRUE(fake.sleeps().empty());
}

TEST_F(Checksum, FailedRepairIsTriedOnceMoreAfterOneMillisecond)
{
    fake.devices[0].EepromWords[127] ^= 0x8000;
    fake.failNext("FT_WriteEE", 1, FT_EEPROM_WRITE_FAILED);
    EXPECT_EQ(link().verifyEepromChecksum(fake.handle(0)), kChecksumRepaired);
    const std::vector<std::string> calls = fake.calls();
    // The 128 word reads come first, so the log is long enough to take its last three entries.
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"FT_WriteEE", "sleep", "FT_WriteEE"}));
    EXPECT_EQ(fake.sleeps(), std::vector<int>{1});
    EXPECT_EQ(notifier.messages, std::vector<std::string>{kRepairMessage});
}

TEST_F(Checksum, UnreadableWordReadsAllWordsAndWritesNothing)
{
    fake.devices[0].EepromWords[127] ^= 0x0100;  // would need a repair if it were read
    // Just the first read fails, yet the other 127 are still made. A checksum worked out from an
    // incomplete image must not be written, so no repair follows.
    fake.failNext("FT_ReadEE", 1, FT_EEPROM_READ_FAILED);
    EXPECT_EQ(link().verifyEepromChecksum(fake.handle(0)), kChecksumReadFailed);
    EXPECT_EQ(fake.count("FT_ReadEE"), 128);
    EXPECT_EQ(fake.count("FT_WriteEE"), 0);
    EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(Checksum, UnboundWordReadReportsOnceNotPerWord)
{
    fake.removeEntryPoint("FT_ReadEE");
    ProjectorLink& l = link();
    // Binding stops at the missing FT_ReadEE and warns, so that warning is dropped here. The word
    // read reports at every call when unbound, and a plain walk over the EEPROM would give 128
    // messages.
    notifier.messages.clear();
    EXPECT_EQ(l.verifyEepromChecksum(fake.handle(0)), kChecksumReadFailed);
    EXPECT_EQ(notifier.messages, std::vector<std::string>{"info: FT_ReadEE is not valid!"});
}

// ---- checkDevice

using CheckDevice = LinkFixture;

TEST_F(CheckDevice, AcceptsTheFt232hBridgeAndKeepsItsSerial)
{
    ASSERT_TRUE(link().openAll(2));
    fake.clearLog();
    EXPECT_TRUE(link().checkDevice(1));
    EXPECT_EQ(fake.calls(), std::vector<std::string>{"FT_EE_Read"});
    EXPECT_EQ(fake.events[0].nDevice, 1);
    EXPECT_EQ(link().vendorId(), 0x0403);
    EXPECT_EQ(link().productId(), 0x6014);
    const auto& serial = link().serialBuffer();
    EXPECT_EQ(std::string(serial.data()), "FK000002");
    // "FK000002" fills the first eight bytes; the rest must be zero, not leftovers.
    EXPECT_TRUE(std::all_of(serial.begin() + 8, serial.end(), [](char c) { return c == 0; }));

    // The record as the driver expects it.
    EXPECT_EQ(fake.ProgramDataIn.Signature1, 0x00000000u);
    EXPECT_EQ(fake.ProgramDataIn.Signature2, 0xFFFFFFFFu);
    EXPECT_EQ(fake.ProgramDataIn.Version, 5u);
    // The ids go in as zero, so a read that fails leaves values that can't match the accepted
    // pair.
    EXPECT_EQ(fake.ProgramDataIn.VendorId, 0);
    EXPECT_EQ(fake.ProgramDataIn.ProductId, 0);
    EXPECT_TRUE(fake.bProgramStringsZeroed);
}

TEST_F(CheckDevice, RejectsAnotherFtdiProduct)
{
    fake.devices[0].nProductId = 0x6001;
    // Opening does not look at the product id, so the wrong product is turned away only by
    // checkDevice.
    ASSERT_TRUE(link().openAll(1));
    EXPECT_FALSE(link().checkDevice(0));
    EXPECT_EQ(link().productId(), 0) << "ids are kept only on acceptance";
}

TEST_F(CheckDevice, RetriesOnceAfterOneMillisecond)
{
    ASSERT_TRUE(link().openAll(1));
    fake.clearLog();
    fake.failNext("FT_EE_Read", 1, FT_EEPROM_READ_FAILED);
    EXPECT_TRUE(link().checkDevice(0));
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"FT_EE_Read", "sleep", "FT_EE_Read"}));
    EXPECT_EQ(fake.sleeps(), std::vector<int>{1});
}

TEST_F(CheckDevice, TwoFailedReadsCompareZeroedIdsAndReject)
{
    ASSERT_TRUE(link().openAll(1));
    fake.clearLog();
    fake.failNext("FT_EE_Read", 2, FT_EEPROM_READ_FAILED);
    // After the second failure the ids are compared all the same. They are still zero, so the
    // comparison is what rejects the device.
    EXPECT_FALSE(link().checkDevice(0));
    EXPECT_EQ(fake.count("FT_EE_Read"), 2);
}

TEST_F(CheckDevice, SerialBufferIsClearedBeforeEachRead)
{
    fake.devices[0].strSerial = "LONGSERIAL12345";
    fake.devices[1].strSerial = "AB";
    ASSERT_TRUE(link().openAll(2));
    ASSERT_TRUE(link().checkDevice(0));
    ASSERT_TRUE(link().checkDevice(1));
    const auto& serial = link().serialBuffer();
    EXPECT_EQ(std::string(serial.data()), "AB");
    // The string comparison alone would miss a leftover: copying "AB" and its terminator over
    // "LONGSERIAL12345" leaves "GSERIAL12345" from byte 3 on, which only this check sees.
    EXPECT_TRUE(std::all_of(serial.begin() + 2, serial.end(), [](char c) { return c == 0; }));
}

TEST_F(CheckDevice, OverlongSerialIsCutToSixteenBytesAndOverwritesNothing)
{
    fake.devices[0].strSerial = std::string(40, 'S');
    ASSERT_TRUE(link().openAll(1));
    ASSERT_TRUE(link().checkDevice(0));
    // The length is given because a full buffer has no terminator, and reading it as a C string
    // would run past its end.
    EXPECT_EQ(std::string(link().serialBuffer().data(), 16), std::string(16, 'S'));
    // Nothing in this test sets a gain, so a value other than 15 would mean that the serial copy
    // had changed other link state.
    EXPECT_EQ(link().gainValue(), 15);
}

// ---- other wrappers

using Wrappers = LinkFixture;

TEST_F(Wrappers, ListLocationsClearsTheLowHalfOfTheCountAndAsksForAllLocations)
{
    FT_DWORD locations[16] = {};
    FT_DWORD nCount = 0x00030005;
    EXPECT_EQ(link().listLocations(locations, &nCount), kLinkOk);
    ASSERT_EQ(fake.calls(), std::vector<std::string>{"FT_ListDevices"});
    // The fake logs the count as it was passed in: 0x00030005 with its low half cleared is
    // 0x00030000. The driver's answer then fills the low half, which is why the next check masks
    // it.
    EXPECT_EQ(fake.events[0].Args, (std::vector<std::uint32_t>{0x20000004, 0x00030000}));
    EXPECT_EQ(nCount & 0xFFFF, 2u);
    EXPECT_EQ(locations[0], 0x1000u);
    EXPECT_EQ(locations[1], 0x1001u);
}

TEST_F(Wrappers, CountDevicesAndPassThroughsReachTheDriver)
{
    FT_DWORD nCount = 0;
    EXPECT_EQ(link().countDevices(&nCount), kLinkOk);
    EXPECT_EQ(nCount, 2u);
    fake.failAlways("FT_Close", FT_INVALID_HANDLE);
    // The driver's status comes back unchanged and without a message, since the entry point is
    // bound and only the call failed.
    EXPECT_EQ(link().close(fake.handle(0)), FT_INVALID_HANDLE);
    EXPECT_TRUE(notifier.messages.empty());
}
