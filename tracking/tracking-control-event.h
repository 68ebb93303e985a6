#pragma once
// The control events: the only way the controller changes state. The
// numbers appear in the logs and the event table; they never change.
//
//  event  flow after   next state (camera, table)
//    0      0           tracking (p, -1)          end of sensing, no flow
//    1      9           learning (0, -1)          start-up: connect, stored calibration
//    2      9           learning (0, -1)          arrival/removal: reconnect when the count changed or a module was lost
//    3      -           idle, disconnected        suspend
//    4      9           learning (0, -1)          resume: reconnect
//    5      9           learning (0, -1)          display change (screen 0 changed)
//    6      -           alignment (p, -1)         alignment image
//    7      -           light-pen check (0, -1)   light-pen check
//    8      9           learning (p, -1)          re-sense (valid calibration only)
//    9      1           learning (p, -1)          manual calibration
//   10      5           auto calibration (p, -1)  automatic calibration
//   11     10           learning (p+1, p)         sensing of the next camera
//   12      3           manual capture (p, p)     manual capture
//   13      2           learning (p+1, p)         manual: next camera
//   14      5           auto calibration (p, -1)  automatic: retry
//   15      5           auto calibration (p+1, p) automatic: next camera
//   16      4           learning (p, -1)          manual capture finished
//   17      8           learning (p, -1)          automatic calibration finished (fit ok)
//   18      0           tracking (p, p)           end of sensing, start tracking

namespace slate {

enum class ControlEvent : int {
    SensingDone = 0,
    StartUp = 1,
    DevicesChanged = 2,
    Suspend = 3,
    Resume = 4,
    DisplayChange = 5,
    Alignment = 6,
    LightPenCheck = 7,
    ReSense = 8,
    ManualCalibration = 9,
    AutoCalibration = 10,
    SenseNextCamera = 11,
    ManualCapture = 12,
    ManualNextCamera = 13,
    AutoRetry = 14,
    AutoNextCamera = 15,
    ManualCaptured = 16,
    AutoCalibrated = 17,
    StartTracking = 18,
};

constexpr bool isValid(ControlEvent e)
{
    return static_cast<int>(e) >= static_cast<int>(ControlEvent::SensingDone)
        && static_cast<int>(e) <= static_cast<int>(ControlEvent::StartTracking);
}

constexpr const char* toString(ControlEvent e)
{
    switch (e) {
    case ControlEvent::SensingDone: return "sensing done";
    case ControlEvent::StartUp: return "start-up";
    case ControlEvent::DevicesChanged: return "devices changed";
    case ControlEvent::Suspend: return "suspend";
    case ControlEvent::Resume: return "resume";
    case ControlEvent::DisplayChange: return "display change";
    case ControlEvent::Alignment: return "alignment";
    case ControlEvent::LightPenCheck: return "light-pen check";
    case ControlEvent::ReSense: return "re-sense";
    case ControlEvent::ManualCalibration: return "manual calibration";
    case ControlEvent::AutoCalibration: return "auto calibration";
    case ControlEvent::SenseNextCamera: return "sense next camera";
    case ControlEvent::ManualCapture: return "manual capture";
    case ControlEvent::ManualNextCamera: return "manual: next camera";
    case ControlEvent::AutoRetry: return "auto: retry";
    case ControlEvent::AutoNextCamera: return "auto: next camera";
    case ControlEvent::ManualCaptured: return "manual captured";
    case ControlEvent::AutoCalibrated: return "auto calibrated";
    case ControlEvent::StartTracking: return "start tracking";
    }
    return "invalid event";
}

constexpr int toInt(ControlEvent e) { return static_cast<int>(e); }

}  // namespace slate
