// Reception and image-utility costs. The piece parser runs over a grey
// stream in 640-byte pieces next to its peer (each piece copied behind the
// held marker bytes and searched with memmem) and next to the two limits: a
// plain memcpy of the same pieces (from cache) and one copy of a buffer far
// larger than the caches (memory bandwidth). The parser and the peer are
// checked to deliver the same bytes before anything is timed.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "test-sim-helpers.h"
#include "tracking-cvutils.h"
#include "tracking-reception.h"

using namespace slate;

// Counts heap allocations, so the piece loop can show it makes none.
static std::atomic<long> g_nAllocations{0};

void* operator new(std::size_t nSize)
{
    ++g_nAllocations;
    if (void* p = std::malloc(nSize ? nSize : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr int kStreamFrames = 8;

enum Content { kCameraView = 0, kUniformNoise = 1, kSimRecording = 2, kDark = 3, kBright = 4 };

// What the module sends in the grey modes: a dark infrared background (values
// around 0x24 = "$", the worst case for the marker search), the brighter
// screen trapezoid, sensor noise.
cv::Mat cameraFrame(int nSeed)
{
    cv::Mat img(kFrameHeight, kFrameWidth, CV_8UC1);
    cv::RNG rng{std::uint64_t(nSeed)};
    rng.fill(img, cv::RNG::NORMAL, 34, 6);
    const std::vector<cv::Point> screen = {{150, 15}, {450, 15}, {470, 135}, {130, 135}};
    cv::Mat bright(img.size(), CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(bright, screen, cv::Scalar(60));
    img += bright;
    return img;
}

cv::Mat noiseFrame(int nSeed)
{
    cv::Mat img(kFrameHeight, kFrameWidth, CV_8UC1);
    cv::RNG rng{std::uint64_t(nSeed)};
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    return img;
}

// The virtual projector's grey stream in the alignment settings, as the
// piece loop would have read it (sensor noise on, its default view).
// The black calibration screen: every pixel close to "$" and "&".
cv::Mat darkFrame(int nSeed)
{
    cv::Mat img(kFrameHeight, kFrameWidth, CV_8UC1);
    cv::RNG rng{std::uint64_t(nSeed)};
    rng.fill(img, cv::RNG::NORMAL, 37, 2);
    return img;
}

// The white calibration screen, near saturation.
cv::Mat brightFrame(int nSeed)
{
    cv::Mat img(kFrameHeight, kFrameWidth, CV_8UC1);
    cv::RNG rng{std::uint64_t(nSeed)};
    rng.fill(img, cv::RNG::NORMAL, 230, 15);
    return img;
}

cv::Mat frameOf(Content eContent, int nSeed)
{
    switch (eContent) {
    case kUniformNoise:
        return noiseFrame(nSeed);
    case kDark:
        return darkFrame(nSeed);
    case kBright:
        return brightFrame(nSeed);
    default:
        return cameraFrame(nSeed);
    }
}

std::vector<std::uint8_t> recordedSimStream()
{
    sim::test::SimRig rig(sim::test::quietScenario(1.5));
    const FT_HANDLE hDevice = rig.open();
    rig.startImage(hDevice);
    constexpr std::int64_t kRecordMs = 140;
    return rig.readFor(hDevice, kRecordMs, kPieceBytes);
}

std::vector<std::uint8_t> greyStream(Content eContent)
{
    std::vector<std::uint8_t> stream;
    if (eContent == kSimRecording) {
        static const std::vector<std::uint8_t> recorded = recordedSimStream();
        stream = recorded;
        stream.resize(stream.size() / kPieceBytes * kPieceBytes);
        return stream;
    }
    for (int f = 0; f < kStreamFrames; ++f) {
        stream.insert(stream.end(), kFrameMarker.begin(), kFrameMarker.end());
        const cv::Mat img = frameOf(eContent, f);
        stream.insert(stream.end(), img.datastart, img.dataend);
    }
    // Whole pieces only, as the module's reads deliver them.
    stream.resize(stream.size() / kPieceBytes * kPieceBytes);
    return stream;
}

void setLabel(benchmark::State& state)
{
    static const char* const kLabels[] = {"camera view", "uniform noise", "virtual projector", "dark",
                                          "bright"};
    state.SetLabel(kLabels[state.range(0)]);
}

// Runs perPiece over the stream, one 640-byte piece at a time.
template <typename PerPiece>
void overPieces(benchmark::State& state, PerPiece perPiece)
{
    const auto stream = greyStream(Content(state.range(0)));
    for (auto _ : state) {
        for (std::size_t nAt = 0; nAt < stream.size(); nAt += kPieceBytes) {
            perPiece(stream.data() + nAt);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
    setLabel(state);
}

// The grey stream cut as a strong engineer writes it first: the piece
// copied behind the marker bytes held from the last one, memmem for the
// marker; without one, a marker's beginning at the end is held back.
class MemmemPeer {
public:
    // Calls deliver(data, length, bTail) with the old frame's tail (bTail)
    // and then the new data, as the piece loop hands them on.
    template <typename Deliver>
    void parse(const std::uint8_t* pPiece, int nRead, Deliver deliver)
    {
        std::memcpy(m_buffer.data() + m_nHeld, pPiece, std::size_t(nRead));
        const int nAll = m_nHeld + nRead;
        m_nHeld = 0;
        const void* pMarker = memmem(m_buffer.data(), std::size_t(nAll), kFrameMarker.data(), kMarkerBytes);
        if (pMarker) {
            const int nAt = int(static_cast<const std::uint8_t*>(pMarker) - m_buffer.data());
            deliver(m_buffer.data(), nAt, true);
            deliver(m_buffer.data() + nAt + kMarkerBytes, nAll - nAt - kMarkerBytes, false);
            return;
        }
        int nHold = std::min(kMarkerBytes - 1, nAll);
        while (nHold > 0 && std::memcmp(m_buffer.data() + nAll - nHold, kFrameMarker.data(), std::size_t(nHold)) != 0)
            --nHold;
        deliver(m_buffer.data(), nAll - nHold, false);
        std::memmove(m_buffer.data(), m_buffer.data() + nAll - nHold, std::size_t(nHold));
        m_nHeld = nHold;
    }

private:
    std::array<std::uint8_t, kPieceDataBytes> m_buffer{};
    int m_nHeld = 0;
};

// Frames as the bytes handed on cut them: a new one at each tail.
using Delivered = std::vector<std::vector<std::uint8_t>>;

void collect(Delivered& frames, const std::uint8_t* p, int n, bool bTail)
{
    if (frames.empty())
        frames.emplace_back();
    frames.back().insert(frames.back().end(), p, p + n);
    if (bTail)
        frames.emplace_back();
}

// Whether the parser and the peer hand on the same bytes in the same frames.
bool sameAsPeer(const std::vector<std::uint8_t>& stream)
{
    Delivered ours;
    Delivered peer;
    PieceRecord piece;
    ReceptionState reception;
    MemmemPeer memmemPeer;
    for (std::size_t nAt = 0; nAt < stream.size(); nAt += kPieceBytes) {
        piece.nRead = kPieceBytes;
        if (parsePiece(stream.data() + nAt, piece, reception) != 0)
            return false;
        if (reception.bFrameStart)
            collect(ours, piece.data.data() + piece.nTailPos, piece.nTailSize, true);
        collect(ours, piece.data.data() + piece.nPos, piece.nSize, false);
        memmemPeer.parse(stream.data() + nAt, kPieceBytes,
                         [&](const std::uint8_t* p, int n, bool bTail) { collect(peer, p, n, bTail); });
    }
    return ours == peer && ours.size() > 2;
}

void BM_PieceParse(benchmark::State& state)
{
    if (!sameAsPeer(greyStream(Content(state.range(0))))) {
        state.SkipWithError("the parser and the memmem peer differ");
        return;
    }
    PieceRecord piece;
    ReceptionState reception;
    overPieces(state, [&](const std::uint8_t* pPiece) {
        piece.nRead = kPieceBytes;
        benchmark::DoNotOptimize(parsePiece(pPiece, piece, reception));
    });
}

void BM_PieceMemmemPeer(benchmark::State& state)
{
    MemmemPeer peer;
    int nDelivered = 0;
    overPieces(state, [&](const std::uint8_t* pPiece) {
        peer.parse(pPiece, kPieceBytes, [&](const std::uint8_t*, int n, bool) { nDelivered += n; });
    });
    benchmark::DoNotOptimize(nDelivered);
}

// The cached limit: each piece copied once, nothing looked at.
void BM_PieceMemcpy(benchmark::State& state)
{
    PieceRecord piece;
    overPieces(state, [&](const std::uint8_t* pPiece) {
        std::memcpy(piece.data.data(), pPiece, kPieceBytes);
    });
}

void contents(benchmark::internal::Benchmark* b)
{
    for (Content e : {kCameraView, kUniformNoise, kDark, kBright, kSimRecording})
        b->Arg(e);
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_PieceParse)->Apply(contents);
BENCHMARK(BM_PieceMemmemPeer)->Apply(contents);
BENCHMARK(BM_PieceMemcpy)->Apply(contents);

// The memory limit: one copy of a buffer far beyond the caches.
void BM_MemcpyDram(benchmark::State& state)
{
    constexpr std::size_t kBytes = std::size_t(256) << 20;
    std::vector<std::uint8_t> from(kBytes, 0x5A);
    std::vector<std::uint8_t> to(kBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}
BENCHMARK(BM_MemcpyDram)->Unit(benchmark::kMillisecond);

// The whole path of a grey state: link read (here from memory), parse, frame
// assembly and the handler's whole-frame test.
void BM_PieceLoopWithAssembler(benchmark::State& state)
{
    const auto stream = greyStream(Content(state.range(0)));
    std::size_t nAt = 0;
    const LinkReadFn read = [&](FT_HANDLE, void* p, FT_DWORD n, FT_DWORD* pRead) {
        const std::size_t nCopy = std::min<std::size_t>(n, stream.size() - nAt);
        std::memcpy(p, stream.data() + nAt, nCopy);
        nAt += nCopy;
        *pRead = FT_DWORD(nCopy);
        return FT_STATUS(FT_OK);
    };
    ReceptionState reception;
    FrameAssembler frame;
    int nFrames = 0;
    const GreyImageHandler handler = [&](int, const std::uint8_t* p, int n) {
        if (acceptGreyPiece(frame, reception, p, n))
            ++nFrames;
    };
    const long nAllocationsBefore = g_nAllocations.load();
    for (auto _ : state) {
        nAt = 0;
        while (nAt < stream.size())
            runPieceLoop(read, nullptr, 0, reception, frame, handler);
    }
    const double dPieces = double(state.iterations()) * double(stream.size() / kPieceBytes);
    state.counters["allocs_per_piece"] = double(g_nAllocations.load() - nAllocationsBefore) / dPieces;
    benchmark::DoNotOptimize(nFrames);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(stream.size()));
    setLabel(state);
}
BENCHMARK(BM_PieceLoopWithAssembler)->Arg(kCameraView)->Arg(kDark)->Arg(kSimRecording)->Unit(benchmark::kMicrosecond);

void BM_MaxPool4(benchmark::State& state)
{
    const cv::Mat src = cameraFrame(1);
    cv::Mat dst(kFrameHeight / 4, kFrameWidth / 4, CV_8UC1, cv::Scalar(0));
    for (auto _ : state) {
        kescvutils::cvMaxPool4Mono(src, dst);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MaxPool4)->Unit(benchmark::kMicrosecond);

void BM_MedianOf8(benchmark::State& state)
{
    std::vector<cv::Mat> frames;
    for (int f = 0; f < kescvutils::kMaxMedianSources; ++f)
        frames.push_back(cameraFrame(f));
    cv::Mat dst(kFrameHeight, kFrameWidth, CV_8UC1);
    for (auto _ : state) {
        kescvutils::cvMedianImageMono(frames.data(), int(frames.size()), dst);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MedianOf8)->Unit(benchmark::kMicrosecond);

// A thresholded calibration view: the bright screen quadrilateral with
// specks of noise around it.
void BM_LargestBlobRect(benchmark::State& state)
{
    cv::Mat bw(kFrameHeight, kFrameWidth, CV_8UC1, cv::Scalar(0));
    const std::vector<cv::Point> screen = {{90, 20}, {560, 30}, {600, 300}, {50, 290}};
    cv::fillConvexPoly(bw, screen, cv::Scalar(255));
    cv::RNG rng(7);
    for (int i = 0; i < 300; ++i)
        cv::circle(bw, {rng.uniform(0, kFrameWidth), rng.uniform(0, kFrameHeight)},
                   rng.uniform(1, 4), cv::Scalar(rng.uniform(0, 2) ? 255 : 0), cv::FILLED);
    cv::Mat mask;
    cv::Rect rect;
    for (auto _ : state)
        benchmark::DoNotOptimize(kescvutils::cvLargestBlobRect(bw, mask, rect));
}
BENCHMARK(BM_LargestBlobRect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
