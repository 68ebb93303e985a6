/*
 * Stands in for the D2XX driver by serving its entry points from in-memory device data. The loader
 * resolves a name to a plain function, which finds the one live FakeD2xx through a file-wide
 * pointer. Each entry point first passes through enter(), which logs the call and settles its
 * status from the scripts and the handle; only on FT_OK does the function go on to device data.
 * Sleeps land in the same log, so a test can read calls and waits as one sequence. The FakeD2xx
 * has to be constructed before an entry point runs and must outlive the loader it hands out.
 */
#include "fake-d2xx.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "link-protocol.h"

namespace slate::test {

namespace {

// The entry points have plain driver signatures with no room for a context argument, so they reach
// the fake through this pointer. The constructor sets it and the destructor clears it.
FakeD2xx* g_pCurrent = nullptr;
// A handle is this base plus the device index: device 0 is 0x5100, device 2 is 0x5102. The nonzero
// base keeps device 0 distinct from a null handle.
constexpr std::uintptr_t kHandleBase = 0x5100;
// What a chatty module adds to its queue between two counts.
constexpr FT_DWORD kChattyQueuedBytes = 65536;
// Token the fake loader hands out as its library handle.
char g_LibraryToken;

FakeD2xx& fake()
{
    return FakeD2xx::current();
}

// ---- the entry points

FT_STATUS fakeOpen(int nDevice, FT_HANDLE* pHandle)
{
    const FT_STATUS nStatus = fake().enter("FT_Open", nullptr, {static_cast<std::uint32_t>(nDevice)});
    if (nStatus != FT_OK)
        return nStatus;
    // The index is checked after enter(), so an open of a missing device is still logged and a
    // scripted failure takes precedence over FT_DEVICE_NOT_FOUND. On either failure *pHandle is
    // left untouched.
    if (nDevice < 0 || nDevice >= static_cast<int>(fake().devices.size()))
        return FT_DEVICE_NOT_FOUND;
    *pHandle = fake().handle(nDevice);
    return FT_OK;
}

FT_STATUS fakeOpenEx(void*, FT_DWORD nFlags, FT_HANDLE*)
{
    return fake().enter("FT_OpenEx", nullptr, {nFlags});
}

FT_STATUS fakeSetBaudRate(FT_HANDLE hDevice, FT_ULONG nBaud)
{
    return fake().enter("FT_SetBaudRate", hDevice, {nBaud});
}

FT_STATUS fakeListDevices(void* pArg1, void* pArg2, FT_DWORD nFlags)
{
    auto* pCount = static_cast<FT_DWORD*>(pArg2);
    const FT_STATUS nStatus = fake().enter("FT_ListDevices", nullptr, {nFlags, pCount ? *pCount : 0});
    if (nStatus != FT_OK)
        return nStatus;
    // Only this flag pair fills in the list: device i gets location 0x1000 + i, a different range
    // from the handles, so a mix-up of the two does not resolve to a device. Other flags return
    // FT_OK and leave both arguments alone.
    if (nFlags == (FT_LIST_ALL | FT_OPEN_BY_LOCATION)) {
        auto* pLocations = static_cast<FT_DWORD*>(pArg1);
        for (std::size_t i = 0; i < fake().devices.size(); ++i)
            pLocations[i] = static_cast<FT_DWORD>(0x1000 + i);
        *pCount = static_cast<FT_DWORD>(fake().devices.size());
    }
    return FT_OK;
}

FT_STATUS fakeClose(FT_HANDLE hDevice)
{
    return fake().enter("FT_Close", hDevice, {});
}

// One call serves at most one chunk and never joins two, so a test controls how data is split
// across reads. With a 10-byte chunk and nLength 4, successive reads give 4, 4 and 2 bytes, and
// the chunk is dropped after the third. An empty queue gives FT_OK with *pRead at 0, as a driver
// read that timed out does.
FT_STATUS fakeRead(FT_HANDLE hDevice, void* pBuffer, FT_DWORD nLength, FT_DWORD* pRead)
{
    *pRead = 0;
    const FT_STATUS nStatus = fake().enter("FT_Read", hDevice, {nLength});
    if (nStatus != FT_OK)
        return nStatus;
    FakeDevice* pDevice = fake().deviceFor(hDevice);
    auto* pBytes = static_cast<std::uint8_t*>(pBuffer);
    if (pDevice->bChatty) {
        std::fill_n(pBytes, nLength, 0x55);
        *pRead = nLength;
    } else if (!pDevice->ReadChunks.empty()) {
        std::vector<std::uint8_t>& chunk = pDevice->ReadChunks.front();
        const std::size_t nTake = std::min<std::size_t>(chunk.size(), nLength);
        std::copy_n(chunk.begin(), nTake, pBytes);
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(nTake));
        // A chunk queued empty is also dropped here, so it stands for exactly one read that
        // returns nothing.
        if (chunk.empty())
            pDevice->ReadChunks.pop_front();
        *pRead = static_cast<FT_DWORD>(nTake);
    }
    return FT_OK;
}

FT_STATUS fakeWrite(FT_HANDLE hDevice, void* pBuffer, FT_DWORD nLength, FT_DWORD* pWritten)
{
    const auto* pBytes = static_cast<const std::uint8_t*>(pBuffer);
    // Copied before enter() so the log holds the payload even when a script makes the write fail.
    std::vector<std::uint8_t> bytes(pBytes, pBytes + nLength);
    *pWritten = 0;
    const FT_STATUS nStatus = fake().enter("FT_Write", hDevice, {nLength}, bytes);
    if (nStatus != FT_OK)
        return nStatus;
    *pWritten = nLength;
    FakeDevice* pDevice = fake().deviceFor(hDevice);
    // A reply is queued only when one write holds exactly one whole packet; a packet split over
    // two writes, or two packets in one, gets none. Byte 1 is the command number used as the key.
    // The reply is copied, so each matching write queues it again, behind whatever is still
    // unread.
    if (bytes.size() == kPacketBytes && bytes.front() == kPacketStart && bytes.back() == kPacketEnd) {
        const auto reply = pDevice->Replies.find(bytes[1]);
        if (reply != pDevice->Replies.end())
            pDevice->ReadChunks.push_back(reply->second);
    }
    return FT_OK;
}

FT_STATUS fakeResetDevice(FT_HANDLE hDevice)
{
    return fake().enter("FT_ResetDevice", hDevice, {});
}

FT_STATUS fakePurge(FT_HANDLE hDevice, FT_ULONG nMask)
{
    const FT_STATUS nStatus = fake().enter("FT_Purge", hDevice, {nMask});
    // Only a purge that succeeds and includes the receive side drops pending data, replies not yet
    // read among them. The chatty count restarts too, so the next queue status reports 65536
    // again.
    if (nStatus == FT_OK && (nMask & FT_PURGE_RX)) {
        fake().deviceFor(hDevice)->ReadChunks.clear();
        fake().deviceFor(hDevice)->nChattyQueued = 0;
    }
    return nStatus;
}

FT_STATUS fakeSetTimeouts(FT_HANDLE hDevice, FT_ULONG nReadMs, FT_ULONG nWriteMs)
{
    return fake().enter("FT_SetTimeouts", hDevice, {nReadMs, nWriteMs});
}

FT_STATUS fakeGetQueueStatus(FT_HANDLE hDevice, FT_DWORD* pBytes)
{
    *pBytes = 0;
    const FT_STATUS nStatus = fake().enter("FT_GetQueueStatus", hDevice, {});
    if (nStatus != FT_OK)
        return nStatus;
    FakeDevice* pDevice = fake().deviceFor(hDevice);
    // The running total grows with each query and reads do not lower it: without a purge,
    // successive calls see 65536, then 131072. Queued chunks are added on top of it.
    if (pDevice->bChatty)
        *pBytes = pDevice->nChattyQueued += kChattyQueuedBytes;
    for (const std::vector<std::uint8_t>& chunk : pDevice->ReadChunks)
        *pBytes += static_cast<FT_DWORD>(chunk.size());
    return FT_OK;
}

FT_STATUS fakeSetUSBParameters(FT_HANDLE hDevice, FT_ULONG nIn, FT_ULONG nOut)
{
    return fake().enter("FT_SetUSBParameters", hDevice, {nIn, nOut});
}

FT_STATUS fakeGetLatencyTimer(FT_HANDLE hDevice, FT_UCHAR*)
{
    return fake().enter("FT_GetLatencyTimer", hDevice, {});
}

FT_STATUS fakeSetLatencyTimer(FT_HANDLE hDevice, FT_UCHAR nMs)
{
    return fake().enter("FT_SetLatencyTimer", hDevice, {nMs});
}

FT_STATUS fakeSetFlowControl(FT_HANDLE hDevice, FT_WORD nFlow, FT_UCHAR nXon, FT_UCHAR nXoff)
{
    return fake().enter("FT_SetFlowControl", hDevice, {nFlow, nXon, nXoff});
}

FT_STATUS fakeCreateDeviceInfoList(FT_DWORD* pCount)
{
    const FT_STATUS nStatus = fake().enter("FT_CreateDeviceInfoList", nullptr, {});
    if (nStatus == FT_OK)
        *pCount = static_cast<FT_DWORD>(fake().devices.size());
    return nStatus;
}

FT_STATUS fakeEE_UASize(FT_HANDLE hDevice, FT_DWORD* pSize)
{
    const FT_STATUS nStatus = fake().enter("FT_EE_UASize", hDevice, {});
    if (nStatus == FT_OK)
        *pSize = static_cast<FT_DWORD>(fake().deviceFor(hDevice)->UserArea.size());
    return nStatus;
}

FT_STATUS fakeEE_UAWrite(FT_HANDLE hDevice, FT_UCHAR* pData, FT_DWORD nLength)
{
    std::vector<std::uint8_t> bytes(pData, pData + nLength);
    const FT_STATUS nStatus = fake().enter("FT_EE_UAWrite", hDevice, {nLength}, bytes);
    if (nStatus != FT_OK)
        return nStatus;
    FakeDevice* pDevice = fake().deviceFor(hDevice);
    // The size is checked before copying, so a write that is too long is logged but changes
    // nothing. A shorter one replaces only the front of the area and keeps the rest.
    if (nLength > pDevice->UserArea.size())
        return FT_INVALID_PARAMETER;
    std::copy(bytes.begin(), bytes.end(), pDevice->UserArea.begin());
    return FT_OK;
}

FT_STATUS fakeEE_UARead(FT_HANDLE hDevice, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead)
{
    const FT_STATUS nStatus = fake().enter("FT_EE_UARead", hDevice, {nLength});
    if (nStatus != FT_OK)
        return nStatus;
    FakeDevice* pDevice = fake().deviceFor(hDevice);
    if (nLength > pDevice->UserArea.size())
        return FT_INVALID_PARAMETER;
    std::copy_n(pDevice->UserArea.begin(), nLength, pData);
    *pRead = nLength;
    return FT_OK;
}

// A null pointer counts as not zeroed, so a missing buffer shows up as false.
bool zeroed(const char* p, std::size_t n)
{
    return p && std::all_of(p, p + n, [](char c) { return c == 0; });
}

FT_STATUS fakeEE_Read(FT_HANDLE hDevice, FT_PROGRAM_DATA* pData)
{
    // Both records are taken before enter(), so they are there even if the call is scripted to
    // fail, and before the strings below overwrite the buffers. The struct copy keeps only the
    // caller's string pointers, which is why their contents are judged now and stored as a flag.
    fake().ProgramDataIn = *pData;
    fake().bProgramStringsZeroed = zeroed(pData->Manufacturer, 32) && zeroed(pData->ManufacturerId, 16)
        && zeroed(pData->Description, 64) && zeroed(pData->SerialNumber, 16);
    const FT_STATUS nStatus = fake().enter("FT_EE_Read", hDevice, {pData->Version});
    if (nStatus != FT_OK)
        return nStatus;
    const FakeDevice* pDevice = fake().deviceFor(hDevice);
    pData->VendorId = pDevice->nVendorId;
    pData->ProductId = pDevice->nProductId;
    std::strncpy(pData->Manufacturer, "FTDI", 31);
    std::strncpy(pData->ManufacturerId, "FT", 15);
    std::strncpy(pData->Description, "Camera module bridge", 63);
    // Like the driver: the whole string, whatever room the caller gave.
    std::strcpy(pData->SerialNumber, pDevice->strSerial.c_str());
    return FT_OK;
}

FT_STATUS fakeReadEE(FT_HANDLE hDevice, FT_DWORD nOffset, FT_WORD* pValue)
{
    const FT_STATUS nStatus = fake().enter("FT_ReadEE", hDevice, {nOffset});
    if (nStatus != FT_OK)
        return nStatus;
    const FakeDevice* pDevice = fake().deviceFor(hDevice);
    if (nOffset >= pDevice->EepromWords.size())
        return FT_INVALID_PARAMETER;
    *pValue = pDevice->EepromWords[nOffset];
    return FT_OK;
}

FT_STATUS fakeWriteEE(FT_HANDLE hDevice, FT_DWORD nOffset, FT_WORD nValue)
{
    const FT_STATUS nStatus = fake().enter("FT_WriteEE", hDevice, {nOffset, nValue});
    if (nStatus != FT_OK)
        return nStatus;
    FakeDevice* pDevice = fake().deviceFor(hDevice);
    if (nOffset >= pDevice->EepromWords.size())
        return FT_INVALID_PARAMETER;
    // Word 127 is not recomputed here: after a change to another word the stored checksum is stale
    // until the caller writes it or a test calls sealChecksum().
    pDevice->EepromWords[nOffset] = nValue;
    return FT_OK;
}

struct Entry {
    const char* pName;
    void* pFunction;
};

// Erases the differing signatures so that one table can hold them all; the caller has to cast back
// to the exact type before calling.
template <typename Fn>
void* entry(Fn pFunction)
{
    return reinterpret_cast<void*>(pFunction);
}

const Entry kEntries[] = {
    {"FT_Open", entry(&fakeOpen)},
    {"FT_OpenEx", entry(&fakeOpenEx)},
    {"FT_SetBaudRate", entry(&fakeSetBaudRate)},
    {"FT_ListDevices", entry(&fakeListDevices)},
    {"FT_Close", entry(&fakeClose)},
    {"FT_Read", entry(&fakeRead)},
    {"FT_Write", entry(&fakeWrite)},
    {"FT_ResetDevice", entry(&fakeResetDevice)},
    {"FT_Purge", entry(&fakePurge)},
    {"FT_SetTimeouts", entry(&fakeSetTimeouts)},
    {"FT_GetQueueStatus", entry(&fakeGetQueueStatus)},
    {"FT_SetUSBParameters", entry(&fakeSetUSBParameters)},
    {"FT_GetLatencyTimer", entry(&fakeGetLatencyTimer)},
    {"FT_SetLatencyTimer", entry(&fakeSetLatencyTimer)},
    {"FT_SetFlowControl", entry(&fakeSetFlowControl)},
    {"FT_CreateDeviceInfoList", entry(&fakeCreateDeviceInfoList)},
    {"FT_EE_UASize", entry(&fakeEE_UASize)},
    {"FT_EE_UAWrite", entry(&fakeEE_UAWrite)},
    {"FT_EE_UARead", entry(&fakeEE_UARead)},
    {"FT_EE_Read", entry(&fakeEE_Read)},
    {"FT_ReadEE", entry(&fakeReadEE)},
    {"FT_WriteEE", entry(&fakeWriteEE)},
};

class FakeLoader final : public LibraryLoader {
public:
    explicit FakeLoader(FakeD2xx& fake) : m_Fake(fake) {}

