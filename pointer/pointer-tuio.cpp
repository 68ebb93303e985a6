/*
 * Turns each frame's numbered contacts into TUIO cursors scaled to the monitor and hands them to
 * the transport. A contact number keeps one session id until a frame arrives without it. The
 * position and speed stored per session give the next frame's velocity and acceleration by
 * difference.
 */
#include "pointer-tuio.h"

#include <algorithm>
#include <cmath>

namespace slate {

namespace {

// With nothing touching, a frame once a second keeps clients' alive lists
// fresh without a stream of empty bundles.
constexpr int kQuietFramesPerSecond = 60;

}  // namespace

TuioOutput::TuioOutput(TuioTransport* pTransport, int nFramesPerSecond)
    : m_pTransport(pTransport), m_fFrameSeconds(1.0F / static_cast<float>(std::max(1, nFramesPerSecond)))
{
}

void TuioOutput::contactFrame(std::span<const FrameContact> contacts)
{
    if (!m_pTransport || m_monitor.isEmpty())
        return;
    std::vector<bool> seen(m_sessions.size(), false);
    TuioFrame frame;
    bool bChanged = false;
    for (const FrameContact& c : contacts) {
        if (c.nNumber < 0 || c.nNumber >= static_cast<int>(m_sessions.size()))
            continue;
        seen[c.nNumber] = true;
        Session& s = m_sessions[c.nNumber];
        // On a monitor with left 1920 and width 1920, x 2880 gives 0.5; points beyond an edge
        // stick to it.
        const float fX = std::clamp(static_cast<float>(c.nX - m_monitor.left()) /
                                        static_cast<float>(m_monitor.width()),
                                    0.0F, 1.0F);
        const float fY = std::clamp(static_cast<float>(c.nY - m_monitor.top()) /
                                        static_cast<float>(m_monitor.height()),
                                    0.0F, 1.0F);
        TuioCursor cursor;
        if (s.nId < 0) {
            s.nId = m_nNextSessionId;
            // Wraps to 0, since a negative id marks a free session.
            m_nNextSessionId = m_nNextSessionId == INT32_MAX ? 0 : m_nNextSessionId + 1;
            s.fSpeed = 0.0F;
            bChanged = true;
        } else {
            // At 60 frames per second, a step of 0.01 gives velocity 0.6.
            cursor.fVelocityX = (fX - s.fX) / m_fFrameSeconds;
            cursor.fVelocityY = (fY - s.fY) / m_fFrameSeconds;
            const float fSpeed = std::hypot(cursor.fVelocityX, cursor.fVelocityY);
            cursor.fAcceleration = (fSpeed - s.fSpeed) / m_fFrameSeconds;
            s.fSpeed = fSpeed;
        }
        s.fX = fX;
        s.fY = fY;
        cursor.nSessionId = s.nId;
        cursor.fX = fX;
        cursor.fY = fY;
        frame.set.push_back(cursor);
    }
    for (std::size_t n = 0; n < m_sessions.size(); ++n) {
        if (!seen[n] && m_sessions[n].nId >= 0) {
            m_sessions[n].nId = -1;
            bChanged = true;
        }
        if (m_sessions[n].nId >= 0)
            frame.alive.push_back(m_sessions[n].nId);
    }
    // A lift sets bChanged, so the empty frame that ends a contact goes out at once; after it only
    // every 60th empty frame is sent.
    if (frame.alive.empty() && !bChanged && ++m_nQuietFrames < kQuietFramesPerSecond)
        return;
    m_nQuietFrames = 0;
    frame.nFrameSequence = ++m_nFrameSequence;
    m_pTransport->send(frame);
}

}  // namespace slate
