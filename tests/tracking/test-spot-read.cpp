/*
 * Runs readSpotBytes() against a scripted driver and checks the exact calls it makes as well as
 * the bytes it returns. With bytes queued, the reader takes them at once under the usual timeout.
 * With an empty queue it raises the timeout, waits for a single byte, puts the usual timeout back
 * and then fetches whatever else the batch brought. Each table row sets up a BatchDriver, whose
 * log is compared with the expected call sequence, so a reordered or extra driver call fails the
 * test even if the bytes are right.
 */
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracking-link-io.h"
#include "tracking-test-stream.h"

using namespace slate;
using test::Bytes;

namespace {

constexpr FT_ULONG kUsualMs = 1;

// A driver as the spot stream meets it: bytes already held, and a batch
// that arrives while a read waits, but only when the read's timeout
// outlasts the gap to the next frame. Every call lands in the log.
struct BatchDriver {
    Bytes held;
    Bytes nextBatch;
    // Lies between the usual 1 ms and the 25 ms the reader asks for, so only the longer wait
    // reaches the next batch.
    FT_ULONG nFrameGapMs = 17;
    FT_ULONG nTimeoutMs = kUsualMs;
    bool bQueueFails = false;
    bool bTimeoutRefused = false;
    bool bReadFails = false;
    std::vector<std::string> log;

    // The callbacks capture this driver by pointer, so it must outlive the returned calls and stay
    // where it is.
    SpotStreamCalls calls()
    {
        SpotStreamCalls c;
        c.nUsualReadTimeoutMs = kUsualMs;
        c.queued = [this](FT_HANDLE, FT_DWORD* pBytes) {
            // The count is logged and handed out even when the call fails, so the reader has to go
            // by the status: with 50 bytes held and a failing queue it must still act as if there
            // were none.
            log.push_back("queued " + std::to_string(held.size()));
            *pBytes = FT_DWORD(held.size());
            return bQueueFails ? FT_STATUS(FT_IO_ERROR) : FT_STATUS(FT_OK);
        };
        c.setReadTimeout = [this](FT_HANDLE, FT_ULONG nMs) {
            log.push_back("timeout " + std::to_string(nMs));
            // The refused value is already in the log, but nTimeoutMs keeps the old one, so the
            // following read shows "waiting 1".
            if (bTimeoutRefused)
                return FT_STATUS(FT_IO_ERROR);
            nTimeoutMs = nMs;
            return FT_STATUS(FT_OK);
        };
        c.read = [this](FT_HANDLE, void* pBuffer, FT_DWORD nLength, FT_DWORD* pRead) {
            log.push_back("read " + std::to_string(nLength) + " waiting " + std::to_string(nTimeoutMs));
            *pRead = 0;
            if (bReadFails)
                return FT_STATUS(FT_IO_ERROR);
            // A batch arrives only while nothing is held and the timeout covers the gap: 25 >= 17
            // brings it in, 1 does not. Clearing nextBatch lets it arrive once.
            if (held.empty() && nTimeoutMs >= nFrameGapMs) {
                held = nextBatch;
                nextBatch.clear();
            }
            const FT_DWORD n = std::min<FT_DWORD>(nLength, FT_DWORD(held.size()));
            std::copy_n(held.begin(), n, static_cast<std::uint8_t*>(pBuffer));
            held.erase(held.begin(), held.begin() + n);
            *pRead = n;
            return FT_STATUS(FT_OK);
        };
        return c;
    }
};

// Steps of 7 modulo 256 repeat only after 256 bytes, so a lost, doubled or shifted byte shows in
// the comparison.
Bytes batch(int n)
{
    Bytes bytes(std::size_t(n), 0);
    for (int i = 0; i < n; ++i)
        bytes[std::size_t(i)] = std::uint8_t(i * 7 + 3);
    return bytes;
}

struct SpotReadCase {
    const char* pName;
    int nHeld;
    int nArriving;
    int nCapacity;
    void (*setUp)(BatchDriver&);
    int nExpectedBytes;  // from the front of held, then arriving
    std::vector<std::string> expectedCalls;
};

void PrintTo(const SpotReadCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

void none(BatchDriver&) {}

const std::vector<SpotReadCase>& spotReadCases()
{
    // In the first row the one-byte read brings in 230 bytes and takes one, so the queue then
    // reports 229, which are read with the timeout back at 1. When that first read yields nothing,
    // the queue is not asked again; when the raised timeout was refused, there is none to put
    // back.
    static const std::vector<SpotReadCase> cases = {
        {"EmptyQueueWaitsOnceForTheBatchAndTakesItWhole", 0, 230, 640, none, 230,
         {"queued 0", "timeout 25", "read 1 waiting 25", "timeout 1", "queued 229", "read 229 waiting 1"}},
        {"HeldBytesAreTakenWithoutWaiting", 90, 230, 640, none, 90, {"queued 90", "read 90 waiting 1"}},
        {"NoMoreThanTheBufferHolds", 1000, 0, 640, none, 640, {"queued 1000", "read 640 waiting 1"}},
        {"ABatchOfOneByte", 0, 1, 640, none, 1,
         {"queued 0", "timeout 25", "read 1 waiting 25", "timeout 1", "queued 0"}},
        {"NothingWithinTheWaitLeavesTheUsualTimeout", 0, 0, 640, none, 0,
         {"queued 0", "timeout 25", "read 1 waiting 25", "timeout 1"}},
        {"AFailedReadStillGetsTheUsualTimeoutBack", 0, 230, 640, [](BatchDriver& d) { d.bReadFails = true; }, 0,
         {"queued 0", "timeout 25", "read 1 waiting 25", "timeout 1"}},
        {"ARefusedTimeoutReadsWithTheUsualOne", 0, 230, 640, [](BatchDriver& d) { d.bTimeoutRefused = true; }, 0,
         {"queued 0", "timeout 25", "read 1 waiting 1"}},
        {"AFailedQueueCountsAsEmpty", 50, 0, 640, [](BatchDriver& d) { d.bQueueFails = true; }, 1,
         {"queued 50", "timeout 25", "read 1 waiting 25", "timeout 1", "queued 49"}},
    };
    return cases;
}

class SpotRead : public ::testing::TestWithParam<SpotReadCase> {};

TEST_P(SpotRead, CallsAndBytes)
{
    const SpotReadCase& c = GetParam();
    BatchDriver driver;
    driver.held = batch(c.nHeld);
    driver.nextBatch = batch(c.nArriving);
    c.setUp(driver);
    // Copied before the call, because reading drains held and nextBatch.
    Bytes expected = driver.held;
    test::appendBytes(expected, driver.nextBatch);
    expected.resize(std::size_t(c.nExpectedBytes));

    // Eight spare bytes follow the capacity passed on, and the first of them must keep its 0xEE.
    Bytes buffer(std::size_t(c.nCapacity) + 8, 0xEE);
    const int nGot = readSpotBytes(driver.calls(), nullptr, buffer.data(), c.nCapacity);

    EXPECT_EQ(driver.log, c.expectedCalls);
    ASSERT_EQ(nGot, c.nExpectedBytes);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + nGot), expected);
    EXPECT_EQ(buffer[std::size_t(c.nCapacity)], 0xEE) << "written past the buffer";
    // Holds for failed reads too: a long timeout left behind would slow down the reads that
    // follow.
    EXPECT_EQ(driver.nTimeoutMs, kUsualMs);
}

INSTANTIATE_TEST_SUITE_P(Batches, SpotRead, ::testing::ValuesIn(spotReadCases()),
                         [](const auto& info) { return std::string(info.param.pName); });

}  // namespace
