// Module mode sequences, the sensor register groups behind each register set,
// and the gain steps of the automatic calibration.

#include <algorithm>
#include <optional>

#include <QDebug>

#include "link-projector.h"
#include "settings-config-store.h"

namespace slate {

namespace {

// Turns a mode code into an ordered run of command packets for one camera module. setModuleMode
// looks the mode up in a table, then stops the stream, sets the output, programs registers, drains
// and starts as the entry asks. applyModeSettings sends either fixed ZOL lists or seven register
// groups that update the store's image of that camera's sensor and write from it. Several groups
// write only on a change in the image; the Defaults set writes regardless, which brings sensor and
// image into step. A refused packet does not end a sequence but shows in m_bCommandFailed. The
// gain functions keep state that the AutoCalibration set reads.
constexpr int kGroup64LeadWaitMs = 10;
// The sensor needs longer to settle after a write of 0x64.
constexpr int kGroup64WriteWaitMs = 20;
// Zero makes sendCommand skip its sleep, so a gain step returns as soon as the packet is written.
constexpr int kGainWriteWaitMs = 0;
// Skips only the sleep at the head of drainInput; the purge still runs.
constexpr int kQuickDrainWaitMs = 0;
constexpr int kGainDefaultStep = 55;
// Repeated steps down from index 55 give 39, 23, 7 and then 0, where gainStepDown holds it.
constexpr int kGainStepDownBy = 16;

// One module mode: optional stop, output mode, register set and start, or a
// register change on a running stream followed by a short drain.
struct ModeSequence {
    ModuleMode eMode;
    bool bStop;
    // Empty sends no output packet and leaves the current output running; OutputMode::None is
    // different, as it sends a packet with value 0.
    std::optional<OutputMode> eOutput;
    std::optional<RegisterSet> eRegisters;
    bool bStart;
    bool bQuickDrain;
};

// Stop has no entry because setModuleMode handles it before the lookup. A new mode needs a row
// here, or setModuleMode returns false for it without sending anything.
constexpr ModeSequence kModeSequences[] = {
    {.eMode = ModuleMode::Connect, .bStop = true, .eOutput = OutputMode::None, .eRegisters = RegisterSet::Defaults, .bStart = false, .bQuickDrain = false},
    {.eMode = ModuleMode::AlignmentGrey, .bStop = true, .eOutput = OutputMode::Grey, .eRegisters = RegisterSet::Alignment, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::AutoCalibration, .bStop = true, .eOutput = OutputMode::Grey, .eRegisters = RegisterSet::AutoCalibration, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::ManualCapture, .bStop = true, .eOutput = OutputMode::Grey, .eRegisters = RegisterSet::ManualCapture, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::PenTracking, .bStop = true, .eOutput = OutputMode::Spots, .eRegisters = RegisterSet::Pen, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::Learning, .bStop = true, .eOutput = OutputMode::Grey, .eRegisters = RegisterSet::Pen, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::FingerTracking, .bStop = true, .eOutput = OutputMode::Spots, .eRegisters = RegisterSet::Finger, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::FingerLearning, .bStop = true, .eOutput = OutputMode::Grey, .eRegisters = RegisterSet::Finger, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::LightPenCheck, .bStop = true, .eOutput = OutputMode::None, .eRegisters = RegisterSet::Pen, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::ViewAlignmentRegisters, .bStop = false, .eOutput = std::nullopt, .eRegisters = RegisterSet::Alignment, .bStart = false, .bQuickDrain = true},
    {.eMode = ModuleMode::ViewAutoCalibrationRegisters, .bStop = false, .eOutput = std::nullopt, .eRegisters = RegisterSet::AutoCalibration, .bStart = false, .bQuickDrain = true},
    {.eMode = ModuleMode::ViewPenRegisters, .bStop = false, .eOutput = std::nullopt, .eRegisters = RegisterSet::Pen, .bStart = false, .bQuickDrain = true},
    {.eMode = ModuleMode::ViewFingerRegisters, .bStop = false, .eOutput = std::nullopt, .eRegisters = RegisterSet::Finger, .bStart = false, .bQuickDrain = true},
    {.eMode = ModuleMode::ViewPenGrey, .bStop = true, .eOutput = OutputMode::Grey, .eRegisters = RegisterSet::Pen, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::ViewFingerGrey, .bStop = true, .eOutput = OutputMode::Grey, .eRegisters = RegisterSet::Finger, .bStart = true, .bQuickDrain = false},
    {.eMode = ModuleMode::AlignmentSpots, .bStop = true, .eOutput = OutputMode::Spots, .eRegisters = std::nullopt, .bStart = true, .bQuickDrain = false},
};

struct RegisterValue {
    std::uint8_t nAddress;
    std::uint8_t nValue;
};

// The ZOL modules take fixed register lists and keep no image.
constexpr RegisterValue kZolAlignmentList[] = {
    {0xA6, 0x24}, {0x9B, 0x00}, {0x9C, 0x3C}, {0x13, 0x8A}, {0x10, 0xFF}, {0x08, 0x01}, {0x00, 0x1E},
};
// Sent from first to last by applyFixedLists, for manual capture and pen.
constexpr RegisterValue kZolDetectionList[] = {
    {0xA6, 0x24}, {0x9B, 0x00}, {0x9C, 0xFF}, {0x13, 0x88}, {0x01, 0x04},
    {0x02, 0x04}, {0x03, 0x04}, {0x10, 0x50}, {0x08, 0x00}, {0x00, 0x00},
};

bool isRegisterSet(RegisterSet e)
{
    // Without a default label the compiler can warn when a new set is missing here. The return
    // after the switch catches integers cast to the enum that match no set.
    switch (e) {
    case RegisterSet::Defaults:
    case RegisterSet::Alignment:
    case RegisterSet::AutoCalibration:
    case RegisterSet::ManualCapture:
    case RegisterSet::Pen:
    case RegisterSet::Finger:
        return true;
    }
    return false;
}

}  // namespace

bool ProjectorLink::setModuleMode(int nDevNum, ModuleMode eMode)
{
    // Also establishes that m_pStore is not null, which the edition and gain lookups below rely
    // on.
    if (!isCamera(nDevNum))
        return false;
    qDebug().nospace() << "link: camera " << nDevNum << " mode " << toInt(eMode) << " (" << toString(eMode)
                       << ")";
    // sendCommand and drainInput only ever set this flag, so it is cleared here to make the result
    // speak for this mode change alone.
    m_bCommandFailed = false;
    if (eMode == ModuleMode::Stop) {
        // The stop sequence without its first wait.
        setStream(nDevNum, 0, 0);
        // setStream's own result covers just the stream packet; the flag also catches a refused
        // flush and a drain that overran.
        return !m_bCommandFailed;
    }
    const auto pSequence = std::find_if(std::begin(kModeSequences), std::end(kModeSequences),
                                        [eMode](const ModeSequence& s) { return s.eMode == eMode; });
    if (pSequence == std::end(kModeSequences))
        return false;

    // A copy, so that the edition can drop the registers without touching the shared table.
    std::optional<RegisterSet> eRegisters = pSequence->eRegisters;
    // On ZOL these two modes send no sensor writes, while their stop, output and start steps still
    // run.
    if (m_pStore->edition() == Edition::ZOL
        && (eMode == ModuleMode::Connect || eMode == ModuleMode::AutoCalibration))
        eRegisters.reset();
    // applyGroup13 takes the AutoCalibration gain from m_nGainValue, so the stored gain has to be
    // loaded before the registers are applied. m_nGainIndex stays as it was, and a later
    // gainStepDown counts from that index.
    if (eMode == ModuleMode::ViewAutoCalibrationRegisters)
        m_nGainValue = m_pStore->gainAutoCal();

    // Stopping first flushes and drains the old mode's data before output and registers change;
    // starting last means the new stream begins with its settings in place.
    if (pSequence->bStop)
        stopStream(nDevNum);
    if (pSequence->eOutput)
        setOutputMode(nDevNum, toInt(*pSequence->eOutput), kPacketWaitMs);
    if (eRegisters)
        applyModeSettings(nDevNum, *eRegisters);
    // Has to follow the register writes, because a purge discards only what has already arrived,
    // here data from before the change.
    if (pSequence->bQuickDrain)
        drainInput(nDevNum, kQuickDrainWaitMs, DrainEnd::Purged);
    if (pSequence->bStart)
        startStream(nDevNum);
    return !m_bCommandFailed;
}

void ProjectorLink::applyModeSettings(int nDevNum, RegisterSet eSet)
{
    if (!isCamera(nDevNum) || !isRegisterSet(eSet))
        return;
    // The fixed lists bypass the register image, so neither the change checks nor the calibration
    // and lens bits apply to this edition.
    if (m_pStore->edition() == Edition::ZOL) {
        applyFixedLists(nDevNum, eSet);
        return;
    }
    applyGroup64(nDevNum, eSet);
    applyGroupAC(nDevNum, eSet);
    applyGroup63(nDevNum, eSet);
    applyGroup13(nDevNum, eSet);
    applyGroup3E(nDevNum, eSet);
    applyGroup46(nDevNum, eSet);
    applyGroupA6(nDevNum, eSet);
}

void ProjectorLink::applyFixedLists(int nDevNum, RegisterSet eSet)
{
    // Stays empty for Defaults, AutoCalibration and Finger, so the loop sends nothing. ZOL finger
    // tracking, for example, changes the output mode and restarts the stream with the registers as
    // they were.
    std::span<const RegisterValue> list;
    if (eSet == RegisterSet::Alignment)
        list = kZolAlignmentList;
    else if (eSet == RegisterSet::ManualCapture || eSet == RegisterSet::Pen)
        list = kZolDetectionList;
    for (const RegisterValue& reg : list)
        writeSensor(nDevNum, reg.nAddress, reg.nValue, kPacketWaitMs);
}

namespace {

// Calibration bit of 0x63 and 0xA6: on for the manual capture; pen and
// finger detection follow the calibration kind in force and
// keep the bit while there is none.
std::optional<bool> calibrationBit(RegisterSet eSet, int nCalibAction)
{
    switch (eSet) {
    case RegisterSet::ManualCapture: return true;
    case RegisterSet::Pen:
    case RegisterSet::Finger:
        // 3 is the automatic calibration kind and 2 the manual one.
        if (nCalibAction == 3)
            return false;
        if (nCalibAction == 2)
            return true;
        // The callers test for a value before calling the image's update, so both image and sensor
        // keep their bit.
        return std::nullopt;
    // Defaults, Alignment and AutoCalibration clear the bit.
    default: return false;
    }
}

std::optional<bool> lensBit(int nLensSelect)
{
    if (nLensSelect == 1)
        return false;
    if (nLensSelect == 2)
        return true;
    // Any other lens, such as 0, leaves the bit at whatever Defaults or an earlier lens choice
    // gave it.
    return std::nullopt;
}

}  // namespace

void ProjectorLink::applyGroup64(int nDevNum, RegisterSet eSet)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    // This pause comes on every call, even when no write follows.
    m_pSleeper->sleepMs(kGroup64LeadWaitMs);
    // Only Alignment asks for true. Going from Alignment to Pen therefore writes 0x64, while Pen
    // to Finger does not. The update runs for Defaults too, so that the forced write sends the
    // right value.
    const bool bChanged = regs.update64(eSet == RegisterSet::Alignment);
    if (eSet == RegisterSet::Defaults || bChanged)
        writeSensor(nDevNum, 0x64, regs.value(0x64), kGroup64WriteWaitMs);
}

