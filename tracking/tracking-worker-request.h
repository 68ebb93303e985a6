#pragma once
// What a worker handler asks the controller to do when a frame ends a step.
// Handlers never call the controller: they return the request and the
// controller queues it to the GUI thread, so every controller field keeps
// one writer.

#include <optional>

namespace slate {

struct WorkerRequest {
    enum class Kind {
        ControlEvent,         // controlEvent(nEvent, nDevNum)
        AutoCalibrationStop,  // callAutoCalibrationStop(nDevNum)
        AutoCalibrationFail,  // callAutoCalibrationFail(nDevNum)
    };
    Kind eKind = Kind::ControlEvent;
    int nEvent = 0;
    int nDevNum = 0;

    static WorkerRequest event(int nEvent, int nDevNum) { return {Kind::ControlEvent, nEvent, nDevNum}; }
    static WorkerRequest stop(int nDevNum) { return {Kind::AutoCalibrationStop, 0, nDevNum}; }
    bool operator==(const WorkerRequest&) const = default;
};

using WorkerResult = std::optional<WorkerRequest>;

}  // namespace slate