    LibraryHandle load() override { return m_Fake.bLibraryPresent ? &g_LibraryToken : nullptr; }

    void* resolve(LibraryHandle hLibrary, const char* pName) override
    {
        if (hLibrary != &g_LibraryToken)
            return nullptr;
        // Recorded before the presence check, so names that were removed or are not in the table
        // appear in resolvedNames as well.
        m_Fake.resolvedNames.emplace_back(pName);
        if (!m_Fake.isPresent(pName))
            return nullptr;
        for (const Entry& e : kEntries) {
            if (std::strcmp(e.pName, pName) == 0)
                return e.pFunction;
        }
        return nullptr;
    }

private:
    FakeD2xx& m_Fake;
};

}  // namespace

FakeDevice::FakeDevice()
{
    // A plausible FT232H image: ids, then a recognisable filler.
    EepromWords[1] = 0x0403;
    EepromWords[2] = 0x6014;
    // Each word gets its own value, from 0x1015 at index 3 to 0x1372 at index 126, so a read from
    // the wrong offset is noticeable. Word 0 stays zero.
    for (std::size_t i = 3; i < 127; ++i)
        EepromWords[i] = static_cast<std::uint16_t>(0x1000 + i * 7);
    // Must come last, since the checksum is computed from the words set above.
    sealChecksum();
}

