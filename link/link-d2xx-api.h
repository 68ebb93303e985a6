#pragma once
// The D2XX entry points the link binds at run time. OpenEx,
// Get/SetLatencyTimer and SetFlowControl are bound but never called, so the
// latency timer and flow control keep the driver's defaults.

#include "platform-d2xx-types.h"
#include "platform-library.h"

namespace slate {

struct D2xxApi {
    LibraryHandle hModule = nullptr;
    FT_Open_t pOpen = nullptr;
    FT_OpenEx_t pOpenEx = nullptr;
    FT_SetBaudRate_t pSetBaudRate = nullptr;
    FT_ListDevices_t pListDevices = nullptr;
    FT_Close_t pClose = nullptr;
    FT_Read_t pRead = nullptr;
    FT_Write_t pWrite = nullptr;
    FT_ResetDevice_t pResetDevice = nullptr;
    FT_Purge_t pPurge = nullptr;
    FT_SetTimeouts_t pSetTimeouts = nullptr;
    FT_GetQueueStatus_t pGetQueueStatus = nullptr;
    FT_SetUSBParameters_t pSetUSBParameters = nullptr;
    FT_GetLatencyTimer_t pGetLatencyTimer = nullptr;
    FT_SetLatencyTimer_t pSetLatencyTimer = nullptr;
    FT_SetFlowControl_t pSetFlowControl = nullptr;
    FT_CreateDeviceInfoList_t pCreateDeviceInfoList = nullptr;
    FT_EE_UASize_t pEE_UASize = nullptr;
    FT_EE_UAWrite_t pEE_UAWrite = nullptr;
    FT_EE_UARead_t pEE_UARead = nullptr;
    FT_EE_Read_t pEE_Read = nullptr;
    FT_ReadEE_t pReadEE = nullptr;
    FT_WriteEE_t pWriteEE = nullptr;
};

}  // namespace slate
