/*
 * Keeps the spots in front of the screens in a map keyed by kind and id, and adds one scripted pen
 * whose position follows from the time asked for. Control calls change the map; spotsAt copies it
 * out and appends the demo pen while that is drawing. The demo goes from arm through
 * noteSpotStream, which starts its clock, to penAt, which ends it. DemoPen has no lock of its own,
 * so Scene holds its mutex around each call to it.
 */
#include "sim-scene.h"

#include <algorithm>
#include <cmath>

namespace slate::sim {

namespace {

constexpr double kPenSpeedPxPerSec = 700.0;
constexpr std::int64_t kLiftNs = 400'000'000;
constexpr double kFigureScale = 0.3;  // radius as part of the smaller monitor side
constexpr int kCircleSegments = 48;
constexpr int kDemoPenId = 1000;

double strokeLength(const std::vector<PointD>& stroke)
{
    double d = 0.0;
    for (std::size_t i = 1; i < stroke.size(); ++i)
        d += std::hypot(stroke[i].dX - stroke[i - 1].dX, stroke[i].dY - stroke[i - 1].dY);
    return d;
}

// Length over speed: a 1400 px stroke takes 2 s. penAt and durationNs both rely on this, so they
// agree on when a stroke ends.
std::int64_t strokeNs(const std::vector<PointD>& stroke)
{
    return static_cast<std::int64_t>(strokeLength(stroke) / kPenSpeedPxPerSec * 1e9);
}

}  // namespace

void DemoPen::arm(const RectI& monitor)
{
    const double dCx = monitor.nX + monitor.nWidth / 2.0;
    const double dCy = monitor.nY + monitor.nHeight / 2.0;
    const double dR = kFigureScale * std::min(monitor.nWidth, monitor.nHeight);
    m_strokes.clear();
    std::vector<PointD> star;
    // Each step turns by 144 degrees, which joins every second corner into a star. The i % 5 puts
    // the sixth point exactly on the first, so the outline closes.
    for (int i = 0; i <= 5; ++i) {
        const double dAngle = -M_PI / 2 + (i % 5) * 4 * M_PI / 5;
        star.push_back({dCx + dR * std::cos(dAngle), dCy + dR * std::sin(dAngle)});
    }
    std::vector<PointD> circle;
    for (int i = 0; i <= kCircleSegments; ++i) {
        const double dAngle = -M_PI / 2 + i * 2 * M_PI / kCircleSegments;
        circle.push_back({dCx + 1.1 * dR * std::cos(dAngle), dCy + 1.1 * dR * std::sin(dAngle)});
    }
    m_strokes.push_back(std::move(star));
    m_strokes.push_back(std::move(circle));
    m_eState = State::Armed;
}

void DemoPen::disarm()
{
    m_eState = State::Off;
}

std::int64_t DemoPen::durationNs() const
{
    std::int64_t n = 0;
    for (const auto& stroke : m_strokes)
        n += strokeNs(stroke) + kLiftNs;
    return n;
}

// Only the Armed state reacts, so the start time is set once per arming and later frames leave it
// alone.
void DemoPen::noteSpotStream(std::int64_t nStreamStartNs, std::int64_t nNowNs)
{
    if (m_eState == State::Armed && nNowNs - nStreamStartNs >= kArmDelayNs) {
        m_eState = State::Drawing;
        m_nStartNs = nNowNs;
    }
}

// Takes strokes and lifts off the elapsed time in turn. On a monitor 1080 px high and wider than
// that, the star lasts about 4.4 s, so 4.5 s falls in the lift and gives false. On false, dX and
// dY stay untouched. A query past the last lift ends the demo, after which earlier times give
// false too.
bool DemoPen::penAt(std::int64_t nTimeNs, double& dX, double& dY)
{
    if (m_eState != State::Drawing)
        return false;
    std::int64_t nT = nTimeNs - m_nStartNs;
    if (nT < 0)
        return false;
    for (const auto& stroke : m_strokes) {
        const std::int64_t nStroke = strokeNs(stroke);
        if (nT < nStroke) {
            double dLeft = nT * 1e-9 * kPenSpeedPxPerSec;
            for (std::size_t i = 1; i < stroke.size(); ++i) {
                const PointD& a = stroke[i - 1];
                const PointD& b = stroke[i];
                const double dSeg = std::hypot(b.dX - a.dX, b.dY - a.dY);
                // Rounding can leave a little length beyond the last segment, so that segment
                // takes whatever is left and f is capped at its end point.
                if (dLeft <= dSeg || i + 1 == stroke.size()) {
                    const double f = dSeg > 0 ? std::min(1.0, dLeft / dSeg) : 0.0;
                    dX = a.dX + f * (b.dX - a.dX);
                    dY = a.dY + f * (b.dY - a.dY);
                    return true;
                }
                dLeft -= dSeg;
            }
        }
        nT -= nStroke;
        if (nT < kLiftNs)
            return false;
        nT -= kLiftNs;
    }
    m_eState = State::Done;
    return false;
}

void Scene::spotDown(SpotKind eKind, int nId, double dX, double dY)
{
    std::lock_guard lock(m_mutex);
    m_spots[{eKind, nId}] = ScreenSpot{eKind, nId, dX, dY};
}

// An unknown spot returns false and is not added, so a move without a down leaves nothing behind.
bool Scene::spotMove(SpotKind eKind, int nId, double dX, double dY)
{
    std::lock_guard lock(m_mutex);
    auto it = m_spots.find({eKind, nId});
    if (it == m_spots.end())
        return false;
    it->second.dX = dX;
    it->second.dY = dY;
    return true;
}

bool Scene::spotUp(SpotKind eKind, int nId)
{
    std::lock_guard lock(m_mutex);
    return m_spots.erase({eKind, nId}) > 0;
}

void Scene::clearSpots()
{
    std::lock_guard lock(m_mutex);
    m_spots.clear();
}

// Copies under the lock, so the caller gets one consistent moment. It is not const because penAt
// may end the demo.
std::vector<ScreenSpot> Scene::spotsAt(std::int64_t nTimeNs)
{
    std::lock_guard lock(m_mutex);
    std::vector<ScreenSpot> spots;
    spots.reserve(m_spots.size() + 1);
    for (const auto& [key, spot] : m_spots)
        spots.push_back(spot);
    double dX = 0.0;
    double dY = 0.0;
    if (m_demo.penAt(nTimeNs, dX, dY))
        spots.push_back({SpotKind::Pen, kDemoPenId, dX, dY});
    return spots;
}

void Scene::armDemo(const RectI& monitor)
{
    std::lock_guard lock(m_mutex);
    m_demo.arm(monitor);
}

void Scene::disarmDemo()
{
    std::lock_guard lock(m_mutex);
    m_demo.disarm();
}

DemoPen::State Scene::demoState()
{
    std::lock_guard lock(m_mutex);
    return m_demo.state();
}

void Scene::noteSpotStream(std::int64_t nStreamStartNs, std::int64_t nNowNs)
{
    std::lock_guard lock(m_mutex);
    m_demo.noteSpotStream(nStreamStartNs, nNowNs);
}

}  // namespace slate::sim
