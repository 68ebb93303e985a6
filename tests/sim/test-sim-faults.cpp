// Faults on request, and the device list under plugging and unplugging.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim-stream.h"
#include "test-sim-helpers.h"
#include "test-sim-program-data.h"

namespace slate::sim {
namespace {

using test::SimRig;

// The second module is a copy of the first, so it differs only where this function changes it.
// Passing an element of the vector to its own push_back is allowed: the standard makes the copy
// survive a reallocation.
Scenario twoModules()
{
    Scenario scenario = test::quietScenario();
    scenario.modules.push_back(scenario.modules[0]);
    scenario.modules[1].monitor.nX = 1920;
    return scenario;
}

// Starts from 99, so a call that reports success without storing a count cannot pass for an empty
// list. It uses EXPECT because the fatal ASSERT macros do not compile in a function that returns a
// value.
FT_DWORD deviceCount(SimRig& rig)
{
    FT_DWORD nCount = 99;
    EXPECT_EQ(rig.d2xx().createDeviceInfoList(&nCount), FT_OK);
    return nCount;
}

TEST(SimFaults, UnplugFailsTheHandleAndHidesTheModule)
{
    // The image stream runs before the cable goes, so the failures below hit a handle in full use,
    // not an idle one.
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    rig.readFor(handle, 20);  // mid-frame
    rig.module().unplug();
    EXPECT_EQ(deviceCount(rig), 0u);

    std::uint8_t buffer[640];
    FT_DWORD nDone = 0;
    FT_WORD nWord = 0;
    FT_DWORD nSize = 0;
    // Data, EEPROM and settings calls must all notice the loss. Each reports FT_IO_ERROR and not
    // FT_INVALID_HANDLE, because the program still owns the handle until it closes it.
    EXPECT_EQ(rig.d2xx().read(handle, buffer, 640, &nDone), FT_IO_ERROR);
    EXPECT_EQ(rig.d2xx().write(handle, buffer, 6, &nDone), FT_IO_ERROR);
    EXPECT_EQ(rig.d2xx().readEE(handle, 0, &nWord), FT_IO_ERROR);
    EXPECT_EQ(rig.d2xx().eeUaSize(handle, &nSize), FT_IO_ERROR);
    EXPECT_EQ(rig.d2xx().setTimeouts(handle, 1, 1000), FT_IO_ERROR);
    FT_HANDLE other = nullptr;
    EXPECT_EQ(rig.d2xx().open(0, &other), FT_DEVICE_NOT_FOUND);

    rig.module().plug();
    EXPECT_EQ(deviceCount(rig), 1u);
    EXPECT_EQ(rig.d2xx().read(handle, buffer, 640, &nDone), FT_IO_ERROR);  // the old handle stays dead
    // Closing a dead handle reports an error but still gives the handle up, which is why the
    // second close finds it invalid.
    EXPECT_NE(rig.d2xx().close(handle), FT_OK);
    EXPECT_EQ(rig.d2xx().close(handle), FT_INVALID_HANDLE);
    FT_HANDLE fresh = rig.open();
    ASSERT_NE(fresh, nullptr);
    // Power came back: the firmware starts over, stream off.
    EXPECT_FALSE(rig.module().isStreaming());
    EXPECT_EQ(rig.module().registers()[0x13], 0x8B);
}

// No stream is started, so no byte can satisfy the read, and with both timeouts at 0 it cannot
// expire either. Only the unplugging can end it; if the wake-up were missing, this test would
// hang.
TEST(SimFaults, UnplugWakesABlockedRead)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.d2xx().setTimeouts(handle, 0, 0);  // wait for the whole request
    std::thread unplugger([&] {
        // A real sleep that gives the main thread time to block. Should the unplug win the race
        // anyway, the read still fails with FT_IO_ERROR, so the result does not depend on the
        // timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rig.module().unplug();
    });
    std::uint8_t buffer[16];
    FT_DWORD nRead = 0;
    EXPECT_EQ(rig.d2xx().read(handle, buffer, sizeof buffer, &nRead), FT_IO_ERROR);
    unplugger.join();
}

TEST(SimFaults, CommandsAndCloseFromAnotherThreadWhileTheWorkerReads)
{
    // The program's split: the worker reads the stream while the GUI thread
    // writes packets and finally closes the handle under it.
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    std::atomic<bool> bReading{false};
    // Not atomic: only the worker writes it while it runs, and the main thread looks at it after
    // join(), which orders the two.
    FT_STATUS nLastStatus = FT_OK;
    std::atomic<std::uint64_t> nBytes{0};
    std::thread worker([&] {
        std::uint8_t piece[640];
        for (;;) {
            FT_DWORD nRead = 0;
            nLastStatus = rig.d2xx().read(handle, piece, sizeof piece, &nRead);
            // Set before the status check, so a first read that fails also releases the main
            // thread from its wait.
            bReading = true;
            if (nLastStatus != FT_OK)
                return;
            nBytes += nRead;
        }
    });
    while (!bReading)
        std::this_thread::yield();
    constexpr int kWrites = 200;
    // The loop index is the register value and stays below 200, so it fits a byte and the log can
    // be compared with it directly. A lost, doubled or reordered packet would show there.
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(rig.send(handle, 0x03, 0, 0x20, static_cast<std::uint8_t>(i)), FT_OK);
    // On a loaded machine the worker may not have seen a byte yet; the close
    // must still come while it reads a stream that flows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // If the ten seconds pass without a byte, the loop gives up and the byte count check below
    // fails, so a dead stream cannot hang the test.
    while (nBytes == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.d2xx().close(handle), FT_OK);
    worker.join();
    // The worker must learn that its handle is closed, which is a different status from the
    // FT_IO_ERROR of an unplugged module.
    EXPECT_EQ(nLastStatus, FT_INVALID_HANDLE);
    EXPECT_GT(nBytes.load(), 0u);
    const std::vector<RegisterWrite> log = rig.module().writeLog();
    // Only register writes enter this log. startImage sends six packets, but its output mode and
    // stream packets do not count, which leaves 4 + 200 = 204 entries.
    ASSERT_EQ(log.size(), 4u + kWrites);  // after the four of startImage
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(log[4 + static_cast<std::size_t>(i)].nValue, i);
}

TEST(SimFaults, CloseWakesABlockedRead)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.d2xx().setTimeouts(handle, 0, 0);  // wait for the whole request
    std::atomic<bool> bClosed{false};
    std::thread closer([&] {
        // Waits until the module has counted a read, so the close meets a call already under way.
        // The count must therefore rise when a read begins: if it rose only at the end, both
        // threads would wait for each other.
        while (!rig.module().stats().nReads)
            std::this_thread::yield();
        bClosed = rig.d2xx().close(handle) == FT_OK;
    });
    std::uint8_t buffer[16];
    FT_DWORD nRead = 0;
    EXPECT_EQ(rig.d2xx().read(handle, buffer, sizeof buffer, &nRead), FT_INVALID_HANDLE);
    closer.join();
    EXPECT_TRUE(bClosed);
}

