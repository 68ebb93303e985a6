// The exported D2XX entry points of libftd2xx.so, with FTDI's names and C
// calling convention, over one virtual projector per process. The instance
// is built on the first call from the environment (see sim-environment.h),
// so loading the library alone does nothing.

#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "platform-d2xx-types.h"
#include "sim-d2xx.h"
#include "sim-environment.h"
#include "sim-projector.h"

// C linkage keeps the symbol names unmangled, so a lookup by plain name finds them. The visibility
// attribute exports them even if the library is built with hidden symbols by default.
#define SLATE_VP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using slate::sim::D2xx;
using slate::sim::VirtualProjector;

// Lets one thread build the instance while other first callers wait. If building throws, the flag
// stays unset and the next call tries again.
std::once_flag g_once;
// Never destroyed: a program thread may still sit in FT_Read while the
// process exits. Only the background threads are stopped at unload.
VirtualProjector* g_pProjector = nullptr;
// Set last in createInstance and read only after projector() has returned, so readers find it
// filled in.
D2xx* g_pD2xx = nullptr;

// Warnings about the environment go to stderr and do not stop the start. The projector must exist
// before the D2xx layer, which is constructed on a reference to it.
void createInstance()
{
    std::vector<std::string> warnings;
    slate::sim::ProjectorOptions options = slate::sim::optionsFromEnvironment(warnings);
    for (const std::string& strWarning : warnings)
        std::fprintf(stderr, "virtual projector: %s\n", strWarning.c_str());
    g_pProjector = new VirtualProjector(std::move(options));
    g_pD2xx = new D2xx(*g_pProjector);
}

// Every use of the instance by an entry point goes through here; call_once also makes the pointers
// written by the building thread visible to the others.
VirtualProjector& projector()
{
    std::call_once(g_once, createInstance);
    return *g_pProjector;
}

// No exception crosses into the program.
template <typename Fn>
FT_STATUS guarded(Fn fn)
{
    try {
        // Called for its effect: it builds the instance on first use, without which g_pD2xx in the
        // next line would still be null.
        projector();
        return fn(*g_pD2xx);
    } catch (...) {
        // Covers a failed construction as well as a failed call, so the program sees an ordinary
        // status code in both cases.
        return FT_OTHER_ERROR;
    }
}

// Runs at dlclose or at process exit. The null test handles a library that was loaded but never
// called, and it avoids building an instance just to stop it.
__attribute__((destructor)) void unloadLibrary()
{
    if (g_pProjector)
        g_pProjector->stopThreads();
}

}  // namespace

// The pattern for all FT_ exports: the lambda captures the arguments by reference, which works
// because guarded() runs it before this function returns. Argument checks are left to the layers
// below.
SLATE_VP_EXPORT FT_STATUS FT_Open(int nDevice, FT_HANDLE* pHandle)
{
    return guarded([&](D2xx& d) { return d.open(nDevice, pHandle); });
}

// What pArg holds depends on nFlags, either a string pointer or a location number, so it is passed
// on without being looked at.
SLATE_VP_EXPORT FT_STATUS FT_OpenEx(void* pArg, FT_DWORD nFlags, FT_HANDLE* pHandle)
{
    return guarded([&](D2xx& d) { return d.openEx(pArg, nFlags, pHandle); });
}

SLATE_VP_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE handle, FT_ULONG nBaud)
{
    return guarded([&](D2xx& d) { return d.setBaudRate(handle, nBaud); });
}

// Both pointers change meaning with nFlags; D2xx::listDevices sorts that out.
SLATE_VP_EXPORT FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, FT_DWORD nFlags)
{
    return guarded([&](D2xx& d) { return d.listDevices(pArg1, pArg2, nFlags); });
}

SLATE_VP_EXPORT FT_STATUS FT_Close(FT_HANDLE handle)
{
    return guarded([&](D2xx& d) { return d.close(handle); });
}

// Runs on the caller's own thread. Once the instance exists, this layer holds no lock during the
// call, so a waiting read does not block other entry points here.
SLATE_VP_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* pBuffer, FT_DWORD nToRead, FT_DWORD* pRead)
{
    return guarded([&](D2xx& d) { return d.read(handle, pBuffer, nToRead, pRead); });
}

SLATE_VP_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten)
{
    return guarded([&](D2xx& d) { return d.write(handle, pBuffer, nToWrite, pWritten); });
}

SLATE_VP_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE handle)
{
    return guarded([&](D2xx& d) { return d.resetDevice(handle); });
}

SLATE_VP_EXPORT FT_STATUS FT_Purge(FT_HANDLE handle, FT_ULONG nMask)
{
    return guarded([&](D2xx& d) { return d.purge(handle, nMask); });
}

SLATE_VP_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE handle, FT_ULONG nReadMs, FT_ULONG nWriteMs)
{
    return guarded([&](D2xx& d) { return d.setTimeouts(handle, nReadMs, nWriteMs); });
}

SLATE_VP_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* pBytes)
{
    return guarded([&](D2xx& d) { return d.getQueueStatus(handle, pBytes); });
}

SLATE_VP_EXPORT FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, FT_ULONG nIn, FT_ULONG nOut)
{
    return guarded([&](D2xx& d) { return d.setUsbParameters(handle, nIn, nOut); });
}

SLATE_VP_EXPORT FT_STATUS FT_GetLatencyTimer(FT_HANDLE handle, FT_UCHAR* pMs)
{
    return guarded([&](D2xx& d) { return d.getLatencyTimer(handle, pMs); });
}

SLATE_VP_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, FT_UCHAR nMs)
{
    return guarded([&](D2xx& d) { return d.setLatencyTimer(handle, nMs); });
}

