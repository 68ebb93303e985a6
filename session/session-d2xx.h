#pragma once
// A table of D2XX entry points: the real library's (for the recorder to
// pass calls on) or our own (the recorder's and the replay's, handed to a
// program in place of the library).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "platform-d2xx-types.h"
#include "platform-library.h"

namespace slate::session {

// Each entry point: its call kind, its function type, its field in the table
// and the member function of the recorder and the replay that serves it.
#define SLATE_SESSION_ENTRIES(X)                                                                     \
    X(Open, FT_Open_t, pOpen, open)                                                                  \
    X(OpenEx, FT_OpenEx_t, pOpenEx, openEx)                                                          \
    X(SetBaudRate, FT_SetBaudRate_t, pSetBaudRate, setBaudRate)                                      \
    X(ListDevices, FT_ListDevices_t, pListDevices, listDevices)                                      \
    X(Close, FT_Close_t, pClose, close)                                                              \
    X(Read, FT_Read_t, pRead, read)                                                                  \
    X(Write, FT_Write_t, pWrite, write)                                                              \
    X(ResetDevice, FT_ResetDevice_t, pResetDevice, resetDevice)                                      \
    X(Purge, FT_Purge_t, pPurge, purge)                                                              \
    X(SetTimeouts, FT_SetTimeouts_t, pSetTimeouts, setTimeouts)                                      \
    X(GetQueueStatus, FT_GetQueueStatus_t, pGetQueueStatus, getQueueStatus)                          \
    X(SetUsbParameters, FT_SetUSBParameters_t, pSetUsbParameters, setUsbParameters)                  \
    X(GetLatencyTimer, FT_GetLatencyTimer_t, pGetLatencyTimer, getLatencyTimer)                      \
    X(SetLatencyTimer, FT_SetLatencyTimer_t, pSetLatencyTimer, setLatencyTimer)                      \
    X(SetFlowControl, FT_SetFlowControl_t, pSetFlowControl, setFlowControl)                          \
    X(CreateDeviceInfoList, FT_CreateDeviceInfoList_t, pCreateDeviceInfoList, createDeviceInfoList)  \
    X(EeUaSize, FT_EE_UASize_t, pEeUaSize, eeUaSize)                                                 \
    X(EeUaWrite, FT_EE_UAWrite_t, pEeUaWrite, eeUaWrite)                                             \
    X(EeUaRead, FT_EE_UARead_t, pEeUaRead, eeUaRead)                                                 \
    X(EeRead, FT_EE_Read_t, pEeRead, eeRead)                                                         \
    X(ReadEE, FT_ReadEE_t, pReadEE, readEE)                                                          \
    X(WriteEE, FT_WriteEE_t, pWriteEE, writeEE)

struct D2xxTable {
#define SLATE_SESSION_FIELD(kind, type, field, method) type field = nullptr;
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

// Declares a device's member functions, one per entry point with that
// entry's signature (FT_Open_t's for open, and so on).
#define SLATE_SESSION_METHOD(kind, type, field, method) std::remove_pointer_t<type> method;
#define SLATE_SESSION_D2XX_METHODS SLATE_SESSION_ENTRIES(SLATE_SESSION_METHOD)

// A plain function that calls Method of the device object in Active
// (nullptr: the call fails with FT_DEVICE_NOT_FOUND).
template <typename Device, std::atomic<Device*>* Active, auto Method, typename Entry>
struct ForwardTo;

template <typename Device, std::atomic<Device*>* Active, auto Method, typename... Args>
struct ForwardTo<Device, Active, Method, FT_STATUS (*)(Args...)> {
    static FT_STATUS call(Args... args)
    {
        Device* p = Active->load();
        return p ? (p->*Method)(args...) : FT_DEVICE_NOT_FOUND;
    }
};

// The table of those functions over every entry point of Device.
template <typename Device, std::atomic<Device*>* Active>
D2xxTable tableOver()
{
    D2xxTable t;
#define SLATE_SESSION_FORWARD(kind, type, field, method) \
    t.field = &ForwardTo<Device, Active, &Device::method, type>::call;
    SLATE_SESSION_ENTRIES(SLATE_SESSION_FORWARD)
#undef SLATE_SESSION_FORWARD
    return t;
}

}  // namespace slate::session