TEST(SimFaults, DeviceListFollowsPluggedModules)
{
    SimRig rig(twoModules());
    EXPECT_EQ(deviceCount(rig), 2u);
    FT_DWORD locations[16] = {};
    FT_DWORD nCount = 0;
    ASSERT_EQ(rig.d2xx().listDevices(locations, &nCount, FT_LIST_ALL | FT_OPEN_BY_LOCATION), FT_OK);
    ASSERT_EQ(nCount, 2u);
    // The list keeps the order of the scenario's modules. The checks below rely on this to tell
    // which module took over index 0.
    EXPECT_EQ(locations[0], rig.module(0).location());
    EXPECT_EQ(locations[1], rig.module(1).location());

    // rig.module() goes on counting by the place in the scenario, while the driver calls count
    // only the plugged modules. From here on driver index 0 means rig.module(1).
    rig.module(0).unplug();
    ASSERT_EQ(rig.d2xx().listDevices(locations, &nCount, FT_LIST_ALL | FT_OPEN_BY_LOCATION), FT_OK);
    ASSERT_EQ(nCount, 1u);
    EXPECT_EQ(locations[0], rig.module(1).location());
    char serial[64] = {};
    // With FT_LIST_BY_INDEX the first argument is the index itself, carried in the pointer, and
    // not an address.
    ASSERT_EQ(rig.d2xx().listDevices(reinterpret_cast<void*>(std::uintptr_t{0}), serial,
                                     FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_OK);
    EXPECT_STREQ(serial, "SWVP0002");
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(rig.d2xx().open(0, &handle), FT_OK);  // device 0 is now the second module
    EXPECT_TRUE(rig.module(1).isOpen());
    FT_HANDLE again = nullptr;
    // The serial number is found, but the module is already held by the first handle, so the
    // answer is FT_DEVICE_NOT_OPENED and not FT_DEVICE_NOT_FOUND.
    EXPECT_EQ(rig.d2xx().openEx(const_cast<char*>("SWVP0002"), FT_OPEN_BY_SERIAL_NUMBER, &again),
              FT_DEVICE_NOT_OPENED);
}

TEST(SimFaults, StalledReadBlocksForTheAskedTime)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    // The stall outweighs both the 1 ms read timeout set by rig.open() and the running stream: the
    // read takes the full 3500 ms and then returns FT_OK with 0 bytes. The time passes on the
    // rig's stepped clock, so the test does not really wait.
    rig.module().stallNextRead(3500);
    std::uint8_t buffer[640];
    FT_DWORD nRead = 99;
    const std::int64_t nStartNs = rig.clock().nowNs();
    ASSERT_EQ(rig.d2xx().read(handle, buffer, 640, &nRead), FT_OK);
    EXPECT_EQ(nRead, 0u);
    EXPECT_GE(rig.clock().nowNs() - nStartNs, 3500 * kNsPerMs);
    // The next read is back to normal.
    const std::int64_t nNextNs = rig.clock().nowNs();
    ASSERT_EQ(rig.d2xx().read(handle, buffer, 640, &nRead), FT_OK);
    EXPECT_LE(rig.clock().nowNs() - nNextNs, 1 * kNsPerMs);
}

