#pragma once
// The worker's states: what the worker task reads from the modules and which
// frame handler it runs. The numbers appear in the logs; they never change.

namespace slate {

enum class WorkerState : int {
    Idle = 0,
    Alignment = 1,
    ManualCapture = 2,
    AutoCalibration = 3,
    Tracking = 4,
    Learning = 5,
    LightPenCheck = 6,
};

constexpr const char* toString(WorkerState e)
{
    switch (e) {
    case WorkerState::Idle: return "idle";
    case WorkerState::Alignment: return "alignment";
    case WorkerState::ManualCapture: return "manual capture";
    case WorkerState::AutoCalibration: return "auto calibration";
    case WorkerState::Tracking: return "tracking";
    case WorkerState::Learning: return "learning";
    case WorkerState::LightPenCheck: return "light-pen check";
    }
    return "invalid state";
}

constexpr int toInt(WorkerState e) { return static_cast<int>(e); }

}  // namespace slate