SLATE_VP_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE handle, FT_WORD nFlow, FT_UCHAR nXon, FT_UCHAR nXoff)
{
    return guarded([&](D2xx& d) { return d.setFlowControl(handle, nFlow, nXon, nXoff); });
}

// Takes no handle, so a program can call it before opening anything, and it may be the call that
// builds the instance.
SLATE_VP_EXPORT FT_STATUS FT_CreateDeviceInfoList(FT_DWORD* pCount)
{
    return guarded([&](D2xx& d) { return d.createDeviceInfoList(pCount); });
}

SLATE_VP_EXPORT FT_STATUS FT_EE_UASize(FT_HANDLE handle, FT_DWORD* pSize)
{
    return guarded([&](D2xx& d) { return d.eeUaSize(handle, pSize); });
}

SLATE_VP_EXPORT FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, FT_UCHAR* pData, FT_DWORD nLength)
{
    return guarded([&](D2xx& d) { return d.eeUaWrite(handle, pData, nLength); });
}

SLATE_VP_EXPORT FT_STATUS FT_EE_UARead(FT_HANDLE handle, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead)
{
    return guarded([&](D2xx& d) { return d.eeUaRead(handle, pData, nLength, pRead); });
}

SLATE_VP_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* pData)
{
    return guarded([&](D2xx& d) { return d.eeRead(handle, pData); });
}

SLATE_VP_EXPORT FT_STATUS FT_ReadEE(FT_HANDLE handle, FT_DWORD nWord, FT_WORD* pValue)
{
    return guarded([&](D2xx& d) { return d.readEE(handle, nWord, pValue); });
}

SLATE_VP_EXPORT FT_STATUS FT_WriteEE(FT_HANDLE handle, FT_DWORD nWord, FT_WORD nValue)
{
    return guarded([&](D2xx& d) { return d.writeEE(handle, nWord, nValue); });
}

// Our own addition: one control-protocol line against this process's
// instance, for tests that load the library. Returns 0 for an "ok" answer,
// 1 for an "error" answer, -1 for bad arguments; the answer is cut to fit.
SLATE_VP_EXPORT int SlateVp_Command(const char* pLine, char* pReply, unsigned nReplyBytes)
{
    // Has to come before the try block, because the catch branch writes to pReply[0].
    if (!pLine || !pReply || nReplyBytes == 0)
        return -1;
    try {
        const std::string strReply = projector().command(pLine);
        // One byte is kept for the terminator: with nReplyBytes = 8, "ok modules=2" is cut to the
        // seven characters "ok modu".
        const std::size_t n = std::min<std::size_t>(strReply.size(), nReplyBytes - 1);
        std::memcpy(pReply, strReply.data(), n);
        pReply[n] = '\0';
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It looks at the full answer, so the result is right even when the buffer was too
        // small to hold "ok".
        return strReply.rfind("ok", 0) == 0 ? 0 : 1;
    } catch (...) {
        // An exception leaves a valid empty string and returns the same -1 as bad arguments.
        pReply[0] = '\0';
        return -1;
    }
}

// The exports keep the exact shapes the program binds.
static_assert(std::is_same_v<decltype(&FT_Open), FT_Open_t>);
// C symbols carry no type information, so a changed parameter would still link and then misread
// its arguments at run time. These checks turn that into a compile error.
static_assert(std::is_same_v<decltype(&FT_OpenEx), FT_OpenEx_t>);
static_assert(std::is_same_v<decltype(&FT_SetBaudRate), FT_SetBaudRate_t>);
static_assert(std::is_same_v<decltype(&FT_ListDevices), FT_ListDevices_t>);
static_assert(std::is_same_v<decltype(&FT_Close), FT_Close_t>);
static_assert(std::is_same_v<decltype(&FT_Read), FT_Read_t>);
static_assert(std::is_same_v<decltype(&FT_Write), FT_Write_t>);
static_assert(std::is_same_v<decltype(&FT_ResetDevice), FT_ResetDevice_t>);
static_assert(std::is_same_v<decltype(&FT_Purge), FT_Purge_t>);
static_assert(std::is_same_v<decltype(&FT_SetTimeouts), FT_SetTimeouts_t>);
static_assert(std::is_same_v<decltype(&FT_GetQueueStatus), FT_GetQueueStatus_t>);
static_assert(std::is_same_v<decltype(&FT_SetUSBParameters), FT_SetUSBParameters_t>);
static_assert(std::is_same_v<decltype(&FT_GetLatencyTimer), FT_GetLatencyTimer_t>);
static_assert(std::is_same_v<decltype(&FT_SetLatencyTimer), FT_SetLatencyTimer_t>);
static_assert(std::is_same_v<decltype(&FT_SetFlowControl), FT_SetFlowControl_t>);
static_assert(std::is_same_v<decltype(&FT_CreateDeviceInfoList), FT_CreateDeviceInfoList_t>);
static_assert(std::is_same_v<decltype(&FT_EE_UASize), FT_EE_UASize_t>);
static_assert(std::is_same_v<decltype(&FT_EE_UAWrite), FT_EE_UAWrite_t>);
static_assert(std::is_same_v<decltype(&FT_EE_UARead), FT_EE_UARead_t>);
static_assert(std::is_same_v<decltype(&FT_EE_Read), FT_EE_Read_t>);
static_assert(std::is_same_v<decltype(&FT_ReadEE), FT_ReadEE_t>);
// A new export needs its own line in this list; nothing reports one that was left out.
static_assert(std::is_same_v<decltype(&FT_WriteEE), FT_WriteEE_t>);