TEST(SimFaults, StalledReadBlocksInRealTimeToo)
{
    // Built by hand because SimRig would put in its stepped clock. No clock is given here, so the
    // stall has to last in real time and is measured with steady_clock.
    ProjectorOptions options;
    options.scenario = test::quietScenario();
    VirtualProjector projector(std::move(options));
    D2xx d2xx(projector);
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(d2xx.open(0, &handle), FT_OK);
    d2xx.setTimeouts(handle, 1, 1000);
    projector.module(0).stallNextRead(150);
    std::uint8_t buffer[16];
    FT_DWORD nRead = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(d2xx.read(handle, buffer, sizeof buffer, &nRead), FT_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

// The count goes down by one with each write. The two failed packets never reach the firmware, so
// the log holds a single entry and the register has the third value.
TEST(SimFaults, FailingWritesForTheNextPackets)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.module().failWrites(2);
    EXPECT_EQ(rig.send(handle, 0x03, 0, 0x20, 1), FT_IO_ERROR);
    EXPECT_EQ(rig.send(handle, 0x03, 0, 0x20, 2), FT_IO_ERROR);
    EXPECT_EQ(rig.send(handle, 0x03, 0, 0x20, 3), FT_OK);
    ASSERT_EQ(rig.module().writeLog().size(), 1u);
    EXPECT_EQ(rig.module().registers()[0x20], 3);
}

TEST(SimFaults, GarbageBytesComeAheadOfTheNextFrame)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.startSpots(handle);
    rig.readFor(handle, 40, 1);
    rig.module().injectGarbage(7);
    std::vector<std::uint8_t> stream = rig.readFor(handle, 40, 1);
    // Spot frames without an upload are single end records; the garbage
    // sits between two of them.
    ASSERT_GE(stream.size(), 27u);
    const std::size_t nRecords = stream.size() / 10;
    // Records are 10 bytes, so a remainder of 7 means whole records plus the garbage: 27 bytes,
    // for example, are two records and 7 extra. The parser finding as many frames as there are
    // records shows that none was damaged.
    EXPECT_EQ(stream.size() % 10, 7u);
    EXPECT_GE(nRecords, 2u);
    EXPECT_EQ(test::parseSpotFrames(stream).size(), nRecords);
}

TEST(SimFaults, GarbageWithTheStreamOffArrivesAtOnce)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    // With no frame to wait for, the bytes go straight into the receive queue, where they can be
    // counted without a read.
    rig.module().injectGarbage(33);
    FT_DWORD nQueued = 0;
    ASSERT_EQ(rig.d2xx().getQueueStatus(handle, &nQueued), FT_OK);
    EXPECT_EQ(nQueued, 33u);
}

