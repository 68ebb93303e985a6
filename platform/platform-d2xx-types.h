/*
 * Declares the D2XX interface as fixed-width types, status codes, flags, the EEPROM record and
 * function pointer types, with no code that runs. Both sides of the library boundary build against
 * these declarations, so sizes, values and field order form a binary contract. The compile-time
 * checks at the end hold the record to its expected offsets on 64-bit builds. The pointer types
 * carry parameter lists that the symbols bound at run time must match, because a lookup by name
 * checks no signature.
 */
#pragma once
// Our own declarations of the D2XX types and entry points we call, written
// from FTDI's published programmer's guide. Shared by the link (which binds
// them at run time) and the virtual projector (which exports them).

#include <cstddef>
#include <cstdint>

extern "C" {

using FT_DWORD = std::uint32_t;
using FT_ULONG = std::uint32_t;
using FT_WORD = std::uint16_t;
using FT_UCHAR = std::uint8_t;
using FT_STATUS = FT_ULONG;
using FT_HANDLE = void*;

// The underlying type is fixed to FT_STATUS, so a code has the same 32 bits as a function's return
// value. The numbers cross the library boundary and must not be renumbered; success is 0, so any
// nonzero status is a failure.
enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    FT_FAILED_TO_WRITE_DEVICE = 10,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_ERASE_FAILED = 13,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
};

// FT_ListDevices / FT_OpenEx flags.
constexpr FT_DWORD FT_LIST_NUMBER_ONLY = 0x80000000u;
// The list flags use the top three bits and the open flags the bottom three, so one of each can be
// combined: by index plus by serial number is 0x40000001.
constexpr FT_DWORD FT_LIST_BY_INDEX = 0x40000000u;
constexpr FT_DWORD FT_LIST_ALL = 0x20000000u;
// The chosen flag decides how FT_OpenEx reads its void* argument: as a string for serial number
// and description, as a number for location.
constexpr FT_DWORD FT_OPEN_BY_SERIAL_NUMBER = 1u;
constexpr FT_DWORD FT_OPEN_BY_DESCRIPTION = 2u;
constexpr FT_DWORD FT_OPEN_BY_LOCATION = 4u;

// FT_Purge masks.
constexpr FT_ULONG FT_PURGE_RX = 1u;
// The masks are separate bits, so 3 purges both directions.
constexpr FT_ULONG FT_PURGE_TX = 2u;