void ProjectorLink::applyGroupAC(int nDevNum, RegisterSet eSet)
{
    // Pattern for bits 7..4 of 0xAC, then the values of 0x8E..0x93.
    struct AcSetting {
        std::uint8_t nPattern;
        std::uint8_t values[6];
    };
    // Serves Defaults, Alignment, ManualCapture and Pen.
    static constexpr AcSetting kDefault{0x7, {0x4E, 0x01, 0x08, 0x10, 0x1F, 0x01}};
    static constexpr AcSetting kAutoCalibration{0x2, {0xFF, 0x01, 0x08, 0x10, 0x1F, 0x01}};
    static constexpr AcSetting kFinger{0x2, {0x08, 0x1F, 0x06, 0x08, 0xFF, 0x00}};
    const AcSetting& setting =
        eSet == RegisterSet::AutoCalibration ? kAutoCalibration : eSet == RegisterSet::Finger ? kFinger : kDefault;

    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    // The writes below are not tied to a change in 0xAC: AutoCalibration and Finger share pattern
    // 0x2 but need different values in 0x8E..0x93, so an unchanged 0xAC says nothing about those.
    regs.updateAC(setting.nPattern);
    writeSensor(nDevNum, 0xAC, regs.value(0xAC), kPacketWaitMs);
    // i = 0 addresses 0x8E and i = 5 addresses 0x93. The writes to 0xAC before and after carry the
    // same value, as the image does not change in between.
    for (int i = 0; i < 6; ++i)
        writeSensor(nDevNum, 0x8E + i, setting.values[i], kPacketWaitMs);
    writeSensor(nDevNum, 0xAC, regs.value(0xAC), kPacketWaitMs);
}

