/*
 * Packs the lens choice, check flags, corner count, calibration points and region of camera 0 into
 * fixed-size byte records and unpacks them again. On the way out, moduleBlockFromStore gathers the
 * values and encodeModuleBlock or encodeModuleFlags turns them into bytes; on the way in, the
 * result of decodeModuleBlock goes to applyModuleBlock. Both directions share the offsets below
 * and take the point count from moduleBlockPointCount, so a layout change must be made on both
 * sides at once. Nothing is kept between calls.
 */
#include "link-eeprom-block.h"

#include <cmath>

namespace slate {

namespace {

constexpr int kFlagLens = 0;
constexpr int kFlagCeiling = 1;
constexpr int kFlagRear = 2;
constexpr int kFlagCorners = 3;
constexpr int kFlagCalibAction = 4;
constexpr int kFlagFixedFrame = 6;
// High and low bytes sit in separate runs 40 apart: sixteen x/y pairs fill 10..41 and 50..81.
// Bytes 42..49 belong to neither run and stay zero.
constexpr int kPointHighBytes = 10;
constexpr int kPointLowBytes = 50;
constexpr int kRegionHighBytes = 82;
constexpr int kRegionLowBytes = 86;

constexpr int kEmptyRegionWidth = 640;
constexpr int kEmptyRegionHeight = 240;

constexpr int kCalibActionManual = 2;
constexpr int kCalibActionAutomatic = 3;

// A coordinate a little outside the image (the module form shifts x by a few
// pixels) must not wrap into a huge value when read back.
std::uint16_t toWord(double dValue)
{
    // NaN and the infinities have no integer value, and casting them would be undefined behaviour.
    if (!std::isfinite(dValue))
        return 0;
    const double dRounded = std::nearbyint(dValue);
    // The limits are tested after rounding, so the final cast gets a value that fits: -3.2 gives
    // 0, 300.5 gives 300 and 70000 gives 65535.
    if (dRounded <= 0.0)
        return 0;
    if (dRounded >= 65535.0)
        return 0xFFFF;
    return static_cast<std::uint16_t>(dRounded);
}

// 300 is stored as 1 in the high byte and 44 in the low byte; getWord rebuilds it as 1 * 256 + 44.
void putWord(ModuleBlockBytes& bytes, int nHigh, int nLow, std::uint16_t nWord)
{
    bytes[nHigh] = static_cast<std::uint8_t>(nWord >> 8);
    bytes[nLow] = static_cast<std::uint8_t>(nWord & 0xFF);
}

int getWord(const ModuleBlockBytes& bytes, int nHigh, int nLow)
{
    return bytes[nHigh] * 256 + bytes[nLow];
}

// Serves both record sizes because its highest index is 6, which keeps the flag record equal to
// the first ten bytes of the full block.
template <typename Bytes>
void putFlags(Bytes& bytes, const ModuleBlock& block)
{
    bytes[kFlagLens] = static_cast<std::uint8_t>(block.nLensSelect & 0xFF);
    bytes[kFlagCeiling] = block.bCheckCeiling ? 1 : 0;
    bytes[kFlagRear] = block.bCheckRear ? 1 : 0;
    bytes[kFlagCorners] = static_cast<std::uint8_t>(block.nCornerCount & 0xFF);
    bytes[kFlagCalibAction] = static_cast<std::uint8_t>(block.nCalibAction & 0xFF);
    bytes[kFlagFixedFrame] = block.bFixedFrame ? 1 : 0;
}

}  // namespace

int moduleBlockPointCount(int nLensSelect, int nCalibAction)
{
    return nLensSelect == 0 && nCalibAction == kCalibActionManual ? 9 : 16;
}

ModuleBlockBytes encodeModuleBlock(const ModuleBlock& block)
{
    ModuleBlockBytes bytes{};
    putFlags(bytes, block);
    const int nPoints = moduleBlockPointCount(block.nLensSelect, block.nCalibAction);
    // Points beyond nPoints stay zero from the initialisation above. With a calibration kind other
    // than 2 or 3, sixteen points are still written, but decodeModuleBlock ignores them.
    for (int k = 0; k < nPoints; ++k) {
        const CalPoint& point = block.Points[k];
        putWord(bytes, kPointHighBytes + 2 * k, kPointLowBytes + 2 * k, toWord(point.x));
        putWord(bytes, kPointHighBytes + 2 * k + 1, kPointLowBytes + 2 * k + 1, toWord(point.y));
    }
    const int region[] = {block.Region.x, block.Region.y, block.Region.width, block.Region.height};
    for (int i = 0; i < 4; ++i)
        putWord(bytes, kRegionHighBytes + i, kRegionLowBytes + i, toWord(region[i]));
    return bytes;
}

ModuleFlagBytes encodeModuleFlags(const ModuleBlock& block)
{
    ModuleFlagBytes bytes{};
    putFlags(bytes, block);
    return bytes;
}

DecodedModuleBlock decodeModuleBlock(const ModuleBlockBytes& bytes)
{
    DecodedModuleBlock decoded;
    ModuleBlock& block = decoded.Block;
    block.nLensSelect = bytes[kFlagLens];
    block.bCheckCeiling = bytes[kFlagCeiling] != 0;
    block.bCheckRear = bytes[kFlagRear] != 0;
    block.nCornerCount = bytes[kFlagCorners];
    block.nCalibAction = bytes[kFlagCalibAction];
    block.bFixedFrame = bytes[kFlagFixedFrame] != 0;

    if (block.nCalibAction != kCalibActionManual && block.nCalibAction != kCalibActionAutomatic)
        return decoded;

    decoded.bHasCalibration = true;
    decoded.nPointCount = moduleBlockPointCount(block.nLensSelect, block.nCalibAction);
    for (int k = 0; k < decoded.nPointCount; ++k) {
        block.Points[k].x =
            static_cast<float>(getWord(bytes, kPointHighBytes + 2 * k, kPointLowBytes + 2 * k));
        block.Points[k].y = static_cast<float>(
            getWord(bytes, kPointHighBytes + 2 * k + 1, kPointLowBytes + 2 * k + 1));
    }
    int region[4];
    for (int i = 0; i < 4; ++i)
        region[i] = getWord(bytes, kRegionHighBytes + i, kRegionLowBytes + i);
    // Only four zeros together count as a missing region; a region at (0, 0) with a real size is
    // kept as read.
    if (region[0] == 0 && region[1] == 0 && region[2] == 0 && region[3] == 0)
        block.Region = {0, 0, kEmptyRegionWidth, kEmptyRegionHeight};
    else
        block.Region = {region[0], region[1], region[2], region[3]};
    return decoded;
}

ModuleBlock moduleBlockFromStore(const ConfigStore& store)
{
    ModuleBlock block;
    block.nLensSelect = store.lensSelect();
    block.bCheckCeiling = store.checkCeiling();
    block.bCheckRear = store.checkRear();
    block.nCornerCount = store.cornerCount(0);
    block.nCalibAction = store.calibAction();
    block.bFixedFrame = store.fixedFrame();
    block.Points = store.camera(0).USImage;
    block.Region = store.roiRect(0);
    return block;
}

void applyModuleBlock(const DecodedModuleBlock& decoded, ConfigStore& store)
{
    const ModuleBlock& block = decoded.Block;
    store.setLensSelect(block.nLensSelect);
    store.setCheckCeiling(block.bCheckCeiling);
    store.setCheckRear(block.bCheckRear);
    store.setCornerCount(0, block.nCornerCount);
    store.setCalibAction(block.nCalibAction);
    store.setFixedFrame(block.bFixedFrame);
    // The calibration kind has already been stored by now, whatever its value; leaving here
    // protects the points and region the store holds.
    if (!decoded.bHasCalibration)
        return;
    // A nine-point block replaces points 0..8 and leaves 9..15 in the store as they were.
    for (int k = 0; k < decoded.nPointCount; ++k)
        store.setImagePoint(0, k, block.Points[k].x, block.Points[k].y);
    store.setRoiRect(0, block.Region.x, block.Region.y, block.Region.width, block.Region.height);
}

}  // namespace slate
