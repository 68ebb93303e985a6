#pragma once
// What a worker handler asks the controller to do when a frame ends a step.
// Handlers never call the controller: they return the request and the
// controller queues it to the GUI thread, so every controller field keeps
// one writer.

#include <optional>

#include "tracking-control-event.h"

namespace slate {

struct WorkerRequest {
    enum class Kind {
        Event,                // controlEvent(eEvent, nDevNum)
        AutoCalibrationStop,  // callAutoCalibrationStop(nDevNum)
        AutoCalibrationFail,  // callAutoCalibrationFail(nDevNum)
    };
    Kind eKind = Kind::Event;
    ControlEvent eEvent = ControlEvent::SensingDone;
    int nDevNum = 0;

    static WorkerRequest event(ControlEvent eEvent, int nDevNum) { return {Kind::Event, eEvent, nDevNum}; }
    static WorkerRequest stop(int nDevNum) { return {Kind::AutoCalibrationStop, ControlEvent::SensingDone, nDevNum}; }
    bool operator==(const WorkerRequest&) const = default;
};

using WorkerResult = std::optional<WorkerRequest>;

}  // namespace slate
