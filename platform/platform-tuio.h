#pragma once
// TUIO 1.1 cursor frames (/tuio/2Dcur) and their way out: OSC bundles over
// UDP on the platform.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace slate {

struct TuioCursor {
    std::int32_t nSessionId = 0;
    float fX = 0.0F;  // 0..1 over the monitor, left to right
    float fY = 0.0F;  // 0..1, top to bottom
    float fVelocityX = 0.0F;  // monitor widths per second
    float fVelocityY = 0.0F;
    float fAcceleration = 0.0F;
};

// One bundle: source, alive, a set per cursor, fseq.
struct TuioFrame {
    std::vector<std::int32_t> alive;
    std::vector<TuioCursor> set;
    std::int32_t nFrameSequence = 0;
};

// Where the frames go (OSC over UDP on the platform).
class TuioTransport {
public:
    virtual ~TuioTransport() = default;
    virtual bool send(const TuioFrame& frame) = 0;
};

// strHost and nPort name the receiver; strSource is this board's name in
// the source message. Null when the address cannot be made.
std::unique_ptr<TuioTransport> makeTuioSender(const std::string& strHost, int nPort,
                                              const std::string& strSource);

}  // namespace slate
