#pragma once
// Keys of the language files' "FEEDBACK" section: what the calibration tells
// the teacher while it runs, when it fails and when it is done.

namespace slate::feedback {

inline constexpr char kSection[] = "FEEDBACK";
inline constexpr char kScreenNotFound[] = "FB1";
inline constexpr char kPatternNotFound[] = "FB2";
inline constexpr char kFitFailed[] = "FB3";
inline constexpr char kRetry[] = "FB4";
inline constexpr char kCalibrateByHand[] = "FB5";
inline constexpr char kFindingScreen[] = "FB6";
inline constexpr char kFindingPattern[] = "FB7";
inline constexpr char kOfferPenCheck[] = "FB8";
inline constexpr char kCheckThePen[] = "FB9";

}  // namespace slate::feedback