void FakeDevice::sealChecksum()
{
    EepromWords[127] = bridgeEepromChecksum(EepromWords);
}

FakeD2xx::FakeD2xx()
{
    // Throwing here leaves the pointer on the first instance: the destructor does not run for an
    // object whose constructor threw.
    if (g_pCurrent)
        throw std::logic_error("one FakeD2xx at a time");
    g_pCurrent = this;
}

FakeD2xx::~FakeD2xx()
{
    g_pCurrent = nullptr;
}

FakeD2xx& FakeD2xx::current()
{
    if (!g_pCurrent)
        throw std::logic_error("no FakeD2xx alive");
    return *g_pCurrent;
}

std::unique_ptr<LibraryLoader> FakeD2xx::loader()
{
    return std::make_unique<FakeLoader>(*this);
}

bool FakeD2xx::isPresent(const std::string& strName) const
{
    return !m_Removed.contains(strName);
}

FT_HANDLE FakeD2xx::handle(int nDevice) const
{
    return reinterpret_cast<FT_HANDLE>(kHandleBase + static_cast<std::uintptr_t>(nDevice));
}

// Reverses handle(). Null and anything outside base to base + devices.size() - 1 give -1. No open
// state is kept, so a handle still maps to its device after FT_Close.
int FakeD2xx::deviceOf(FT_HANDLE hDevice) const
{
    const auto nValue = reinterpret_cast<std::uintptr_t>(hDevice);
    if (nValue < kHandleBase || nValue >= kHandleBase + devices.size())
        return -1;
    return static_cast<int>(nValue - kHandleBase);
}