TEST(SimFaults, FramesOneByteShortOrLong)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    rig.startImage(handle);
    // The three readings are joined before splitting, since a frame may begin in one and end in
    // the next.
    std::vector<std::uint8_t> stream = rig.readFor(handle, 20, 640);
    rig.module().shortFrames(1);
    const auto more = rig.readFor(handle, 17, 640);
    stream.insert(stream.end(), more.begin(), more.end());
    rig.module().longFrames(2);
    const auto rest = rig.readFor(handle, 200, 640);
    stream.insert(stream.end(), rest.begin(), rest.end());
    const auto frames = test::splitGreyFrames(stream);
    std::vector<int> deltas;
    // The size is made signed before the subtraction, so a frame with a byte missing gives -1 and
    // not a huge unsigned number.
    for (const auto& frame : frames)
        deltas.push_back(static_cast<int>(frame.size()) - kFrameBytes);
    // The frames in flight when the faults came are whole; the next ones not.
    ASSERT_GE(deltas.size(), 8u);
    const std::vector<int> wanted{0, 0, -1, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<int>(deltas.begin(), deltas.begin() + 8), wanted);
}

TEST(SimFaults, WrongChecksumAndFailingEepromReads)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    EXPECT_TRUE(rig.module().eeprom().isChecksumValid());
    rig.module().corruptChecksum();
    EXPECT_FALSE(rig.module().eeprom().isChecksumValid());

    // Both kinds of EEPROM read draw on the same count: eeRead uses up the first failure, readEE
    // the second, and the third call works. It succeeds with the checksum still wrong, so the
    // checksum does not block reading.
    rig.module().failEepromReads(2);
    test::ProgramDataRecord record;
    FT_PROGRAM_DATA& data = record.data;
    EXPECT_EQ(rig.d2xx().eeRead(handle, &data), FT_EEPROM_READ_FAILED);
    FT_WORD nWord = 0;
    EXPECT_EQ(rig.d2xx().readEE(handle, 1, &nWord), FT_EEPROM_READ_FAILED);
    EXPECT_EQ(rig.d2xx().eeRead(handle, &data), FT_OK);
    EXPECT_EQ(data.VendorId, 0x0403);
    EXPECT_STREQ(record.serial, "SWVP0001");
}

TEST(SimFaults, BadCallsAreRefusedNotCrashed)
{
    SimRig rig;
    FT_HANDLE handle = rig.open();
    FT_DWORD nDone = 0;
    FT_WORD nWord = 0;
    EXPECT_EQ(rig.d2xx().read(reinterpret_cast<FT_HANDLE>(0x1234), nullptr, 0, &nDone), FT_INVALID_HANDLE);
    EXPECT_EQ(rig.d2xx().read(handle, nullptr, 10, &nDone), FT_INVALID_PARAMETER);
    EXPECT_EQ(rig.d2xx().readEE(handle, 128, &nWord), FT_INVALID_PARAMETER);
    EXPECT_EQ(rig.d2xx().writeEE(handle, 4000, 1), FT_INVALID_PARAMETER);
    std::vector<std::uint8_t> big(1000);
    EXPECT_EQ(rig.d2xx().eeUaWrite(handle, big.data(), 1000), FT_INVALID_PARAMETER);
    // D2XX takes transfer sizes in multiples of 64 bytes; 100 is not one, while the 65536 used by
    // rig.open() is.
    EXPECT_EQ(rig.d2xx().setUsbParameters(handle, 100, 100), FT_INVALID_PARAMETER);
    // All fields are zero, but D2XX expects Signature2 to be 0xFFFFFFFF, so the structure is
    // refused before it is filled.
    FT_PROGRAM_DATA unsigned_{};  // signatures missing
    EXPECT_EQ(rig.d2xx().eeRead(handle, &unsigned_), FT_INVALID_PARAMETER);
    EXPECT_EQ(rig.d2xx().listDevices(nullptr, nullptr, 0), FT_INVALID_PARAMETER);
    FT_HANDLE none = nullptr;
    EXPECT_EQ(rig.d2xx().open(5, &none), FT_DEVICE_NOT_FOUND);
    // None of the refused calls may harm the handle, so it still closes normally, once.
    EXPECT_EQ(rig.d2xx().close(handle), FT_OK);
    EXPECT_EQ(rig.d2xx().close(handle), FT_INVALID_HANDLE);
}

}  // namespace
}  // namespace slate::sim
