// Binding of the D2XX library, discovery and the D2XX wrappers.

#include <algorithm>

#include "link-notifier.h"
#include "link-projector.h"
#include "settings-config-store.h"

namespace slate {

namespace {

constexpr char kDriverMissingText[] = "The driver did not install correctly.";
constexpr char kChecksumRepairedText[] =
    "A projector was not able to be detected.\n"
    "Please remove a USB cable, and connect after waiting for 10 seconds. ";

constexpr FT_ULONG kBaudRate = 460800;
constexpr FT_ULONG kWriteTimeoutMs = 1000;
constexpr FT_ULONG kUsbTransferBytes = 65536;
constexpr FT_DWORD kChecksumWord = kBridgeEepromWords - 1;

constexpr std::uint16_t kBridgeVendorId = 0x0403;   // FTDI
constexpr std::uint16_t kBridgeProductId = 0x6014;  // FT232H

constexpr FT_DWORD kProgramDataVersion = 5;
constexpr int kManufacturerBytes = 32;
constexpr int kManufacturerIdBytes = 16;
constexpr int kDescriptionBytes = 64;
// The driver copies the serial string without a length; no string can be
// longer than the bridge's whole 256-byte EEPROM, so this scratch bounds it.
constexpr int kSerialScratchBytes = 256;

}  // namespace

ProjectorLink::ProjectorLink(ConfigStore* pStore, LinkNotifier* pNotifier, Sleeper& sleeper)
    : ProjectorLink(pStore, pNotifier, makeLibraryLoader(d2xxLibraryName()), sleeper)
{
}

// A null pLoader is allowed: bindLibrary() then treats the library as missing.
ProjectorLink::ProjectorLink(ConfigStore* pStore, LinkNotifier* pNotifier,
                             std::unique_ptr<LibraryLoader> pLoader, Sleeper& sleeper)
    : m_pStore(pStore), m_pNotifier(pNotifier), m_pLoader(std::move(pLoader)), m_pSleeper(&sleeper)
{
    // A missing driver has been reported; the link works on, every call failing.
    bindLibrary();
}

ProjectorLink::~ProjectorLink()
{
    // Destroying a thread that is still joinable would end the program, so it must be joined or
    // detached here. close() joins it when the driver closes the handle.
    if (!m_hungReader.joinable())
        return;
    close(m_hHungReader);
    // A driver that would not close it keeps the read; the process ends anyway.
    if (m_hungReader.joinable())
        m_hungReader.detach();
}

// Looks up one entry point and stores it under the pointer type of the field. A missing name
// leaves the field as it was, which is null after the reset in bindLibrary().
template <typename Fn>
bool ProjectorLink::resolveEntry(Fn& pEntry, const char* pName)
{
    void* pSymbol = m_pLoader->resolve(m_Api.hModule, pName);
    if (!pSymbol)
        return false;
    pEntry = reinterpret_cast<Fn>(pSymbol);
    return true;
}

bool ProjectorLink::bindLibrary()
{
    // Clears the entries of an earlier binding, since the wrappers tell a usable entry from a
    // missing one only by the null check.
    m_Api = D2xxApi{};
    m_Api.hModule = m_pLoader ? m_pLoader->load() : nullptr;
    if (!m_Api.hModule) {
        notifyWarning(kDriverMissingText);
        return false;
    }
    // Looked up in this order; the first missing name leaves it and every
    // later entry unbound.
    const bool bComplete = resolveEntry(m_Api.pWrite, "FT_Write")
        && resolveEntry(m_Api.pRead, "FT_Read")
        && resolveEntry(m_Api.pOpen, "FT_Open")
        && resolveEntry(m_Api.pOpenEx, "FT_OpenEx")
        && resolveEntry(m_Api.pSetBaudRate, "FT_SetBaudRate")
        && resolveEntry(m_Api.pListDevices, "FT_ListDevices")
        && resolveEntry(m_Api.pClose, "FT_Close")
        && resolveEntry(m_Api.pResetDevice, "FT_ResetDevice")
        && resolveEntry(m_Api.pPurge, "FT_Purge")
        && resolveEntry(m_Api.pSetTimeouts, "FT_SetTimeouts")
        && resolveEntry(m_Api.pGetQueueStatus, "FT_GetQueueStatus")
        && resolveEntry(m_Api.pSetUSBParameters, "FT_SetUSBParameters")
        && resolveEntry(m_Api.pGetLatencyTimer, "FT_GetLatencyTimer")
        && resolveEntry(m_Api.pSetLatencyTimer, "FT_SetLatencyTimer")
        && resolveEntry(m_Api.pSetFlowControl, "FT_SetFlowControl")
        && resolveEntry(m_Api.pCreateDeviceInfoList, "FT_CreateDeviceInfoList")
        && resolveEntry(m_Api.pEE_UASize, "FT_EE_UASize")
        && resolveEntry(m_Api.pEE_UAWrite, "FT_EE_UAWrite")
        && resolveEntry(m_Api.pEE_UARead, "FT_EE_UARead")
        && resolveEntry(m_Api.pEE_Read, "FT_EE_Read")
        && resolveEntry(m_Api.pReadEE, "FT_ReadEE")
        && resolveEntry(m_Api.pWriteEE, "FT_WriteEE");
    // An incomplete binding is kept, not undone: if FT_Purge is missing, FT_Write to
    // FT_ResetDevice still work, while FT_Purge, FT_SetTimeouts and all later entries give
    // kLinkUnbound.
    if (!bComplete)
        notifyWarning(kDriverMissingText);
    return bComplete;
}

void ProjectorLink::notifyInformation(const char* pText)
{
    if (m_pNotifier)
        m_pNotifier->information(QString::fromLatin1(pText));
}

void ProjectorLink::notifyWarning(const char* pText)
{
    if (m_pNotifier)
        m_pNotifier->warning(QString::fromLatin1(pText));
}

// Closes the handles of the last discovery, then opens and sets up the first nCount devices in the
// driver's order. It stops at the first device that fails, and the handles opened up to then stay
// in m_hDevice until the next call closes them.
bool ProjectorLink::openAll(std::uint16_t nCount)
{
    for (FT_HANDLE& hSlot : m_hDevice) {
        if (hSlot) {
            close(hSlot);
            // close() clears the slot only when FT_Close is bound; this covers the other case.
            hSlot = nullptr;
        }
    }
    // Only four handles are kept; further devices are not opened.
    const int nOpen = std::min<int>(nCount, kHandleSlots);
    // With nCount 6 the devices 0 to 3 are opened; with 0 the loop is skipped and the result is
    // true, with every slot empty.
    for (int i = 0; i < nOpen; ++i) {
        FT_HANDLE hNew = nullptr;
        const FT_STATUS nOpenStatus = m_Api.pOpen ? m_Api.pOpen(i, &hNew) : kLinkUnbound;
        if (nOpenStatus != FT_OK)
            return false;
        // Stored before the setup, so that a device which fails below can still be found and
        // closed later.
        m_hDevice[i] = hNew;

        // Each step runs even after one has failed. The codes are ORed together, so the sum tells
        // only whether all were FT_OK, not which error occurred.
        FT_STATUS nStatus = FT_OK;
        nStatus |= m_Api.pResetDevice ? m_Api.pResetDevice(hNew) : kLinkUnbound;
        nStatus |= m_Api.pSetBaudRate ? m_Api.pSetBaudRate(hNew, kBaudRate) : kLinkUnbound;
        nStatus |= purge(hNew, FT_PURGE_RX);
        nStatus |= m_Api.pResetDevice ? m_Api.pResetDevice(hNew) : kLinkUnbound;
        nStatus |= setReadTimeout(hNew, kReadTimeoutMs);
        nStatus |= m_Api.pSetUSBParameters
            ? m_Api.pSetUSBParameters(hNew, kUsbTransferBytes, kUsbTransferBytes)
            : kLinkUnbound;

        // A repaired checksum also ends the discovery with false, because the user has just been
        // asked to reconnect the cable.
        const LinkStatus nChecksum = verifyEepromChecksum(hNew);
        if (nStatus != FT_OK || nChecksum != kLinkOk)
            return false;
    }
    return true;
}

// Reads the EEPROM of the device in slot i, keeps its serial string in m_SerialBuf and tells
// whether its USB ids are those of the bridge. The serial is stored even when the ids do not
// match; m_nVendorId and m_nProductId change only on a match.
bool ProjectorLink::checkDevice(int i)
{
    // Cleared before the range check, so a bad index does not leave the serial of an earlier
    // device behind.
    m_SerialBuf.fill(0);
    if (i < 0 || i >= kHandleSlots)
        return false;

    char manufacturer[kManufacturerBytes] = {};
    char manufacturerId[kManufacturerIdBytes] = {};
    char description[kDescriptionBytes] = {};
    char serial[kSerialScratchBytes] = {};
    FT_PROGRAM_DATA data{};
    // The caller must fill in the signatures and the version before FT_EE_Read, which uses them to
    // recognise the structure and its layout. The driver writes the strings through the four
    // pointers, so the buffers must outlive the call.
    data.Signature1 = 0x00000000;
    data.Signature2 = 0xFFFFFFFF;
    data.Version = kProgramDataVersion;
    data.Manufacturer = manufacturer;
    data.ManufacturerId = manufacturerId;
    data.Description = description;
    data.SerialNumber = serial;

    retryEepromOnce([&] { return eeRead(m_hDevice[i], &data); });
    std::copy_n(serial, kSerialBufBytes, m_SerialBuf.begin());
    // The structure starts zeroed, so a read that failed without filling it leaves both ids 0 and
    // is rejected here.
    if (data.VendorId != kBridgeVendorId || data.ProductId != kBridgeProductId)
        return false;
    m_nVendorId = data.VendorId;
    m_nProductId = data.ProductId;
    return true;
}

// Null stands both for an index out of range and for a slot with no open device.
FT_HANDLE ProjectorLink::deviceHandle(int i) const
{
    return i >= 0 && i < kHandleSlots ? m_hDevice[i] : nullptr;
}

// Reads the whole EEPROM, computes the checksum over it and compares that with the stored last
// word. On a mismatch the computed value is written back and the user is told to reconnect.
LinkStatus ProjectorLink::verifyEepromChecksum(FT_HANDLE hDevice)
{
    std::array<std::uint16_t, kBridgeEepromWords> words{};
    if (!m_Api.pReadEE) {
        // Without the entry point every word fails alike; one message says so.
        eeReadWord(hDevice, 0, &words[0]);
        return kChecksumReadFailed;
    }
    FT_STATUS nStatus = FT_OK;
    for (int i = 0; i < kBridgeEepromWords; ++i)
        nStatus |= eeReadWord(hDevice, static_cast<FT_DWORD>(i), &words[i]);
    // One unreadable word is enough to stop: a checksum computed from partly read data must not be
    // written to the device.
    if (nStatus != FT_OK)
        return kChecksumReadFailed;

    const std::uint16_t nChecksum = bridgeEepromChecksum(words);
    if (nChecksum == words[kChecksumWord])
        return kLinkOk;

    // Only the checksum word is written; the other words stay as they were read.
    retryEepromOnce([&] { return eeWriteWord(hDevice, kChecksumWord, nChecksum); });
    notifyInformation(kChecksumRepairedText);
    return kChecksumRepaired;
}

// ---- wrappers

LinkStatus ProjectorLink::close(FT_HANDLE hDevice)
{
    const LinkStatus nStatus = m_Api.pClose ? m_Api.pClose(hDevice) : kLinkUnbound;
    // A handle given to the close is never used again, whatever it returned
    // (the driver frees it also when the device has gone): the next
    // discovery must not close it a second time.
    if (m_Api.pClose)
        std::replace(m_hDevice.begin(), m_hDevice.end(), hDevice, FT_HANDLE{nullptr});
    // A closed handle ends a read that hangs on it.
    if (nStatus == kLinkOk && m_hungReader.joinable() && hDevice == m_hHungReader) {
        // Reached only after a successful close, since joining a read that still hangs in the
        // driver would block this thread too.
        m_hungReader.join();
        m_hHungReader = nullptr;
    }
    return nStatus;
}

// When the entry is missing, pBuffer and pRead are left untouched, so the status must be checked
// before the count is used.
LinkStatus ProjectorLink::read(FT_HANDLE hDevice, void* pBuffer, FT_DWORD nLength, FT_DWORD* pRead)
{
    return m_Api.pRead ? m_Api.pRead(hDevice, pBuffer, nLength, pRead) : kLinkUnbound;
}

LinkStatus ProjectorLink::write(FT_HANDLE hDevice, const void* pBuffer, FT_DWORD nLength,
                                FT_DWORD* pWritten)
{
    // D2XX takes a non-const buffer but only reads it.
    return m_Api.pWrite ? m_Api.pWrite(hDevice, const_cast<void*>(pBuffer), nLength, pWritten)
                        : kLinkUnbound;
}

LinkStatus ProjectorLink::purge(FT_HANDLE hDevice, FT_ULONG nMask)
{
    return m_Api.pPurge ? m_Api.pPurge(hDevice, nMask) : kLinkUnbound;
}

LinkStatus ProjectorLink::listLocations(FT_DWORD* pLocations, FT_DWORD* pCount)
{
    if (!m_Api.pListDevices)
        return kLinkUnbound;
    *pCount &= 0xFFFF0000u;
    // The driver is given no array size, so pLocations needs room for one entry per attached
    // device.
    return m_Api.pListDevices(pLocations, pCount, FT_LIST_ALL | FT_OPEN_BY_LOCATION);
}

LinkStatus ProjectorLink::eeRead(FT_HANDLE hDevice, FT_PROGRAM_DATA* pData)
{
    return m_Api.pEE_Read ? m_Api.pEE_Read(hDevice, pData) : kLinkUnbound;
}

LinkStatus ProjectorLink::queueStatus(FT_HANDLE hDevice, FT_DWORD* pBytes)
{
    return m_Api.pGetQueueStatus ? m_Api.pGetQueueStatus(hDevice, pBytes) : kLinkUnbound;
}

// FT_SetTimeouts sets both directions at once, so the fixed write timeout is passed again with
// every change of the read timeout.
LinkStatus ProjectorLink::setReadTimeout(FT_HANDLE hDevice, FT_ULONG nReadMs)
{
    return m_Api.pSetTimeouts ? m_Api.pSetTimeouts(hDevice, nReadMs, kWriteTimeoutMs) : kLinkUnbound;
}

// This wrapper and those below it also tell the user about a missing entry, at every call; the
// ones above only return kLinkUnbound. A loop over such a wrapper would repeat the message, as
// verifyEepromChecksum() takes care to avoid.
LinkStatus ProjectorLink::countDevices(FT_DWORD* pCount)
{
    if (!m_Api.pCreateDeviceInfoList) {
        notifyInformation("FT_CreateDeviceInfoList is not valid!");
        return kLinkUnbound;
    }
    return m_Api.pCreateDeviceInfoList(pCount);
}

// Writes to the EEPROM's user area, the space left free beside the device's own settings; uaSize()
// gives its size in bytes.
LinkStatus ProjectorLink::uaWrite(FT_HANDLE hDevice, const std::uint8_t* pData, FT_DWORD nLength)
{
    if (!m_Api.pEE_UAWrite) {
        notifyInformation("FT_EE_UAWrite is not valid!");
        return kLinkUnbound;
    }
    return m_Api.pEE_UAWrite(hDevice, const_cast<std::uint8_t*>(pData), nLength);
}

LinkStatus ProjectorLink::uaRead(FT_HANDLE hDevice, std::uint8_t* pData, FT_DWORD nLength,
                                 FT_DWORD* pRead)
{
    if (!m_Api.pEE_UARead) {
        notifyInformation("FT_EE_UARead is not valid!");
        return kLinkUnbound;
    }
    // nLength is the room in pData; the number of bytes really read comes back in pRead.
    return m_Api.pEE_UARead(hDevice, pData, nLength, pRead);
}

LinkStatus ProjectorLink::uaSize(FT_HANDLE hDevice, FT_DWORD* pSize)
{
    if (!m_Api.pEE_UASize) {
        notifyInformation("FT_EE_UASize is not valid!");
        return kLinkUnbound;
    }
    return m_Api.pEE_UASize(hDevice, pSize);
}

// The offset counts 16-bit words, not bytes: offset 1 is bytes 2 and 3 of the EEPROM.
LinkStatus ProjectorLink::eeReadWord(FT_HANDLE hDevice, FT_DWORD nWordOffset, FT_WORD* pWord)
{
    if (!m_Api.pReadEE) {
        notifyInformation("FT_ReadEE is not valid!");
        return kLinkUnbound;
    }
    return m_Api.pReadEE(hDevice, nWordOffset, pWord);
}

// Takes effect on the device's stored settings at once and leaves the checksum word alone, so
// changing another word makes the stored checksum stale until that is written too.
LinkStatus ProjectorLink::eeWriteWord(FT_HANDLE hDevice, FT_DWORD nWordOffset, FT_WORD nWord)
{
    if (!m_Api.pWriteEE) {
        notifyInformation("FT_WriteEE is not valid!");
        return kLinkUnbound;
    }
    return m_Api.pWriteEE(hDevice, nWordOffset, nWord);
}

}  // namespace slate
