/*
 * Turns short string keys into the texts of the "CLASSROOM" section of the language files. The
 * constants carry no wording themselves: each holds a key such as "CR3", and text() passes that
 * key with the section name to languageSectionText and hands back the resulting QString. A
 * constant shown directly would therefore put its key on the screen instead of a sentence. The
 * compiler checks the identifiers but not the strings, so a key changed here has to be changed in
 * the language files as well.
 */
#pragma once
// Keys of the language files' "CLASSROOM" section: the texts that guide a
// teacher through setup and calibration and tell the board's state.

#include <QString>

#include "settings-language-sections.h"

namespace slate::classroom {

// The key numbers run from CR1 to CR90 without a gap or a repeat. A new text therefore takes CR91,
// and reusing a number would make two identifiers fetch the same entry.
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
// Numbers do not group by subject: this title is CR25, while the other kEngineer keys run from
// CR31 to CR51. Look for the identifier, not for a neighbouring number.
inline constexpr char kEngineerModeTitle[] = "CR25";
inline constexpr char kRestartForLanguage[] = "CR26";
inline constexpr char kRestartNow[] = "CR27";
inline constexpr char kDriverMissing[] = "CR28";
inline constexpr char kDriverGuidance[] = "CR29";
inline constexpr char kStarting[] = "CR30";
inline constexpr char kEngineerAlignmentGain[] = "CR31";
inline constexpr char kEngineerFingerGain[] = "CR32";
inline constexpr char kEngineerAutoCalGain[] = "CR33";
inline constexpr char kEngineerFingerThresholdA[] = "CR34";
inline constexpr char kEngineerFingerThresholdB[] = "CR35";
inline constexpr char kEngineerViewGroup[] = "CR36";
inline constexpr char kEngineerViewAlignment[] = "CR37";
inline constexpr char kEngineerViewPen[] = "CR38";
inline constexpr char kEngineerViewPenBinary[] = "CR39";
inline constexpr char kEngineerViewAutoCal[] = "CR40";
inline constexpr char kEngineerViewFinger[] = "CR41";
inline constexpr char kEngineerViewFingerBinary[] = "CR42";
inline constexpr char kEngineerSaveTracking[] = "CR43";
inline constexpr char kEngineerRegister[] = "CR44";
inline constexpr char kEngineerAddress[] = "CR45";
inline constexpr char kEngineerValue[] = "CR46";
inline constexpr char kEngineerSend[] = "CR47";
inline constexpr char kEngineerReset[] = "CR48";
inline constexpr char kEngineerNothingSent[] = "CR49";
inline constexpr char kEngineerBadAddress[] = "CR50";
inline constexpr char kEngineerBadValue[] = "CR51";
inline constexpr char kFileOpen[] = "CR52";
inline constexpr char kFileCancel[] = "CR53";
inline constexpr char kFileLookIn[] = "CR54";
inline constexpr char kFileName[] = "CR55";
inline constexpr char kFileType[] = "CR56";
inline constexpr char kFileBack[] = "CR57";
inline constexpr char kFileForward[] = "CR58";
inline constexpr char kFileParent[] = "CR59";
inline constexpr char kFileNewFolder[] = "CR60";
inline constexpr char kFileListView[] = "CR61";
inline constexpr char kFileDetailView[] = "CR62";
inline constexpr char kFileShowHidden[] = "CR63";
inline constexpr char kFileRename[] = "CR64";
inline constexpr char kFileDelete[] = "CR65";
inline constexpr char kFileColumnName[] = "CR66";
inline constexpr char kFileColumnSize[] = "CR67";
inline constexpr char kFileColumnType[] = "CR68";
inline constexpr char kFileColumnDate[] = "CR69";
inline constexpr char kFileComputer[] = "CR70";
inline constexpr char kFileFolder[] = "CR71";
inline constexpr char kFileDrive[] = "CR72";
inline constexpr char kFilePrograms[] = "CR73";
inline constexpr char kFileAllFiles[] = "CR74";
inline constexpr char kShowCameraPicture[] = "CR75";
inline constexpr char kScreenNotFoundAgain[] = "CR76";
inline constexpr char kPatternNotFoundAgain[] = "CR77";
inline constexpr char kOfferPenCheckWithFit[] = "CR78";
inline constexpr char kToolTipReady[] = "CR79";
inline constexpr char kToolTipNoCamera[] = "CR80";
// A separate entry from kCalibrationDone (CR13), so a change of wording in one does not reach the
// other.
inline constexpr char kCalibrationDoneWithFit[] = "CR81";
inline constexpr char kEditUndo[] = "CR82";
inline constexpr char kEditRedo[] = "CR83";
inline constexpr char kEditCut[] = "CR84";
inline constexpr char kEditCopy[] = "CR85";
inline constexpr char kEditPaste[] = "CR86";
inline constexpr char kEditDelete[] = "CR87";
inline constexpr char kEditSelectAll[] = "CR88";
inline constexpr char kStepUp[] = "CR89";
inline constexpr char kStepDown[] = "CR90";

// Accepts any C string, so a key that belongs to another section still compiles but is looked up
// under "CLASSROOM". Pass one of the constants above. Being inline, the function can be defined in
// a header that several sources include.
inline QString text(const char* pKey)
{
    // The keys are plain ASCII, so the Latin-1 conversion keeps them character for character.
    return languageSectionText(QStringLiteral("CLASSROOM"), QString::fromLatin1(pKey));
}

}  // namespace slate::classroom
