// Module mode codes, the sensor register groups behind each register mode,
// and the gain steps of the automatic calibration.

#include <algorithm>
#include <optional>

#include "link-projector.h"
#include "settings-config-store.h"

namespace slate {

namespace {

// Spent at the start of applyGroup64 in each register mode, even when 0x64 is not written
// afterwards.
constexpr int kGroup64LeadWaitMs = 10;
// The sensor needs longer to settle after a write of 0x64.
constexpr int kGroup64WriteWaitMs = 20;
constexpr int kGainWriteWaitMs = 0;
constexpr int kQuickDrainWaitMs = 0;
constexpr int kQuickDrainMostReads = 20;
constexpr int kGainDefaultStep = 55;
constexpr int kGainStepDownBy = 16;

// Marks a step to skip. It has to be negative because 0 is a real output mode and a real register
// mode.
constexpr int kNone = -1;

// One mode code: optional stop, output mode, register mode and start, or a
// register change on a running stream followed by a short drain.
struct ModeSequence {
    int nCode;
    bool bStop;
    int nOutputMode;
    int nRegisterMode;
    bool bStart;
    bool bQuickDrain;
};

// Code 0 is handled in setModuleMode, and a code not listed here, such as 9, does nothing. Code 3
// leaves the stream stopped, codes 13..16 change registers without stopping it, and code 19
// changes the output mode but no registers.
constexpr ModeSequence kModeSequences[] = {
    {.nCode = 3, .bStop = true, .nOutputMode = 0, .nRegisterMode = 0, .bStart = false, .bQuickDrain = false},
    {.nCode = 4, .bStop = true, .nOutputMode = 1, .nRegisterMode = 1, .bStart = true, .bQuickDrain = false},
    {.nCode = 5, .bStop = true, .nOutputMode = 1, .nRegisterMode = 2, .bStart = true, .bQuickDrain = false},
    {.nCode = 6, .bStop = true, .nOutputMode = 1, .nRegisterMode = 3, .bStart = true, .bQuickDrain = false},
    {.nCode = 7, .bStop = true, .nOutputMode = 4, .nRegisterMode = 4, .bStart = true, .bQuickDrain = false},
    {.nCode = 8, .bStop = true, .nOutputMode = 1, .nRegisterMode = 4, .bStart = true, .bQuickDrain = false},
    {.nCode = 10, .bStop = true, .nOutputMode = 4, .nRegisterMode = 7, .bStart = true, .bQuickDrain = false},
    {.nCode = 11, .bStop = true, .nOutputMode = 1, .nRegisterMode = 7, .bStart = true, .bQuickDrain = false},
    {.nCode = 12, .bStop = true, .nOutputMode = 0, .nRegisterMode = 4, .bStart = true, .bQuickDrain = false},
    {.nCode = 13, .bStop = false, .nOutputMode = kNone, .nRegisterMode = 1, .bStart = false, .bQuickDrain = true},
    {.nCode = 14, .bStop = false, .nOutputMode = kNone, .nRegisterMode = 2, .bStart = false, .bQuickDrain = true},
    {.nCode = 15, .bStop = false, .nOutputMode = kNone, .nRegisterMode = 4, .bStart = false, .bQuickDrain = true},
    {.nCode = 16, .bStop = false, .nOutputMode = kNone, .nRegisterMode = 7, .bStart = false, .bQuickDrain = true},
    {.nCode = 17, .bStop = true, .nOutputMode = 1, .nRegisterMode = 4, .bStart = true, .bQuickDrain = false},
    {.nCode = 18, .bStop = true, .nOutputMode = 1, .nRegisterMode = 7, .bStart = true, .bQuickDrain = false},
    {.nCode = 19, .bStop = true, .nOutputMode = 4, .nRegisterMode = kNone, .bStart = true, .bQuickDrain = false},
};

constexpr int kCodeStopOnly = 0;
constexpr int kCodeConnect = 3;
constexpr int kCodeAutoCalibration = 5;
constexpr int kCodeAutoCalibrationView = 14;

struct RegisterValue {
    std::uint8_t nAddress;
    std::uint8_t nValue;
};

// The ZOL modules take fixed register lists and keep no image.
constexpr RegisterValue kZolAlignmentList[] = {
    {0xA6, 0x24}, {0x9B, 0x00}, {0x9C, 0x3C}, {0x13, 0x8A}, {0x10, 0xFF}, {0x08, 0x01}, {0x00, 0x1E},
};
constexpr RegisterValue kZolDetectionList[] = {
    {0xA6, 0x24}, {0x9B, 0x00}, {0x9C, 0xFF}, {0x13, 0x88}, {0x01, 0x04},
    {0x02, 0x04}, {0x03, 0x04}, {0x10, 0x50}, {0x08, 0x00}, {0x00, 0x00},
};

// 5 and 6 are not register modes, so this is not a plain range check.
bool isRegisterMode(int nMode)
{
    return nMode == 0 || nMode == 1 || nMode == 2 || nMode == 3 || nMode == 4 || nMode == 7;
}

}  // namespace

// Looks the code up in kModeSequences and runs its steps in a fixed order: stop, output mode,
// registers, drain, start. Code 5, for example, stops the stream, selects output mode 1, applies
// register mode 2 and starts again. An unknown code or a device that is not a camera changes
// nothing.
void ProjectorLink::setModuleMode(int nDevNum, int nCode)
{
    if (!isCamera(nDevNum))
        return;
    if (nCode == kCodeStopOnly) {
        // The stop sequence without its first wait.
        setStream(nDevNum, 0, 0);
        return;
    }
    const auto pSequence = std::find_if(std::begin(kModeSequences), std::end(kModeSequences),
                                        [nCode](const ModeSequence& s) { return s.nCode == nCode; });
    if (pSequence == std::end(kModeSequences))
        return;

    int nRegisterMode = pSequence->nRegisterMode;
    if (m_pStore->edition() == Edition::ZOL
        && (nCode == kCodeConnect || nCode == kCodeAutoCalibration))
        nRegisterMode = kNone;
    // Must come before applyModeSettings, because register mode 2 sends m_nGainValue in
    // applyGroup13. Code 5 uses the same register mode but keeps the gain left by the last gain
    // step. m_nGainIndex is not touched, so it need not match the value loaded here.
    if (nCode == kCodeAutoCalibrationView)
        m_nGainValue = m_pStore->gainAutoCal();

    if (pSequence->bStop)
        stopStream(nDevNum);
    if (pSequence->nOutputMode != kNone)
        setOutputMode(nDevNum, pSequence->nOutputMode, kPacketWaitMs);
    if (nRegisterMode != kNone)
        applyModeSettings(nDevNum, nRegisterMode);
    // Discards what arrived around the register change, with no wait and at most 20 reads, so a
    // module that keeps streaming cannot hold the caller here.
    if (pSequence->bQuickDrain)
        drainInput(nDevNum, kQuickDrainWaitMs, kQuickDrainMostReads);
    if (pSequence->bStart)
        startStream(nDevNum);
}

// Applies one register mode to the sensor. The groups share a pattern: update the camera's
// register image, then write a register if the image reports a change. Mode 0 writes regardless of
// changes, so it programs the sensor in full. Callers can reach this directly, hence the repeated
// camera check.
void ProjectorLink::applyModeSettings(int nDevNum, int nRegisterMode)
{
    if (!isCamera(nDevNum) || !isRegisterMode(nRegisterMode))
        return;
    // The fixed lists replace all groups below, so the register image is neither read nor updated
    // for this edition.
    if (m_pStore->edition() == Edition::ZOL) {
        applyFixedLists(nDevNum, nRegisterMode);
        return;
    }
    applyGroup64(nDevNum, nRegisterMode);
    applyGroupAC(nDevNum, nRegisterMode);
    applyGroup63(nDevNum, nRegisterMode);
    applyGroup13(nDevNum, nRegisterMode);
    applyGroup3E(nDevNum, nRegisterMode);
    applyGroup46(nDevNum, nRegisterMode);
    applyGroupA6(nDevNum, nRegisterMode);
}

void ProjectorLink::applyFixedLists(int nDevNum, int nRegisterMode)
{
    // Modes 0, 2 and 7 match neither branch and leave the span empty, so nothing is sent.
    std::span<const RegisterValue> list;
    if (nRegisterMode == 1)
        list = kZolAlignmentList;
    else if (nRegisterMode == 3 || nRegisterMode == 4)
        list = kZolDetectionList;
    for (const RegisterValue& reg : list)
        writeSensor(nDevNum, reg.nAddress, reg.nValue, kPacketWaitMs);
}

namespace {

// Calibration bit of 0x63 and 0xA6: on for the manual capture (mode 3); pen
// and finger detection (modes 4, 7) follow the calibration kind in force and
// keep the bit while there is none.
std::optional<bool> calibrationBit(int nRegisterMode, int nCalibAction)
{
    switch (nRegisterMode) {
    case 3: return true;
    case 4:
    case 7:
        if (nCalibAction == 3)
            return false;
        if (nCalibAction == 2)
            return true;
        // An empty result makes applyGroup63 and applyGroupA6 skip the image update, so the
        // earlier bit survives. For mode 4, kind 3 gives false, kind 2 gives true and kind 0 ends
        // up here.
        return std::nullopt;
    default: return false;
    }
}

std::optional<bool> lensBit(int nLensSelect)
{
    if (nLensSelect == 1)
        return false;
    if (nLensSelect == 2)
        return true;
    // Any other lens, 0 included, leaves bit and register 0x46 alone in applyGroup46.
    return std::nullopt;
}

}  // namespace

void ProjectorLink::applyGroup64(int nDevNum, int nRegisterMode)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    m_pSleeper->sleepMs(kGroup64LeadWaitMs);
    // The update runs before the mode is tested, so the value written in mode 0 already carries
    // the new bit. Only mode 1 passes true.
    const bool bChanged = regs.update64(nRegisterMode == 1);
    if (nRegisterMode == 0 || bChanged)
        writeSensor(nDevNum, 0x64, regs.value(0x64), kGroup64WriteWaitMs);
}

