#pragma once
// What is in front of the screens: pens and fingers at desktop positions,
// placed by the control API, plus the demo's scripted pen. Every module sees
// the spots that fall on its monitor.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim-scenario.h"

namespace slate::sim {

enum class SpotKind { Pen, Finger };

struct ScreenSpot {
    SpotKind eKind = SpotKind::Pen;
    int nId = 0;
    double dX = 0.0;
    double dY = 0.0;
};

// Draws a five-pointed star in one stroke, lifts, and circles it, on the
// monitor of the first module, once that module has streamed spot runs for
// a while (the program is tracking by then).
class DemoPen {
public:
    enum class State { Off, Armed, Drawing, Done };
    static constexpr std::int64_t kArmDelayNs = 3'000'000'000;

    void arm(const RectI& monitor);
    void disarm();
    // Module 0 reports each spot frame with the time its spot stream began.
    void noteSpotStream(std::int64_t nStreamStartNs, std::int64_t nNowNs);
    bool penAt(std::int64_t nTimeNs, double& dX, double& dY);
    State state() const { return m_eState; }
    std::int64_t durationNs() const;

private:
    State m_eState = State::Off;
    std::vector<std::vector<PointD>> m_strokes;
    std::int64_t m_nStartNs = 0;
};

class Scene {
public:
    // Down on a spot that is already down moves it.
    void spotDown(SpotKind eKind, int nId, double dX, double dY);
    bool spotMove(SpotKind eKind, int nId, double dX, double dY);
    bool spotUp(SpotKind eKind, int nId);
    void clearSpots();
    std::vector<ScreenSpot> spotsAt(std::int64_t nTimeNs);

    void armDemo(const RectI& monitor);
    void disarmDemo();
    DemoPen::State demoState();
    void noteSpotStream(std::int64_t nStreamStartNs, std::int64_t nNowNs);

private:
    std::mutex m_mutex;
    std::map<std::pair<SpotKind, int>, ScreenSpot> m_spots;
    DemoPen m_demo;
};

}  // namespace slate::sim