FakeDevice* FakeD2xx::deviceFor(FT_HANDLE hDevice)
{
    const int nDevice = deviceOf(hDevice);
    // Points into the devices vector, so it must not be kept across a change in the number of
    // devices.
    return nDevice < 0 ? nullptr : &devices[static_cast<std::size_t>(nDevice)];
}

// Replaces any earlier script for that call. With nTimes 2 the next two calls return nStatus and
// the third goes through; 0 cancels a script.
void FakeD2xx::failNext(const std::string& strCall, int nTimes, FT_STATUS nStatus)
{
    m_Scripts[strCall] = {nTimes, nStatus};
}

void FakeD2xx::failAlways(const std::string& strCall, FT_STATUS nStatus)
{
    m_Scripts[strCall] = {-1, nStatus};
}

FT_STATUS FakeD2xx::enter(const char* pCall, FT_HANDLE hDevice, std::vector<std::uint32_t> args,
                          std::vector<std::uint8_t> bytes)
{
    const bool bGlobal = std::strcmp(pCall, "FT_Open") == 0 || std::strcmp(pCall, "FT_OpenEx") == 0
        || std::strcmp(pCall, "FT_ListDevices") == 0
        || std::strcmp(pCall, "FT_CreateDeviceInfoList") == 0;
    // Logged before any status is decided, so failed calls and calls with a bad handle are in the
    // log too.
    events.push_back({pCall, deviceOf(hDevice), std::move(args), std::move(bytes)});
    const auto script = m_Scripts.find(pCall);
    if (script != m_Scripts.end() && script->second.nTimes != 0) {
        // Only positive counts run down; the -1 set by failAlways() never reaches 0. A script
        // whose status is FT_OK uses up its count but falls through to the handle check.
        if (script->second.nTimes > 0)
            --script->second.nTimes;
        if (script->second.nStatus != FT_OK)
            return script->second.nStatus;
    }
    // Past this point a call that takes a handle has a real device, which is why the entry points
    // use deviceFor() without a null check after FT_OK. The four global calls pass a null handle
    // and are exempt.
    if (!bGlobal && deviceOf(hDevice) < 0)
        return FT_INVALID_HANDLE;
    return FT_OK;
}