void ProjectorLink::applyGroup63(int nDevNum, RegisterSet eSet)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    const std::optional<bool> bBit = calibrationBit(eSet, m_pStore->calibAction());
    // An empty bit short-circuits the update. Defaults yields false rather than empty, so the
    // image is brought up to date before the write it forces.
    const bool bChanged = bBit && regs.update63(*bBit);
    if (eSet == RegisterSet::Defaults || bChanged)
        writeSensor(nDevNum, 0x63, regs.value(0x63), kPacketWaitMs);
}

void ProjectorLink::applyGroup13(int nDevNum, RegisterSet eSet)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    // Both updates run before either result is tested; joining the calls with || would skip the
    // second whenever the first reported a change.
    const bool bChanged14 = regs.update14();
    const bool bChanged13 = regs.update13();

    // Stays 0 for Defaults, ManualCapture and Pen.
    int nGain = 0;
    if (eSet == RegisterSet::Alignment)
        nGain = m_pStore->gainAlignment();
    else if (eSet == RegisterSet::AutoCalibration)
        nGain = m_nGainValue;
    else if (eSet == RegisterSet::Finger)
        nGain = m_pStore->gainFinger();
    // Level of 0x01..0x03 and value of 0x10 per mode.
    const int nLevel = eSet == RegisterSet::ManualCapture ? 0x20 : 0x40;
    const int nReg10 = eSet == RegisterSet::ManualCapture || eSet == RegisterSet::Pen ? 0x00 : 0xFF;

    if (eSet == RegisterSet::Defaults || bChanged13 || bChanged14) {
        writeSensor(nDevNum, 0x14, regs.value(0x14), kPacketWaitMs);
        writeSensor(nDevNum, 0x13, regs.value(0x13), kPacketWaitMs);
        writeSensor(nDevNum, 0x00, nGain, kPacketWaitMs);
        writeSensor(nDevNum, 0x01, nLevel, kPacketWaitMs);
        writeSensor(nDevNum, 0x02, nLevel, kPacketWaitMs);
        writeSensor(nDevNum, 0x03, nLevel, kPacketWaitMs);
        writeSensor(nDevNum, 0x10, nReg10, kPacketWaitMs);
        writeSensor(nDevNum, 0x08, 0x01, kPacketWaitMs);
    }
    // Gain, 0x10 and 0x08 are resent for each set but Defaults, because gain and 0x10 depend on
    // the mode and can differ while 0x13 and 0x14 do not. Pen sends 3 packets with both unchanged
    // and 11 after a change; Defaults sends 8.
    if (eSet != RegisterSet::Defaults) {
        writeSensor(nDevNum, 0x00, nGain, kPacketWaitMs);
        writeSensor(nDevNum, 0x10, nReg10, kPacketWaitMs);
        writeSensor(nDevNum, 0x08, 0x01, kPacketWaitMs);
    }
}

