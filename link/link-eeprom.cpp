// The parameter block in the user area of camera 0's bridge EEPROM.

#include "link-eeprom-block.h"
#include "link-projector.h"
#include "settings-config-store.h"

namespace slate {

namespace {
constexpr int kBlockCamera = 0;
constexpr char kUserAreaTooSmallText[] =
    "The projector's memory is too small to keep the calibration. "
    "It is kept on this computer instead.";
}  // namespace

LinkStatus ProjectorLink::checkUserAreaFits()
{
    // The user area shrinks as the bridge's strings grow; a block that does
    // not fit would fail to write on every calibration.
    const FT_HANDLE hDevice = cameraHandle(kBlockCamera);
    FT_DWORD nSize = 0;
    const LinkStatus nStatus = retryEepromOnce([&] { return uaSize(hDevice, &nSize); });
    if (nStatus != kLinkOk)
        return nStatus;
    if (nSize >= FT_DWORD(kModuleBlockBytes))
        return kLinkOk;
    // Once per module, not at every start: the answer would not change.
    const bool bToldBefore = m_bUserAreaTold || (m_pStore && m_pStore->userAreaNoticeGiven(
                                                                 m_pStore->deviceSerial(kBlockCamera)));
    m_bUserAreaTold = true;
    if (!bToldBefore) {
        notifyWarning(kUserAreaTooSmallText);
        if (m_pStore)
            m_pStore->rememberUserAreaNotice(m_pStore->deviceSerial(kBlockCamera));
    }
    return kUserAreaTooSmall;
}

LinkStatus ProjectorLink::writeUserArea(const std::uint8_t* pData, FT_DWORD nLength)
{
    const LinkStatus nFits = checkUserAreaFits();
    if (nFits != kLinkOk)
        return nFits;
    const FT_HANDLE hDevice = cameraHandle(kBlockCamera);
    return retryEepromOnce([&] { return uaWrite(hDevice, pData, nLength); });
}

LinkStatus ProjectorLink::writeModuleFlags()
{
    if (!m_pStore)
        return kLinkUnbound;
    // Ten bytes only: the user area keeps the points and region behind them.
    const ModuleFlagBytes flags = encodeModuleFlags(moduleBlockFromStore(*m_pStore));
    return writeUserArea(flags.data(), kModuleFlagBytes);
}

LinkStatus ProjectorLink::writeCalibrationToModule()
{
    if (!m_pStore)
        return kLinkUnbound;
    const ModuleBlockBytes block = encodeModuleBlock(moduleBlockFromStore(*m_pStore));
    return writeUserArea(block.data(), kModuleBlockBytes);
}

LinkStatus ProjectorLink::readCalibrationFromModule()
{
    if (!m_pStore)
        return kLinkUnbound;
    const LinkStatus nFits = checkUserAreaFits();
    if (nFits != kLinkOk)
        return nFits;
    const FT_HANDLE hDevice = cameraHandle(kBlockCamera);
    ModuleBlockBytes block{};
    FT_DWORD nRead = 0;
    const LinkStatus nStatus =
        retryEepromOnce([&] { return uaRead(hDevice, block.data(), kModuleBlockBytes, &nRead); });
    if (nStatus != kLinkOk)
        return nStatus;
    applyModuleBlock(decodeModuleBlock(block), *m_pStore);
    return kLinkOk;
}

}  // namespace slate
