#pragma once
// A virtual projector on a stepped clock, driven through its D2XX API the
// way the program drives it, plus decoders of what comes back.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform-d2xx-types.h"
#include "sim-clock.h"
#include "sim-d2xx.h"
#include "sim-projector.h"

namespace slate::sim::test {

struct Run {
    int nX0 = 0;  // first lit column as the program reads it
    int nY = 0;
    int nLength = 0;
};

struct SpotFrame {
    std::vector<Run> runs;
};

// An ideal scenario (every effect off, see makeIdeal) with read noise of
// dNoise only, so positions and levels read cleanly.
Scenario quietScenario(double dNoise = 0.0);

enum class RigClock { Stepped, Real };

class SimRig {
public:
    explicit SimRig(Scenario scenario = quietScenario(), std::string strStateRoot = {},
                    RigClock eClock = RigClock::Stepped);

    VirtualProjector& projector() { return *m_pProjector; }
    Module& module(int n = 0) { return m_pProjector->module(n); }
    D2xx& d2xx() { return *m_pD2xx; }
    // Only for a stepped rig.
    SteppedClock& clock() { return *m_pClock; }

    // Opens device n and configures it as the program does (resets, purge,
    // 1 ms read timeout, 64 KiB transfers).
    FT_HANDLE open(int nDevice = 0);
    FT_STATUS send(FT_HANDLE handle, std::uint8_t nCommand, std::uint8_t nP1, std::uint8_t nP2, std::uint8_t nP3);
    void writeRegister(FT_HANDLE handle, std::uint8_t nAddress, std::uint8_t nValue);
    // Alignment-like settings with image output, or pen settings with spot
    // output; the stream is started.
    void startImage(FT_HANDLE handle, std::uint8_t nGain = 0x1F);
    void startSpots(FT_HANDLE handle);
    void stop(FT_HANDLE handle);
    void uploadMap(FT_HANDLE handle, const std::vector<std::uint8_t>& map160x121);

    // Reads pieces of nPiece bytes until nMs of the projector's time have passed.
    std::vector<std::uint8_t> readFor(FT_HANDLE handle, std::int64_t nMs, FT_DWORD nPiece = 65536);

private:
    std::shared_ptr<SteppedClock> m_pClock;
    std::unique_ptr<VirtualProjector> m_pProjector;
    std::unique_ptr<D2xx> m_pD2xx;
};

// Payloads between consecutive frame markers (the bytes before the first
// marker are left out).
std::vector<std::vector<std::uint8_t>> splitGreyFrames(const std::vector<std::uint8_t>& stream);
// Parses records as the program does; one SpotFrame per end-of-frame record.
std::vector<SpotFrame> parseSpotFrames(const std::vector<std::uint8_t>& stream);
// Intensity-weighted centroid of pixels above nThreshold in a 640 x 480 frame.
bool brightCentroid(const std::vector<std::uint8_t>& frame, int nThreshold, double& dX, double& dY);

}  // namespace slate::sim::test
