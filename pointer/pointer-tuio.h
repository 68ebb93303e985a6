#pragma once
// TUIO 1.1 cursors (/tuio/2Dcur) from the contacts of every camera frame:
// one session id per contact for as long as it lasts, positions normalised
// to the monitor the module looks at, one frame sequence number per frame.

#include <cstdint>
#include <vector>

#include <QRect>

#include "platform-tuio.h"
#include "pointer-contact-sink.h"
#include "pointer-output.h"

namespace slate {

class TuioOutput final : public ContactSink {
public:
    // pTransport not owned; nFramesPerSecond gives the velocities' time base.
    explicit TuioOutput(TuioTransport* pTransport, int nFramesPerSecond = 60);

    void setMonitor(const QRect& monitor) { m_monitor = monitor; }
    void contactFrame(std::span<const FrameContact> contacts) override;

private:
    struct Session {
        std::int32_t nId = -1;  // -1: no contact on this output number
        float fX = 0.0F;
        float fY = 0.0F;
        float fSpeed = 0.0F;
    };

    TuioTransport* m_pTransport;
    float m_fFrameSeconds;
    QRect m_monitor;
    std::vector<Session> m_sessions = std::vector<Session>(kOutputPointCount);
    std::int32_t m_nNextSessionId = 0;
    std::int32_t m_nFrameSequence = 0;
    int m_nQuietFrames = 0;
};

}  // namespace slate
