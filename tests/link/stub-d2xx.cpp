// A stand-in D2XX library for the loader tests: the entry points exist and
// answer trivially; FT_CreateDeviceInfoList reports three devices so a test
// can tell that a call went through the loaded file.

#include "platform-d2xx-types.h"

extern "C" {

FT_STATUS FT_Write(FT_HANDLE, void*, FT_DWORD nLength, FT_DWORD* pWritten)
{
    *pWritten = nLength;
    return FT_OK;
}

FT_STATUS FT_Read(FT_HANDLE, void*, FT_DWORD, FT_DWORD* pRead)
{
    *pRead = 0;
    return FT_OK;
}

#ifndef SLATE_STUB_PARTIAL
FT_STATUS FT_Open(int, FT_HANDLE*) { return FT_DEVICE_NOT_FOUND; }
FT_STATUS FT_OpenEx(void*, FT_DWORD, FT_HANDLE*) { return FT_DEVICE_NOT_FOUND; }
FT_STATUS FT_SetBaudRate(FT_HANDLE, FT_ULONG) { return FT_OK; }
FT_STATUS FT_ListDevices(void*, void*, FT_DWORD) { return FT_OK; }
FT_STATUS FT_Close(FT_HANDLE) { return FT_OK; }
FT_STATUS FT_ResetDevice(FT_HANDLE) { return FT_OK; }
FT_STATUS FT_Purge(FT_HANDLE, FT_ULONG) { return FT_OK; }
FT_STATUS FT_SetTimeouts(FT_HANDLE, FT_ULONG, FT_ULONG) { return FT_OK; }
FT_STATUS FT_GetQueueStatus(FT_HANDLE, FT_DWORD*) { return FT_OK; }
FT_STATUS FT_SetUSBParameters(FT_HANDLE, FT_ULONG, FT_ULONG) { return FT_OK; }
FT_STATUS FT_GetLatencyTimer(FT_HANDLE, FT_UCHAR*) { return FT_OK; }
FT_STATUS FT_SetLatencyTimer(FT_HANDLE, FT_UCHAR) { return FT_OK; }
FT_STATUS FT_SetFlowControl(FT_HANDLE, FT_WORD, FT_UCHAR, FT_UCHAR) { return FT_OK; }
FT_STATUS FT_CreateDeviceInfoList(FT_DWORD* pCount)
{
    *pCount = 3;
    return FT_OK;
}
FT_STATUS FT_EE_UASize(FT_HANDLE, FT_DWORD*) { return FT_OK; }
FT_STATUS FT_EE_UAWrite(FT_HANDLE, FT_UCHAR*, FT_DWORD) { return FT_OK; }
FT_STATUS FT_EE_UARead(FT_HANDLE, FT_UCHAR*, FT_DWORD, FT_DWORD*) { return FT_OK; }
FT_STATUS FT_EE_Read(FT_HANDLE, FT_PROGRAM_DATA*) { return FT_OK; }
FT_STATUS FT_ReadEE(FT_HANDLE, FT_DWORD, FT_WORD*) { return FT_OK; }
FT_STATUS FT_WriteEE(FT_HANDLE, FT_DWORD, FT_WORD) { return FT_OK; }
#endif

}  // extern "C"