void ProjectorLink::applyGroup3E(int nDevNum, RegisterSet eSet)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    // The update takes no argument, so the target does not depend on the set. After Defaults, the
    // nine writes below recur only if the image reports a change.
    const bool bChanged = regs.update3E();
    if (eSet != RegisterSet::Defaults && !bChanged)
        return;
    writeSensor(nDevNum, 0x3E, regs.value(0x3E), kPacketWaitMs);
    for (int nAddress = 0x35; nAddress <= 0x3C; ++nAddress)
        writeSensor(nDevNum, nAddress, 0x80, kPacketWaitMs);
}

void ProjectorLink::applyGroup46(int nDevNum, RegisterSet eSet)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    if (eSet == RegisterSet::Defaults) {
        // The result is not needed, since 0x46 is written below in any case, after 0x47, 0x49 and
        // 0x4A.
        regs.update46(true);
        writeSensor(nDevNum, 0x47, 0x18, kPacketWaitMs);
        writeSensor(nDevNum, 0x49, 0x60, kPacketWaitMs);
        writeSensor(nDevNum, 0x4A, 0x00, kPacketWaitMs);
        writeSensor(nDevNum, 0x46, regs.value(0x46), kPacketWaitMs);
        return;
    }
    const std::optional<bool> bBit = lensBit(m_pStore->lensSelect());
    // Defaults leaves the bit on, so lens 2 then needs no packet and lens 1 sends one to clear it.
    if (bBit && regs.update46(*bBit))
        writeSensor(nDevNum, 0x46, regs.value(0x46), kPacketWaitMs);
}

