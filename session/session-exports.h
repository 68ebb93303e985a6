#pragma once
// The D2XX entry points with the library's names and C calling convention,
// each passed to exportTable() (defined once per library).

#include <type_traits>

#include "session-d2xx.h"

namespace slate::session {
const D2xxTable& exportTable();
}

#define SLATE_SESSION_EXPORT extern "C" __attribute__((visibility("default")))

SLATE_SESSION_EXPORT FT_STATUS FT_Open(int n, FT_HANDLE* p) { return slate::session::exportTable().pOpen(n, p); }
SLATE_SESSION_EXPORT FT_STATUS FT_OpenEx(void* a, FT_DWORD f, FT_HANDLE* p) { return slate::session::exportTable().pOpenEx(a, f, p); }
SLATE_SESSION_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE h, FT_ULONG b) { return slate::session::exportTable().pSetBaudRate(h, b); }
SLATE_SESSION_EXPORT FT_STATUS FT_ListDevices(void* a, void* b, FT_DWORD f) { return slate::session::exportTable().pListDevices(a, b, f); }
SLATE_SESSION_EXPORT FT_STATUS FT_Close(FT_HANDLE h) { return slate::session::exportTable().pClose(h); }
SLATE_SESSION_EXPORT FT_STATUS FT_Read(FT_HANDLE h, void* p, FT_DWORD n, FT_DWORD* r) { return slate::session::exportTable().pRead(h, p, n, r); }
SLATE_SESSION_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* p, FT_DWORD n, FT_DWORD* w) { return slate::session::exportTable().pWrite(h, p, n, w); }
SLATE_SESSION_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE h) { return slate::session::exportTable().pResetDevice(h); }
SLATE_SESSION_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, FT_ULONG m) { return slate::session::exportTable().pPurge(h, m); }
SLATE_SESSION_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE h, FT_ULONG r, FT_ULONG w) { return slate::session::exportTable().pSetTimeouts(h, r, w); }
SLATE_SESSION_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE h, FT_DWORD* p) { return slate::session::exportTable().pGetQueueStatus(h, p); }
SLATE_SESSION_EXPORT FT_STATUS FT_SetUSBParameters(FT_HANDLE h, FT_ULONG i, FT_ULONG o) { return slate::session::exportTable().pSetUsbParameters(h, i, o); }
SLATE_SESSION_EXPORT FT_STATUS FT_GetLatencyTimer(FT_HANDLE h, FT_UCHAR* p) { return slate::session::exportTable().pGetLatencyTimer(h, p); }
SLATE_SESSION_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, FT_UCHAR m) { return slate::session::exportTable().pSetLatencyTimer(h, m); }
SLATE_SESSION_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE h, FT_WORD f, FT_UCHAR a, FT_UCHAR b) { return slate::session::exportTable().pSetFlowControl(h, f, a, b); }
SLATE_SESSION_EXPORT FT_STATUS FT_CreateDeviceInfoList(FT_DWORD* p) { return slate::session::exportTable().pCreateDeviceInfoList(p); }
SLATE_SESSION_EXPORT FT_STATUS FT_EE_UASize(FT_HANDLE h, FT_DWORD* p) { return slate::session::exportTable().pEeUaSize(h, p); }
SLATE_SESSION_EXPORT FT_STATUS FT_EE_UAWrite(FT_HANDLE h, FT_UCHAR* p, FT_DWORD n) { return slate::session::exportTable().pEeUaWrite(h, p, n); }
SLATE_SESSION_EXPORT FT_STATUS FT_EE_UARead(FT_HANDLE h, FT_UCHAR* p, FT_DWORD n, FT_DWORD* r) { return slate::session::exportTable().pEeUaRead(h, p, n, r); }
SLATE_SESSION_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE h, FT_PROGRAM_DATA* p) { return slate::session::exportTable().pEeRead(h, p); }
SLATE_SESSION_EXPORT FT_STATUS FT_ReadEE(FT_HANDLE h, FT_DWORD w, FT_WORD* p) { return slate::session::exportTable().pReadEE(h, w, p); }
SLATE_SESSION_EXPORT FT_STATUS FT_WriteEE(FT_HANDLE h, FT_DWORD w, FT_WORD v) { return slate::session::exportTable().pWriteEE(h, w, v); }

static_assert(std::is_same_v<decltype(&FT_Open), FT_Open_t> && std::is_same_v<decltype(&FT_Read), FT_Read_t>
              && std::is_same_v<decltype(&FT_EE_Read), FT_EE_Read_t> && std::is_same_v<decltype(&FT_WriteEE), FT_WriteEE_t>);