void ProjectorLink::applyGroupAC(int nDevNum, int nRegisterMode)
{
    // Pattern for bits 7..4 of 0xAC, then the values of 0x8E..0x93.
    struct AcSetting {
        std::uint8_t nPattern;
        std::uint8_t values[6];
    };
    static constexpr AcSetting kDefault{0x7, {0x4E, 0x01, 0x08, 0x10, 0x1F, 0x01}};
    static constexpr AcSetting kAutoCalibration{0x2, {0xFF, 0x01, 0x08, 0x10, 0x1F, 0x01}};
    static constexpr AcSetting kFinger{0x2, {0x08, 0x1F, 0x06, 0x08, 0xFF, 0x00}};
    const AcSetting& setting =
        nRegisterMode == 2 ? kAutoCalibration : nRegisterMode == 7 ? kFinger : kDefault;

    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    // The result of the update is not consulted: this group is written in full in every register
    // mode, with 0xAC sent both before and after the six values.
    regs.updateAC(setting.nPattern);
    writeSensor(nDevNum, 0xAC, regs.value(0xAC), kPacketWaitMs);
    for (int i = 0; i < 6; ++i)
        writeSensor(nDevNum, 0x8E + i, setting.values[i], kPacketWaitMs);
    writeSensor(nDevNum, 0xAC, regs.value(0xAC), kPacketWaitMs);
}