// EEPROM program data, layout version 5 (FT232H fields last).
struct FT_PROGRAM_DATA {
    // The caller fills in both signatures and Version before FT_EE_Read; the library checks them
    // to learn which layout it has been handed.
    FT_DWORD Signature1;  // 0x00000000
    FT_DWORD Signature2;  // 0xFFFFFFFF
    FT_DWORD Version;
    FT_WORD VendorId;
    FT_WORD ProductId;
    // These point to buffers the caller provides; the record owns no text. Their size depends on
    // the platform, so the offsets from ManufacturerId on differ between 32-bit and 64-bit builds.
    char* Manufacturer;
    char* ManufacturerId;
    char* Description;
    char* SerialNumber;
    // On 64-bit the four pointers fill bytes 16 to 47, so this field is at 48 and the four words
    // here end at 55.
    FT_WORD MaxPower;
    FT_WORD PnP;
    FT_WORD SelfPowered;
    FT_WORD RemoteWakeup;
    // FT232B
    FT_UCHAR Rev4, IsoIn, IsoOut, PullDownEnable, SerNumEnable, USBVersionEnable;
    // The six single bytes before it take 56 to 61, so this word falls on 62 without padding.
    FT_WORD USBVersion;
    // FT2232
    FT_UCHAR Rev5, IsoInA, IsoInB, IsoOutA, IsoOutB, PullDownEnable5, SerNumEnable5,
        USBVersionEnable5;
    // Eight single bytes take 64 to 71, which puts this word at 72.
    FT_WORD USBVersion5;
    // From here to the end there are only single bytes, so no padding can absorb a change: one
    // field added or dropped shifts all that follow by one.
    FT_UCHAR AIsHighCurrent, BIsHighCurrent, IFAIsFifo, IFAIsFifoTar, IFAIsFastSer, AIsVCP,
        IFBIsFifo, IFBIsFifoTar, IFBIsFastSer, BIsVCP;
    // FT232R
    FT_UCHAR UseExtOsc, HighDriveIOs, EndpointSize, PullDownEnableR, SerNumEnableR, InvertTXD,
        InvertRXD, InvertRTS, InvertCTS, InvertDTR, InvertDSR, InvertDCD, InvertRI, Cbus0, Cbus1,
        Cbus2, Cbus3, Cbus4, RIsD2XX;
    // FT2232H
    FT_UCHAR PullDownEnable7, SerNumEnable7, ALSlowSlew, ALSchmittInput, ALDriveCurrent,
        AHSlowSlew, AHSchmittInput, AHDriveCurrent, BLSlowSlew, BLSchmittInput, BLDriveCurrent,
        BHSlowSlew, BHSchmittInput, BHDriveCurrent, IFAIsFifo7, IFAIsFifoTar7, IFAIsFastSer7,
        AIsVCP7, IFBIsFifo7, IFBIsFifoTar7, IFBIsFastSer7, BIsVCP7, PowerSaveEnable;
    // FT4232H
    FT_UCHAR PullDownEnable8, SerNumEnable8, ASlowSlew, ASchmittInput, ADriveCurrent, BSlowSlew,
        BSchmittInput, BDriveCurrent, CSlowSlew, CSchmittInput, CDriveCurrent, DSlowSlew,
        DSchmittInput, DDriveCurrent, ARIIsTXDEN, BRIIsTXDEN, CRIIsTXDEN, DRIIsTXDEN, AIsVCP8,
        BIsVCP8, CIsVCP8, DIsVCP8;
    // FT232H
    FT_UCHAR PullDownEnableH, SerNumEnableH, ACSlowSlewH, ACSchmittInputH, ACDriveCurrentH,
        ADSlowSlewH, ADSchmittInputH, ADDriveCurrentH, Cbus0H, Cbus1H, Cbus2H, Cbus3H, Cbus4H,
        Cbus5H, Cbus6H, Cbus7H, Cbus8H, Cbus9H, IsFifoH, IsFifoTarH, IsFastSerH, IsFT1248H,
        FT1248CpolH, FT1248LsbH, FT1248FlowControlH, IsVCPH, PowerSaveEnableH;
};

// Entry points, in the shapes of the published API.
using FT_Open_t = FT_STATUS (*)(int deviceNumber, FT_HANDLE* handle);
using FT_OpenEx_t = FT_STATUS (*)(void* arg1, FT_DWORD flags, FT_HANDLE* handle);
using FT_SetBaudRate_t = FT_STATUS (*)(FT_HANDLE, FT_ULONG baudRate);
using FT_ListDevices_t = FT_STATUS (*)(void* arg1, void* arg2, FT_DWORD flags);
using FT_Close_t = FT_STATUS (*)(FT_HANDLE);
using FT_Read_t = FT_STATUS (*)(FT_HANDLE, void* buffer, FT_DWORD bytesToRead,
                                FT_DWORD* bytesReturned);
using FT_Write_t = FT_STATUS (*)(FT_HANDLE, void* buffer, FT_DWORD bytesToWrite,
                                 FT_DWORD* bytesWritten);
using FT_ResetDevice_t = FT_STATUS (*)(FT_HANDLE);
using FT_Purge_t = FT_STATUS (*)(FT_HANDLE, FT_ULONG mask);
using FT_SetTimeouts_t = FT_STATUS (*)(FT_HANDLE, FT_ULONG readTimeoutMs, FT_ULONG writeTimeoutMs);
using FT_GetQueueStatus_t = FT_STATUS (*)(FT_HANDLE, FT_DWORD* rxBytes);
using FT_SetUSBParameters_t = FT_STATUS (*)(FT_HANDLE, FT_ULONG inTransferSize,
                                            FT_ULONG outTransferSize);
