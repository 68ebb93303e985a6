#pragma once
// A table of D2XX entry points: the real library's (for the recorder to
// pass calls on) or our own (the recorder's and the replay's, handed to a
// program in place of the library).

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform-d2xx-types.h"
#include "platform-library.h"

namespace slate::session {

#define SLATE_SESSION_ENTRIES(X)                                                       \
    X(Open, FT_Open_t, pOpen)                                                          \
    X(OpenEx, FT_OpenEx_t, pOpenEx)                                                    \
    X(SetBaudRate, FT_SetBaudRate_t, pSetBaudRate)                                     \
    X(ListDevices, FT_ListDevices_t, pListDevices)                                     \
    X(Close, FT_Close_t, pClose)                                                       \
    X(Read, FT_Read_t, pRead)                                                          \
    X(Write, FT_Write_t, pWrite)                                                       \
    X(ResetDevice, FT_ResetDevice_t, pResetDevice)                                     \
    X(Purge, FT_Purge_t, pPurge)                                                       \
    X(SetTimeouts, FT_SetTimeouts_t, pSetTimeouts)                                     \
    X(GetQueueStatus, FT_GetQueueStatus_t, pGetQueueStatus)                            \
    X(SetUsbParameters, FT_SetUSBParameters_t, pSetUsbParameters)                      \
    X(GetLatencyTimer, FT_GetLatencyTimer_t, pGetLatencyTimer)                         \
    X(SetLatencyTimer, FT_SetLatencyTimer_t, pSetLatencyTimer)                         \
    X(SetFlowControl, FT_SetFlowControl_t, pSetFlowControl)                            \
    X(CreateDeviceInfoList, FT_CreateDeviceInfoList_t, pCreateDeviceInfoList)          \
    X(EeUaSize, FT_EE_UASize_t, pEeUaSize)                                             \
    X(EeUaWrite, FT_EE_UAWrite_t, pEeUaWrite)                                          \
    X(EeUaRead, FT_EE_UARead_t, pEeUaRead)                                             \
    X(EeRead, FT_EE_Read_t, pEeRead)                                                   \
    X(ReadEE, FT_ReadEE_t, pReadEE)                                                    \
    X(WriteEE, FT_WriteEE_t, pWriteEE)

struct D2xxTable {
#define SLATE_SESSION_FIELD(kind, type, field) type field = nullptr;
    SLATE_SESSION_ENTRIES(SLATE_SESSION_FIELD)
#undef SLATE_SESSION_FIELD
    // The entry of that library name, nullptr for none.
    void* entry(const char* pName) const;
    // The first missing entry's name, nullptr when every one is there.
    const char* firstMissing() const;
};

// Each entry looked up by its library name.
D2xxTable resolveTable(const std::function<void*(const char*)>& fnResolve);
// The table of a library file on disk (dlopen, never unloaded).
bool loadLibraryTable(const std::string& strPath, D2xxTable& table, std::string& strError);
// A loader that hands the program this table in place of a library.
std::unique_ptr<LibraryLoader> makeTableLoader(const D2xxTable& table);

// The table of plain functions that call the device object in Active
// (nullptr: every call fails with FT_DEVICE_NOT_FOUND). Device has one
// method per entry point, named as the recorder's and the replay's are.
template <typename Device, std::atomic<Device*>* Active, auto Method, typename... Args>
FT_STATUS forwardCall(Args... args)
{
    Device* p = Active->load();
    return p ? (p->*Method)(args...) : FT_DEVICE_NOT_FOUND;
}

template <typename Device, std::atomic<Device*>* Active>
D2xxTable tableOver()
{
    D2xxTable t;
    t.pOpen = &forwardCall<Device, Active, &Device::open, int, FT_HANDLE*>;
    t.pOpenEx = &forwardCall<Device, Active, &Device::openEx, void*, FT_DWORD, FT_HANDLE*>;
    t.pSetBaudRate = &forwardCall<Device, Active, &Device::setBaudRate, FT_HANDLE, FT_ULONG>;
    t.pListDevices = &forwardCall<Device, Active, &Device::listDevices, void*, void*, FT_DWORD>;
    t.pClose = &forwardCall<Device, Active, &Device::close, FT_HANDLE>;
    t.pRead = &forwardCall<Device, Active, &Device::read, FT_HANDLE, void*, FT_DWORD, FT_DWORD*>;
    t.pWrite = &forwardCall<Device, Active, &Device::write, FT_HANDLE, void*, FT_DWORD, FT_DWORD*>;
    t.pResetDevice = &forwardCall<Device, Active, &Device::resetDevice, FT_HANDLE>;
    t.pPurge = &forwardCall<Device, Active, &Device::purge, FT_HANDLE, FT_ULONG>;
    t.pSetTimeouts = &forwardCall<Device, Active, &Device::setTimeouts, FT_HANDLE, FT_ULONG, FT_ULONG>;
    t.pGetQueueStatus = &forwardCall<Device, Active, &Device::getQueueStatus, FT_HANDLE, FT_DWORD*>;
    t.pSetUsbParameters = &forwardCall<Device, Active, &Device::setUsbParameters, FT_HANDLE, FT_ULONG, FT_ULONG>;
    t.pGetLatencyTimer = &forwardCall<Device, Active, &Device::getLatencyTimer, FT_HANDLE, FT_UCHAR*>;
    t.pSetLatencyTimer = &forwardCall<Device, Active, &Device::setLatencyTimer, FT_HANDLE, FT_UCHAR>;
    t.pSetFlowControl = &forwardCall<Device, Active, &Device::setFlowControl, FT_HANDLE, FT_WORD, FT_UCHAR, FT_UCHAR>;
    t.pCreateDeviceInfoList = &forwardCall<Device, Active, &Device::createDeviceInfoList, FT_DWORD*>;
    t.pEeUaSize = &forwardCall<Device, Active, &Device::eeUaSize, FT_HANDLE, FT_DWORD*>;
    t.pEeUaWrite = &forwardCall<Device, Active, &Device::eeUaWrite, FT_HANDLE, FT_UCHAR*, FT_DWORD>;
    t.pEeUaRead = &forwardCall<Device, Active, &Device::eeUaRead, FT_HANDLE, FT_UCHAR*, FT_DWORD, FT_DWORD*>;
    t.pEeRead = &forwardCall<Device, Active, &Device::eeRead, FT_HANDLE, FT_PROGRAM_DATA*>;
    t.pReadEE = &forwardCall<Device, Active, &Device::readEE, FT_HANDLE, FT_DWORD, FT_WORD*>;
    t.pWriteEE = &forwardCall<Device, Active, &Device::writeEE, FT_HANDLE, FT_DWORD, FT_WORD>;
    return t;
}

}  // namespace slate::session
