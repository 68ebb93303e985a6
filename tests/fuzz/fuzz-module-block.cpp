// The module's EEPROM block and flags record from any bytes: decoding what
// was encoded from a decoded block gives that block again.

#include <algorithm>

#include "fuzz-target.h"
#include "link-eeprom-block.h"

using namespace slate;

namespace {

// Equality here covers only what a decoded block states: scalar settings always, points and region
// only when calibration is present.
bool sameDecoded(const DecodedModuleBlock& a, const DecodedModuleBlock& b)
{
    const ModuleBlock& x = a.Block;
    const ModuleBlock& y = b.Block;
    if (a.bHasCalibration != b.bHasCalibration || a.nPointCount != b.nPointCount
        || x.nLensSelect != y.nLensSelect || x.bCheckCeiling != y.bCheckCeiling
        || x.bCheckRear != y.bCheckRear || x.nCornerCount != y.nCornerCount
        || x.nCalibAction != y.nCalibAction || x.bFixedFrame != y.bFixedFrame)
        return false;
    if (!a.bHasCalibration)
        return true;
    // The counts already matched above, so a's count serves both; points beyond it are not
    // compared.
    return std::equal(x.Points.begin(), x.Points.begin() + a.nPointCount, y.Points.begin())
        && x.Region == y.Region;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    // Short input leaves the remaining bytes zero, and input beyond the block size is ignored, so
    // every length gives a full block.
    ModuleBlockBytes bytes{};
    std::copy_n(pData, std::min(nSize, bytes.size()), bytes.begin());
    const DecodedModuleBlock first = decodeModuleBlock(bytes);
    const DecodedModuleBlock again = decodeModuleBlock(encodeModuleBlock(first.Block));
    FUZZ_CHECK(sameDecoded(first, again));
    const ModuleFlagBytes flags = encodeModuleFlags(first.Block);
    // The flags record must equal the leading bytes of the full block, encoded here from the
    // second decode.
    FUZZ_CHECK(std::equal(flags.begin(), flags.end(), encodeModuleBlock(again.Block).begin()));
    return 0;
}
