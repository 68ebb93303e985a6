// What the recorder and the replay add to the program's one-byte reads of
// the spot stream. Peers: for the replay, a locked buffer with a read index
// (the plainest stand-in device); for the recorder, the same library call
// without recording. Results are checked equal before timing; run pinned
// (taskset -c N) and with --benchmark_repetitions for min and median.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "session-recorder.h"
#include "session-replayer.h"

using namespace slate::session;

namespace {

constexpr std::size_t kStreamBytes = 1 << 20;

std::uint8_t streamByte(std::size_t i)
{
    return std::uint8_t(i * 131 + (i >> 7));
}

// One open whose whole stream is due at once: the reads measure the call,
// never a wait.
std::string dueSession()
{
    std::vector<Event> events;
    Event open;
    open.eKind = CallKind::Open;
    open.nHandle = 1;
    events.push_back(open);
    Event read;
    read.eKind = CallKind::Read;
    read.nHandle = 1;
    read.a = read.b = 4096;
    for (std::size_t nDone = 0; nDone < kStreamBytes; nDone += 4096) {
        read.bytes.resize(4096);
        for (std::size_t i = 0; i < 4096; ++i)
            read.bytes[i] = streamByte(nDone + i);
        events.push_back(read);
    }
    return encodeSession(events, false);
}

class LockedBuffer {
public:
    LockedBuffer()
    {
        m_bytes.resize(kStreamBytes);
        for (std::size_t i = 0; i < kStreamBytes; ++i)
            m_bytes[i] = streamByte(i);
    }
    FT_STATUS read(void* p, FT_DWORD n, FT_DWORD* pRead)
    {
        std::lock_guard lock(m_mutex);
        const std::size_t nTake = std::min<std::size_t>(n, m_bytes.size() - m_nPos);
        std::memcpy(p, m_bytes.data() + m_nPos, nTake);
        m_nPos += nTake;
        *pRead = FT_DWORD(nTake);
        return FT_OK;
    }
    void rewind() { m_nPos = 0; }

private:
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_nPos = 0;
};

Replayer* freshReplayer(const std::string& session, FT_HANDLE& h)
{
    auto* p = new Replayer;
    std::string strError;
    if (!p->load(session, strError) || p->open(0, &h) != FT_OK) {
        std::fprintf(stderr, "bench: %s\n", strError.c_str());
        std::abort();
    }
    return p;
}

// Both deliver the same stream, byte for byte.
void checkSameStream(const std::string& session)
{
    FT_HANDLE h = nullptr;
    std::unique_ptr<Replayer> pReplayer(freshReplayer(session, h));
    LockedBuffer peer;
    for (std::size_t i = 0; i < kStreamBytes; ++i) {
        std::uint8_t a = 0, b = 0;
        FT_DWORD na = 0, nb = 0;
        pReplayer->read(h, &a, 1, &na);
        peer.read(&b, 1, &nb);
        if (na != 1 || nb != 1 || a != b) {
            std::fprintf(stderr, "bench: the streams differ at byte %zu\n", i);
            std::abort();
        }
    }
}

void BM_ReplayOneByteRead(benchmark::State& state)
{
    static const std::string session = dueSession();
    static const bool bChecked = (checkSameStream(session), true);
    benchmark::DoNotOptimize(bChecked);
    FT_HANDLE h = nullptr;
    std::unique_ptr<Replayer> pReplayer(freshReplayer(session, h));
    std::size_t nLeft = kStreamBytes;
    std::uint64_t nSum = 0;
    for (auto _ : state) {
        if (nLeft == 0) {
            state.PauseTiming();
            pReplayer.reset(freshReplayer(session, h));
            nLeft = kStreamBytes;
            state.ResumeTiming();
        }
        std::uint8_t b = 0;
        FT_DWORD n = 0;
        pReplayer->read(h, &b, 1, &n);
        nSum += b;
        --nLeft;
    }
    benchmark::DoNotOptimize(nSum);
}
BENCHMARK(BM_ReplayOneByteRead);

void BM_LockedBufferOneByteRead(benchmark::State& state)
{
    LockedBuffer peer;
    std::size_t nLeft = kStreamBytes;
    std::uint64_t nSum = 0;
    for (auto _ : state) {
        if (nLeft == 0) {
            peer.rewind();
            nLeft = kStreamBytes;
        }
        std::uint8_t b = 0;
        FT_DWORD n = 0;
        peer.read(&b, 1, &n);
        nSum += b;
        --nLeft;
    }
    benchmark::DoNotOptimize(nSum);
}
BENCHMARK(BM_LockedBufferOneByteRead);

// The library the recorder passes to: a read that always has one byte.
FT_STATUS oneByte(FT_HANDLE, void* p, FT_DWORD, FT_DWORD* pRead)
{
    *static_cast<std::uint8_t*>(p) = 0x24;
    *pRead = 1;
    return FT_OK;
}

void BM_RecordedOneByteRead(benchmark::State& state)
{
    D2xxTable real;
    real.pRead = &oneByte;
    for (auto _ : state) {
        state.PauseTiming();
        // Memory mode; a fresh recorder each round keeps the session small.
        Recorder recorder(real, -1);
        state.ResumeTiming();
        for (int i = 0; i < 4096; ++i) {
            std::uint8_t b = 0;
            FT_DWORD n = 0;
            recorder.read(nullptr, &b, 1, &n);
            benchmark::DoNotOptimize(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_RecordedOneByteRead);

void BM_UnrecordedOneByteRead(benchmark::State& state)
{
    // Through a pointer, as the program calls the library.
    FT_Read_t volatile pRead = &oneByte;
    for (auto _ : state) {
        for (int i = 0; i < 4096; ++i) {
            std::uint8_t b = 0;
            FT_DWORD n = 0;
            pRead(nullptr, &b, 1, &n);
            benchmark::DoNotOptimize(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_UnrecordedOneByteRead);

}  // namespace

BENCHMARK_MAIN();
