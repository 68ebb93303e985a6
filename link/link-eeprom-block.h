#pragma once
// The parameter block the link keeps in the user area of a single module's
// bridge EEPROM, so a projector carries its calibration to another PC. Pure
// encoding and decoding; the EEPROM access lives in ProjectorLink.
//
// Layout (100 bytes): 0 lens, 1 ceiling, 2 rear, 3 corner count, 4 calibration
// kind, 5 zero, 6 fixed frame, 7..9 zero; 10 + 2k / 11 + 2k high bytes and
// 50 + 2k / 51 + 2k low bytes of point k's x / y; 82..85 high and 86..89 low
// bytes of the region's x, y, width, height; 90..99 zero. The first 10 bytes
// alone are the flag record.

#include <array>
#include <cstdint>

#include "settings-config-store.h"

namespace slate {

inline constexpr int kModuleBlockBytes = 100;
inline constexpr int kModuleFlagBytes = 10;

using ModuleBlockBytes = std::array<std::uint8_t, kModuleBlockBytes>;
using ModuleFlagBytes = std::array<std::uint8_t, kModuleFlagBytes>;

struct ModuleBlock {
    int nLensSelect = 0;
    bool bCheckCeiling = false;
    bool bCheckRear = false;
    int nCornerCount = 0;
    int nCalibAction = 0;
    bool bFixedFrame = false;
    std::array<CalPoint, kCalibPointCount> Points{};
    RoiRect Region{};

    bool operator==(const ModuleBlock&) const = default;
};

// Nine points for the nine-point manual grid (lens 0, manual calibration),
// sixteen otherwise.
int moduleBlockPointCount(int nLensSelect, int nCalibAction);

// Coordinates are rounded to whole numbers, halves to even, and kept within
// the 16 bits the block has for them.
ModuleBlockBytes encodeModuleBlock(const ModuleBlock& block);
ModuleFlagBytes encodeModuleFlags(const ModuleBlock& block);

struct DecodedModuleBlock {
    // Flags and corner count are always meaningful.
    ModuleBlock Block;
    // Only a manual (2) or automatic (3) calibration kind says the points and
    // region were stored; otherwise they are left at their defaults here and
    // must not replace what the caller holds.
    bool bHasCalibration = false;
    // Number of leading points that were read (9 or 16) when bHasCalibration.
    int nPointCount = 0;
};

// An all-zero region (a module that never stored one) reads as
// (0, 0, 640, 240).
DecodedModuleBlock decodeModuleBlock(const ModuleBlockBytes& bytes);

// Camera 0's settings and calibration as the block carries them.
ModuleBlock moduleBlockFromStore(const ConfigStore& store);
// Stores the decoded flags and, when present, the points and region into
// camera 0's record.
void applyModuleBlock(const DecodedModuleBlock& decoded, ConfigStore& store);

}  // namespace slate