using FT_GetLatencyTimer_t = FT_STATUS (*)(FT_HANDLE, FT_UCHAR* timerMs);
using FT_SetLatencyTimer_t = FT_STATUS (*)(FT_HANDLE, FT_UCHAR timerMs);
using FT_SetFlowControl_t = FT_STATUS (*)(FT_HANDLE, FT_WORD flowControl, FT_UCHAR xon,
                                          FT_UCHAR xoff);
using FT_CreateDeviceInfoList_t = FT_STATUS (*)(FT_DWORD* numDevices);
using FT_EE_UASize_t = FT_STATUS (*)(FT_HANDLE, FT_DWORD* size);
using FT_EE_UAWrite_t = FT_STATUS (*)(FT_HANDLE, FT_UCHAR* data, FT_DWORD length);
using FT_EE_UARead_t = FT_STATUS (*)(FT_HANDLE, FT_UCHAR* data, FT_DWORD length,
                                     FT_DWORD* bytesRead);
using FT_EE_Read_t = FT_STATUS (*)(FT_HANDLE, FT_PROGRAM_DATA* data);
using FT_ReadEE_t = FT_STATUS (*)(FT_HANDLE, FT_DWORD wordOffset, FT_WORD* value);
using FT_WriteEE_t = FT_STATUS (*)(FT_HANDLE, FT_DWORD wordOffset, FT_WORD value);

}  // extern "C"

// The widths hold on both word sizes; unsigned long would be 8 bytes on 64-bit Linux and break the
// record and the calls.
static_assert(sizeof(FT_DWORD) == 4 && sizeof(FT_WORD) == 2 && sizeof(FT_UCHAR) == 1);
static_assert(sizeof(FT_HANDLE) == sizeof(void*));

// The library fills the record by these offsets (version-5 layout); an edit
// of the declaration that moves a field must not go unnoticed.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(offsetof(FT_PROGRAM_DATA, VendorId) == 12 && offsetof(FT_PROGRAM_DATA, ProductId) == 14);
// The three 32-bit fields take 12 bytes and the two ids 4 more, so the first pointer is aligned at
// 16, and the others follow 8 bytes apart.
static_assert(offsetof(FT_PROGRAM_DATA, Manufacturer) == 16
              && offsetof(FT_PROGRAM_DATA, ManufacturerId) == 24
              && offsetof(FT_PROGRAM_DATA, Description) == 32
              && offsetof(FT_PROGRAM_DATA, SerialNumber) == 40);
static_assert(offsetof(FT_PROGRAM_DATA, MaxPower) == 48 && offsetof(FT_PROGRAM_DATA, USBVersion) == 62
              && offsetof(FT_PROGRAM_DATA, USBVersion5) == 72);
// Each offset checks the length of the group before it: 84 to 103 is the 19 bytes of the FT232R
// fields, 103 to 126 the 23 of the FT2232H, and 126 to 148 the 22 of the FT4232H.
static_assert(offsetof(FT_PROGRAM_DATA, AIsHighCurrent) == 74 && offsetof(FT_PROGRAM_DATA, UseExtOsc) == 84
              && offsetof(FT_PROGRAM_DATA, PullDownEnable7) == 103
              && offsetof(FT_PROGRAM_DATA, PullDownEnable8) == 126
              && offsetof(FT_PROGRAM_DATA, PullDownEnableH) == 148
              && offsetof(FT_PROGRAM_DATA, PowerSaveEnableH) == 174);
// The last field is at 174, so the data ends after 175 bytes; pointer alignment rounds the size up
// to 176.
static_assert(sizeof(FT_PROGRAM_DATA) == 176);
#endif
