/*
 * Builds a simulated projector, drives it through its D2XX calls and decodes the bytes it streams
 * back. The rig owns clock, projector and API object; open yields the handle the other calls need,
 * a start call sets the output mode and registers before it starts the stream, readFor collects
 * bytes, and stop ends the stream and drains it. The parsers and the centroid work on plain byte
 * vectors and keep no state between calls.
 */
#include "test-sim-helpers.h"

#include <algorithm>

#include "sim-stream.h"

namespace slate::sim::test {

Scenario quietScenario(double dNoise)
{
    Scenario scenario;
    scenario.bCapture = false;
    makeIdeal(scenario);
    // Set after makeIdeal, which turns every effect off, so the requested noise remains.
    scenario.modules[0].dNoise = dNoise;
    return scenario;
}

SimRig::SimRig(Scenario scenario, std::string strStateRoot, RigClock eClock)
    : m_pClock(eClock == RigClock::Stepped ? std::make_shared<SteppedClock>(1'000'000'000) : nullptr)
{
    ProjectorOptions options;
    options.scenario = std::move(scenario);
    options.strStateRoot = std::move(strStateRoot);
    options.pClock = m_pClock;  // null: the real clock and the modules' own threads
    // The D2XX object is built on the projector, so the projector comes first; as the later
    // member, the D2XX object is destroyed before it.
    m_pProjector = std::make_unique<VirtualProjector>(std::move(options));
    m_pD2xx = std::make_unique<D2xx>(*m_pProjector);
}

FT_HANDLE SimRig::open(int nDevice)
{
    FT_HANDLE handle = nullptr;
    if (m_pD2xx->open(nDevice, &handle) != FT_OK)
        return nullptr;
    m_pD2xx->resetDevice(handle);
    m_pD2xx->setBaudRate(handle, 460800);
    m_pD2xx->purge(handle, FT_PURGE_RX);
    m_pD2xx->resetDevice(handle);
    m_pD2xx->setTimeouts(handle, 1, 1000);
    m_pD2xx->setUsbParameters(handle, 65536, 65536);
    return handle;
}

FT_STATUS SimRig::send(FT_HANDLE handle, std::uint8_t nCommand, std::uint8_t nP1, std::uint8_t nP2, std::uint8_t nP3)
{
    // Every command is six bytes: 0x24, the command, three parameters, 0x26. The returned status
    // is that of the write alone.
    std::uint8_t packet[6] = {0x24, nCommand, nP1, nP2, nP3, 0x26};
    FT_DWORD nWritten = 0;
    return m_pD2xx->write(handle, packet, sizeof packet, &nWritten);
}

void SimRig::writeRegister(FT_HANDLE handle, std::uint8_t nAddress, std::uint8_t nValue)
{
    send(handle, 0x03, 0, nAddress, nValue);
}

void SimRig::startImage(FT_HANDLE handle, std::uint8_t nGain)
{
    send(handle, 0x06, 0, 0, 1);
    writeRegister(handle, 0x00, nGain);
    writeRegister(handle, 0x10, 0xFF);
    writeRegister(handle, 0xAC, 0x7F);
    writeRegister(handle, 0x8E, 0x4E);
    send(handle, 0x01, 0, 0, 1);
}

void SimRig::startSpots(FT_HANDLE handle)
{
    send(handle, 0x06, 0, 0, 4);
    writeRegister(handle, 0x00, 0x00);
    writeRegister(handle, 0x10, 0x00);
    writeRegister(handle, 0xAC, 0x7F);
    writeRegister(handle, 0x8E, 0x4E);
    send(handle, 0x01, 0, 0, 1);
}

void SimRig::stop(FT_HANDLE handle)
{
    send(handle, 0x01, 0, 0, 0);
    send(handle, 0x02, 0, 0, 0xFF);
    // Read and thrown away, so bytes left from the old stream do not head the next read.
    readFor(handle, 100);
}

void SimRig::uploadMap(FT_HANDLE handle, const std::vector<std::uint8_t>& map)
{
    std::vector<std::uint8_t> message;
    for (int c = 0; c < 80; ++c) {
        const std::uint8_t header[6] = {0x24, 0x10, 0, 0, static_cast<std::uint8_t>(c), 0x26};
        message.insert(message.end(), header, header + 6);
        for (int r = 0; r < 121; ++r) {
            // The right cell of each pair goes before the left: r = 1, c = 2 sends map[165], then
            // map[164]. The map needs 160 x 121 entries, as no index is checked.
            const std::uint8_t cell[6] = {0x24, 0x11, static_cast<std::uint8_t>(r),
                                          map[static_cast<std::size_t>(r * 160 + 2 * c + 1)],
                                          map[static_cast<std::size_t>(r * 160 + 2 * c)], 0x26};
            message.insert(message.end(), cell, cell + 6);
        }
    }
    FT_DWORD nWritten = 0;
    m_pD2xx->write(handle, message.data(), static_cast<FT_DWORD>(message.size()), &nWritten);
}

std::vector<std::uint8_t> SimRig::readFor(FT_HANDLE handle, std::int64_t nMs, FT_DWORD nPiece)
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(nPiece);
    Clock& clock = m_pProjector->clock();
    const std::int64_t nEndNs = clock.nowNs() + nMs * kNsPerMs;
    // The loop does not move the clock itself and relies on time passing in the reads. The
    // deadline is tested only before a read, so the last one may end past it.
    while (clock.nowNs() < nEndNs) {
        FT_DWORD nRead = 0;
        if (m_pD2xx->read(handle, buffer.data(), nPiece, &nRead) != FT_OK)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + nRead);
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> splitGreyFrames(const std::vector<std::uint8_t>& stream)
{
    std::vector<std::size_t> markers;
    auto it = stream.begin();
    for (;;) {
        it = std::search(it, stream.end(), kFrameMarker.begin(), kFrameMarker.end());
        if (it == stream.end())
            break;
        markers.push_back(static_cast<std::size_t>(it - stream.begin()));
        it += kFrameMarker.size();
    }
    std::vector<std::vector<std::uint8_t>> frames;
    // n markers give n - 1 frames: what follows the last marker may be cut short and is dropped.
    // Payload lengths are not checked here.
    for (std::size_t i = 0; i + 1 < markers.size(); ++i)
        frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(markers[i] + kFrameMarker.size()),
                            stream.begin() + static_cast<std::ptrdiff_t>(markers[i + 1]));
    return frames;
}

std::vector<SpotFrame> parseSpotFrames(const std::vector<std::uint8_t>& stream)
{
    std::vector<SpotFrame> frames;
    SpotFrame current;
    std::uint8_t record[10] = {};
    int nIndex = 0;
    for (std::uint8_t nByte : stream) {
        record[nIndex] = nByte;
        if (nIndex == 0) {
            nIndex = nByte == 0x24 ? 1 : 0;
            continue;
        }
        if (record[1] != 0x37 && record[1] != 0x38) {
            nIndex = 0;
            continue;
        }
        if (nIndex < 9) {
            ++nIndex;
            continue;
        }
        nIndex = 0;
        if (nByte != 0x26 || record[8] != 0x25)
            continue;
        if (record[1] == 0x38) {
            frames.push_back(std::move(current));
            current = SpotFrame{};
            continue;
        }
        // The fields are big-endian. 24 37 00 63 00 0B 00 05 25 26 holds start 99, row 11, length
        // 5 and is stored as column 100, row 10, length 5; row 0 stays 0 instead of becoming -1.
        const int nStart = (record[2] << 8) | record[3];
        const int nRow = (record[4] << 8) | record[5];
        current.runs.push_back({nStart + 1, nRow == 0 ? 0 : nRow - 1, (record[6] << 8) | record[7]});
    }
    return frames;
}

bool brightCentroid(const std::vector<std::uint8_t>& frame, int nThreshold, double& dX, double& dY)
{
    double dSum = 0.0;
    double dSumX = 0.0;
    double dSumY = 0.0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int v = frame[static_cast<std::size_t>(y * 640 + x)];
            if (v > nThreshold) {
                // The weight is the excess over the threshold. With threshold 100, levels 110 at x
                // = 10 and 130 at x = 11 weigh 10 and 30, so dX = 430 / 40 = 10.75.
                dSum += v - nThreshold;
                dSumX += (v - nThreshold) * x;
                dSumY += (v - nThreshold) * y;
            }
        }
    // With no pixel above the threshold, dX and dY keep the caller's values.
    if (dSum <= 0)
        return false;
    dX = dSumX / dSum;
    dY = dSumY / dSum;
    return true;
}

}  // namespace slate::sim::test