void ProjectorLink::applyGroupA6(int nDevNum, RegisterSet eSet)
{
    SensorRegImage& regs = m_pStore->sensorRegs(nDevNum);
    const std::optional<bool> bBit = calibrationBit(eSet, m_pStore->calibAction());
    const bool bChanged = bBit && regs.updateA6(*bBit);
    if (eSet == RegisterSet::Defaults || bChanged)
        writeSensor(nDevNum, 0xA6, regs.value(0xA6), kPacketWaitMs);
    if (eSet == RegisterSet::Defaults)
        writeSensor(nDevNum, 0x9B, 0x00, kPacketWaitMs);
    // Sent for every set, changed or not; 0x9B above goes out with Defaults alone.
    writeSensor(nDevNum, 0x9C, 0x20, kPacketWaitMs);
}

// ---- gain steps

void ProjectorLink::setGainStep(int nStep, int nSend, int nDevNum)
{
    // The offset shifts the whole scale: with offset 16, step 10 selects index 26.
    m_nGainIndex = m_nGainOffset + nStep;
    m_nGainValue = gainTableValue(m_nGainIndex);
    // With any other nSend only the state changes; the sensor gets the value when the
    // AutoCalibration set is next applied.
    if (nSend == 1)
        writeSensor(nDevNum, 0x00, m_nGainValue, kGainWriteWaitMs);
}

void ProjectorLink::gainStepDown(int nDevNum)
{
    // Works on the index with the offset already included, and stops at 0: index 10 goes to 0, not
    // -6.
    m_nGainIndex = std::max(m_nGainIndex - kGainStepDownBy, 0);
    m_nGainValue = gainTableValue(m_nGainIndex);
    writeSensor(nDevNum, 0x00, m_nGainValue, kGainWriteWaitMs);
}

void ProjectorLink::gainStepDefault(int nDevNum)
{
    // Starts again from the offset, dropping earlier steps down: offset 0 gives index 55 and
    // offset 16 gives 71.
    m_nGainIndex = m_nGainOffset + kGainDefaultStep;
    m_nGainValue = gainTableValue(m_nGainIndex);
    writeSensor(nDevNum, 0x00, m_nGainValue, kGainWriteWaitMs);
}

}  // namespace slate
