#pragma once
// The module's mode codes as the controller sends them, and the sensor
// register sets behind them. The numbers are the module protocol's and
// appear in logs and in the recorded mode sequences: they never change.

#include <cstdint>

namespace slate {

enum class ModuleMode : int {
    Stop = 0,
    Connect = 3,
    AlignmentGrey = 4,
    AutoCalibration = 5,
    ManualCapture = 6,
    PenTracking = 7,
    Learning = 8,
    FingerTracking = 10,
    FingerLearning = 11,
    LightPenCheck = 12,
    // Engineer views: a register change on the running stream ...
    ViewAlignmentRegisters = 13,
    ViewAutoCalibrationRegisters = 14,
    ViewPenRegisters = 15,
    ViewFingerRegisters = 16,
    // ... or a restart with grey output.
    ViewPenGrey = 17,
    ViewFingerGrey = 18,
    AlignmentSpots = 19,
};

constexpr const char* toString(ModuleMode e)
{
    switch (e) {
    case ModuleMode::Stop: return "stop";
    case ModuleMode::Connect: return "connect";
    case ModuleMode::AlignmentGrey: return "alignment grey";
    case ModuleMode::AutoCalibration: return "auto calibration";
    case ModuleMode::ManualCapture: return "manual capture";
    case ModuleMode::PenTracking: return "pen tracking";
    case ModuleMode::Learning: return "learning";
    case ModuleMode::FingerTracking: return "finger tracking";
    case ModuleMode::FingerLearning: return "finger learning";
    case ModuleMode::LightPenCheck: return "light-pen check";
    case ModuleMode::ViewAlignmentRegisters: return "view: alignment registers";
    case ModuleMode::ViewAutoCalibrationRegisters: return "view: auto calibration registers";
    case ModuleMode::ViewPenRegisters: return "view: pen registers";
    case ModuleMode::ViewFingerRegisters: return "view: finger registers";
    case ModuleMode::ViewPenGrey: return "view: pen grey";
    case ModuleMode::ViewFingerGrey: return "view: finger grey";
    case ModuleMode::AlignmentSpots: return "alignment spots";
    }
    return "unknown mode";
}

// The sensor register set a mode programs.
enum class RegisterSet : int {
    Defaults = 0,
    Alignment = 1,
    AutoCalibration = 2,
    ManualCapture = 3,
    Pen = 4,
    Finger = 7,
};

constexpr const char* toString(RegisterSet e)
{
    switch (e) {
    case RegisterSet::Defaults: return "defaults";
    case RegisterSet::Alignment: return "alignment";
    case RegisterSet::AutoCalibration: return "auto calibration";
    case RegisterSet::ManualCapture: return "manual capture";
    case RegisterSet::Pen: return "pen";
    case RegisterSet::Finger: return "finger";
    }
    return "unknown register set";
}

// What the module streams.
enum class OutputMode : int {
    None = 0,
    Grey = 1,
    Spots = 4,
};

constexpr int toInt(ModuleMode e) { return static_cast<int>(e); }
constexpr int toInt(RegisterSet e) { return static_cast<int>(e); }
constexpr int toInt(OutputMode e) { return static_cast<int>(e); }

}  // namespace slate
