/*
 * Routes calls made on opaque handle numbers to a virtual module and one of its sessions. The
 * shared path is withEntry: it resolves the number through lookup, then runs the given function on
 * that module and session, or answers FT_INVALID_HANDLE without running it. The table, its mutex
 * and the number for new handles belong to the object, so two D2xx objects do not share handles.
 */
#pragma once
// The D2XX API over a virtual projector: the device list, handles, and the
// calls of FTDI's published interface, for the exported library and for
// in-process tests. Handles are opaque numbers looked up in a table, so a
// stale or foreign handle is refused, never dereferenced.

#include <cstdint>
#include <map>
#include <mutex>

#include "platform-d2xx-types.h"
#include "sim-module.h"

namespace slate::sim {

class VirtualProjector;

class D2xx {
public:
    explicit D2xx(VirtualProjector& projector) : m_projector(projector) {}

    FT_STATUS open(int nDevice, FT_HANDLE* pHandle);
    FT_STATUS openEx(void* pArg, FT_DWORD nFlags, FT_HANDLE* pHandle);
    FT_STATUS listDevices(void* pArg1, void* pArg2, FT_DWORD nFlags);
    FT_STATUS createDeviceInfoList(FT_DWORD* pCount);
    FT_STATUS close(FT_HANDLE handle);
    FT_STATUS read(FT_HANDLE handle, void* pBuffer, FT_DWORD nToRead, FT_DWORD* pRead);
    FT_STATUS write(FT_HANDLE handle, void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten);
    FT_STATUS setBaudRate(FT_HANDLE handle, FT_ULONG nBaud);
    FT_STATUS resetDevice(FT_HANDLE handle);
    FT_STATUS purge(FT_HANDLE handle, FT_ULONG nMask);
    FT_STATUS setTimeouts(FT_HANDLE handle, FT_ULONG nReadMs, FT_ULONG nWriteMs);
    FT_STATUS getQueueStatus(FT_HANDLE handle, FT_DWORD* pBytes);
    FT_STATUS setUsbParameters(FT_HANDLE handle, FT_ULONG nIn, FT_ULONG nOut);
    FT_STATUS getLatencyTimer(FT_HANDLE handle, FT_UCHAR* pMs);
    FT_STATUS setLatencyTimer(FT_HANDLE handle, FT_UCHAR nMs);
    FT_STATUS setFlowControl(FT_HANDLE handle, FT_WORD nFlow, FT_UCHAR nXon, FT_UCHAR nXoff);
    FT_STATUS eeUaSize(FT_HANDLE handle, FT_DWORD* pSize);
    FT_STATUS eeUaWrite(FT_HANDLE handle, FT_UCHAR* pData, FT_DWORD nLength);
    FT_STATUS eeUaRead(FT_HANDLE handle, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead);
    FT_STATUS eeRead(FT_HANDLE handle, FT_PROGRAM_DATA* pData);
    FT_STATUS readEE(FT_HANDLE handle, FT_DWORD nWord, FT_WORD* pValue);
    FT_STATUS writeEE(FT_HANDLE handle, FT_DWORD nWord, FT_WORD nValue);

private:
    // A default entry has a null module, so its pointer may be used only after lookup has
    // succeeded.
    struct Entry {
        Module* pModule = nullptr;
        Module::Session nSession = 0;
    };
    bool lookup(FT_HANDLE handle, Entry& entry);
    // The function gets the module and session from a local copy of the entry, so it does not
    // depend on the table keeping that entry meanwhile. withEntry itself does not lock m_mutex.
    template <typename Fn>
    FT_STATUS withEntry(FT_HANDLE handle, Fn fn)
    {
        Entry entry;
        if (!lookup(handle, entry))
            return FT_INVALID_HANDLE;
        return fn(*entry.pModule, entry.nSession);
    }
    FT_STATUS openModule(Module* pModule, FT_HANDLE* pHandle);

    // Held by reference, so the projector must outlive this object.
    VirtualProjector& m_projector;
    std::mutex m_mutex;
    std::map<std::uintptr_t, Entry> m_handles;
    // Starts above zero, so the first number differs from a null FT_HANDLE.
    std::uintptr_t m_nNextHandle = 0x5A10'0001;
};

}  // namespace slate::sim
