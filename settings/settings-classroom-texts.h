#pragma once
// Keys of the language files' "CLASSROOM" section: the texts that guide a
// teacher through setup and calibration and tell the board's state.

#include <QString>

#include "settings-language-sections.h"

namespace slate::classroom {

inline constexpr char kNotCalibratedQuestion[] = "CR1";
inline constexpr char kCalibrateNow[] = "CR2";
inline constexpr char kLater[] = "CR3";
inline constexpr char kQuitSetupQuestion[] = "CR4";
inline constexpr char kQuitProgram[] = "CR5";
inline constexpr char kBackToSetup[] = "CR6";
inline constexpr char kBalloonNotCalibrated[] = "CR7";
inline constexpr char kToolTipNotCalibrated[] = "CR8";
inline constexpr char kTargetOfTotal[] = "CR9";
inline constexpr char kPenNotSeenHint[] = "CR10";
inline constexpr char kCancelledKept[] = "CR11";
inline constexpr char kCancelledNone[] = "CR12";
inline constexpr char kCalibrationDone[] = "CR13";
inline constexpr char kDriverVersion[] = "CR14";
inline constexpr char kFirmwareVersion[] = "CR15";
inline constexpr char kSettingsFolder[] = "CR16";
inline constexpr char kSettingsShared[] = "CR17";
inline constexpr char kSettingsOwn[] = "CR18";
inline constexpr char kOutsideTheGroup[] = "CR19";
inline constexpr char kNoTray[] = "CR20";
inline constexpr char kWhiteboardAppFailed[] = "CR21";
inline constexpr char kNoOnScreenKeyboard[] = "CR22";
inline constexpr char kStepOutOfThePicture[] = "CR23";
inline constexpr char kLightPenCheckTitle[] = "CR24";
inline constexpr char kEngineerModeTitle[] = "CR25";
inline constexpr char kRestartForLanguage[] = "CR26";
inline constexpr char kRestartNow[] = "CR27";
inline constexpr char kDriverMissing[] = "CR28";
inline constexpr char kDriverGuidance[] = "CR29";
inline constexpr char kStarting[] = "CR30";

inline QString text(const char* pKey)
{
    return languageSectionText(QStringLiteral("CLASSROOM"), QString::fromLatin1(pKey));
}

}  // namespace slate::classroom
