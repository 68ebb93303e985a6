#pragma once
// The flow: which procedure is running, the automatic calibration's three
// phases included. The numbers appear in the logs; they never change.

namespace slate {

enum class Flow : int {
    None = 0,
    ManualRequested = 1,
    ManualNextCamera = 2,
    ManualCapture = 3,
    ManualDone = 4,
    AutoBlack = 5,
    AutoWhite = 6,
    AutoPattern = 7,
    AutoDone = 8,
    Sensing = 9,
    SensingNextCamera = 10,
};

constexpr const char* toString(Flow e)
{
    switch (e) {
    case Flow::None: return "none";
    case Flow::ManualRequested: return "manual requested";
    case Flow::ManualNextCamera: return "manual: next camera";
    case Flow::ManualCapture: return "manual capture";
    case Flow::ManualDone: return "manual done";
    case Flow::AutoBlack: return "auto: black";
    case Flow::AutoWhite: return "auto: white";
    case Flow::AutoPattern: return "auto: pattern";
    case Flow::AutoDone: return "auto done";
    case Flow::Sensing: return "sensing";
    case Flow::SensingNextCamera: return "sensing next camera";
    }
    return "invalid flow";
}

constexpr int toInt(Flow e) { return static_cast<int>(e); }

// A manual calibration is asking for its white screen.
constexpr bool isManualRequest(Flow e)
{
    return e == Flow::ManualRequested || e == Flow::ManualNextCamera;
}

}  // namespace slate