void ProjectorLink::applyGroup63(int nDevNum, int nRegisterMode)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    const std::optional<bool> bBit = calibrationBit(nRegisterMode, m_pStore->calibAction());
    // The empty case must be tested first; it stops the dereference and keeps the image unchanged.
    const bool bChanged = bBit && regs.update63(*bBit);
    if (nRegisterMode == 0 || bChanged)
        writeSensor(nDevNum, 0x63, regs.value(0x63), kPacketWaitMs);
}

void ProjectorLink::applyGroup13(int nDevNum, int nRegisterMode)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    // Both updates are stored in variables before the test below. Called inside the || expression,
    // the second would be skipped whenever the first reported a change.
    const bool bChanged14 = regs.update14();
    const bool bChanged13 = regs.update13();

    // Modes 0, 3 and 4 keep a gain of 0. Mode 2 takes the value from the gain steps rather than
    // from the store.
    int nGain = 0;
    if (nRegisterMode == 1)
        nGain = m_pStore->gainAlignment();
    else if (nRegisterMode == 2)
        nGain = m_nGainValue;
    else if (nRegisterMode == 7)
        nGain = m_pStore->gainFinger();
    // Level of 0x01..0x03 and value of 0x10 per mode.
    const int nLevel = nRegisterMode == 3 ? 0x20 : 0x40;
    const int nReg10 = nRegisterMode == 3 || nRegisterMode == 4 ? 0x00 : 0xFF;

    if (nRegisterMode == 0 || bChanged13 || bChanged14) {
        writeSensor(nDevNum, 0x14, regs.value(0x14), kPacketWaitMs);
        writeSensor(nDevNum, 0x13, regs.value(0x13), kPacketWaitMs);
        writeSensor(nDevNum, 0x00, nGain, kPacketWaitMs);
        writeSensor(nDevNum, 0x01, nLevel, kPacketWaitMs);
        writeSensor(nDevNum, 0x02, nLevel, kPacketWaitMs);
        writeSensor(nDevNum, 0x03, nLevel, kPacketWaitMs);
        writeSensor(nDevNum, 0x10, nReg10, kPacketWaitMs);
        writeSensor(nDevNum, 0x08, 0x01, kPacketWaitMs);
    }
    // The change flags cover only 0x13 and 0x14, while gain and 0x10 depend on the mode, so these
    // go out even when the image did not change. Mode 4 sends 0 to 0x00, 0x00 to 0x10 and 0x01 to
    // 0x08.
    if (nRegisterMode != 0) {
        writeSensor(nDevNum, 0x00, nGain, kPacketWaitMs);
        writeSensor(nDevNum, 0x10, nReg10, kPacketWaitMs);
        writeSensor(nDevNum, 0x08, 0x01, kPacketWaitMs);
    }
}

