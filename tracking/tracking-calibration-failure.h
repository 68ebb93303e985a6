#pragma once
// Why an automatic calibration gave up, as the teacher is told it.

namespace slate {

enum class CalibrationFailure : int {
    // The camera saw no lit picture against the black one.
    ScreenNotFound,
    // The picture was there but not its 16 dots.
    PatternNotFound,
    // The dots were found but no model fitted them.
    FitFailed,
};

constexpr const char* toString(CalibrationFailure e)
{
    switch (e) {
    case CalibrationFailure::ScreenNotFound: return "screen not found";
    case CalibrationFailure::PatternNotFound: return "pattern not found";
    case CalibrationFailure::FitFailed: return "fit failed";
    }
    return "invalid failure";
}

// The teacher's answer to the failure box.
enum class FailureAnswer : int {
    Closed,
    CalibrateByHand,
    Retry,
};

constexpr const char* toString(FailureAnswer e)
{
    switch (e) {
    case FailureAnswer::Closed: return "closed";
    case FailureAnswer::CalibrateByHand: return "calibrate by hand";
    case FailureAnswer::Retry: return "retry";
    }
    return "invalid answer";
}

}  // namespace slate