void FakeD2xx::LogSleeper::sleepMs(int nMs)
{
    m_Fake.events.push_back({"sleep", -1, {static_cast<std::uint32_t>(nMs)}, {}});
}

std::vector<std::string> FakeD2xx::calls() const
{
    std::vector<std::string> names;
    for (const FakeEvent& e : events)
        names.push_back(e.strCall);
    return names;
}

// Counts attempts, including those that returned an error; "sleep" can be counted the same way.
int FakeD2xx::count(const std::string& strCall) const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const FakeEvent& e) { return e.strCall == strCall; }));
}

std::vector<int> FakeD2xx::sleeps() const
{
    std::vector<int> waits;
    for (const FakeEvent& e : events) {
        if (e.strCall == "sleep")
            waits.push_back(static_cast<int>(e.Args[0]));
    }
    return waits;
}

// Joins the payloads in call order, with write boundaries lost. Writes that were scripted to fail
// are included, because enter() logs them first.
std::vector<std::uint8_t> FakeD2xx::writtenBytes(int nDevice) const
{
    std::vector<std::uint8_t> bytes;
    for (const FakeEvent& e : events) {
        if (e.strCall == "FT_Write" && e.nDevice == nDevice)
            bytes.insert(bytes.end(), e.Bytes.begin(), e.Bytes.end());
    }
    return bytes;
}

}  // namespace slate::test