void ProjectorLink::applyGroup3E(int nDevNum, int nRegisterMode)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    const bool bChanged = regs.update3E();
    // Outside mode 0 an unchanged 0x3E also means the eight registers 0x35..0x3C are not sent
    // again.
    if (nRegisterMode != 0 && !bChanged)
        return;
    writeSensor(nDevNum, 0x3E, regs.value(0x3E), kPacketWaitMs);
    for (int nAddress = 0x35; nAddress <= 0x3C; ++nAddress)
        writeSensor(nDevNum, nAddress, 0x80, kPacketWaitMs);
}

void ProjectorLink::applyGroup46(int nDevNum, int nRegisterMode)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    // Mode 0 passes true whatever the lens is; with lens 1, the next other register mode passes
    // false and rewrites 0x46 if that changes the image.
    if (nRegisterMode == 0) {
        regs.update46(true);
        writeSensor(nDevNum, 0x47, 0x18, kPacketWaitMs);
        writeSensor(nDevNum, 0x49, 0x60, kPacketWaitMs);
        writeSensor(nDevNum, 0x4A, 0x00, kPacketWaitMs);
        writeSensor(nDevNum, 0x46, regs.value(0x46), kPacketWaitMs);
        return;
    }
    const std::optional<bool> bBit = lensBit(m_pStore->lensSelect());
    if (bBit && regs.update46(*bBit))
        writeSensor(nDevNum, 0x46, regs.value(0x46), kPacketWaitMs);
}

void ProjectorLink::applyGroupA6(int nDevNum, int nRegisterMode)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    const std::optional<bool> bBit = calibrationBit(nRegisterMode, m_pStore->calibAction());
    const bool bChanged = bBit && regs.updateA6(*bBit);
    if (nRegisterMode == 0 || bChanged)
        writeSensor(nDevNum, 0xA6, regs.value(0xA6), kPacketWaitMs);
    if (nRegisterMode == 0)
        writeSensor(nDevNum, 0x9B, 0x00, kPacketWaitMs);
    // Sent in every register mode, unlike 0x9B, which is written in mode 0 only.
    writeSensor(nDevNum, 0x9C, 0x20, kPacketWaitMs);
}

// ---- gain steps

void ProjectorLink::setGainStep(int nStep, int nSend, int nDevNum)
{
    // Counts from the shared offset, not from the current index: offset 5 and step 10 give index
    // 15, whatever gainStepDown did before. With nSend other than 1 only the state changes, and
    // the value reaches the sensor when register mode 2 is applied or a later step sends one.
    m_nGainIndex = m_nGainOffset + nStep;
    m_nGainValue = gainTableValue(m_nGainIndex);
    if (nSend == 1)
        writeSensor(nDevNum, 0x00, m_nGainValue, kGainWriteWaitMs);
}

void ProjectorLink::gainStepDown(int nDevNum)
{
    // Moves from the current index and stops at 0: 40 becomes 24, and 10 becomes 0. The offset
    // stays as it is, so a following setGainStep does not build on this move.
    m_nGainIndex = std::max(m_nGainIndex - kGainStepDownBy, 0);
    m_nGainValue = gainTableValue(m_nGainIndex);
    writeSensor(nDevNum, 0x00, m_nGainValue, kGainWriteWaitMs);
}

void ProjectorLink::gainStepDefault(int nDevNum)
{
    // The offset still applies, so an offset of 3 gives index 58.
    m_nGainIndex = m_nGainOffset + kGainDefaultStep;
    m_nGainValue = gainTableValue(m_nGainIndex);
    writeSensor(nDevNum, 0x00, m_nGainValue, kGainWriteWaitMs);
}

}  // namespace slate
