/*
 * Gives programs opaque handles and translates each one into a module and a session number.
 * Opening picks a plugged module, asks it for a session and files both under a new handle number;
 * later calls look the entry up and forward their arguments with the session, and closing removes
 * it. The handle table is shared between threads under m_mutex, and the lookup, open and close
 * code here releases that lock before calling into a module or calls the module before taking it.
 */
#include "sim-d2xx.h"

#include <cstring>
#include <string>

#include "sim-projector.h"

namespace slate::sim {

namespace {

constexpr std::size_t kListStringBytes = 64;  // buffers of FT_ListDevices strings

// Always terminates the string: at most 63 characters are copied, so a 70-character text loses its
// last seven.
void copyListString(const std::string& str, char* pOut)
{
    const std::size_t n = std::min(str.size(), kListStringBytes - 1);
    std::memcpy(pOut, str.data(), n);
    pOut[n] = '\0';
}

}  // namespace

// Copies the entry out, so the caller can go on without the lock even if another thread erases the
// handle meanwhile. The handle is only compared as a number and never dereferenced, so a stale or
// invented value is simply not found.
bool D2xx::lookup(FT_HANDLE handle, Entry& entry)
{
    std::lock_guard lock(m_mutex);
    auto it = m_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == m_handles.end())
        return false;
    entry = it->second;
    return true;
}

// Shared end of open and openEx, which have already checked pHandle and set it to null. On failure
// it stays null.
FT_STATUS D2xx::openModule(Module* pModule, FT_HANDLE* pHandle)
{
    Module::Session nSession = 0;
    // FT_OK is zero, so only a failure enters the branch. Opening first means that a refused
    // module uses up no handle number.
    if (const FT_STATUS nStatus = pModule->open(nSession))
        return nStatus;
    std::lock_guard lock(m_mutex);
    // Counted up under the lock, so two threads get different numbers and a closed handle's number
    // does not come straight back for another device.
    const std::uintptr_t nHandle = m_nNextHandle++;
    m_handles[nHandle] = Entry{pModule, nSession};
    *pHandle = reinterpret_cast<FT_HANDLE>(nHandle);
    return FT_OK;
}

FT_STATUS D2xx::open(int nDevice, FT_HANDLE* pHandle)
{
    if (!pHandle)
        return FT_INVALID_PARAMETER;
    *pHandle = nullptr;
    // nDevice is a position among the modules plugged in at this moment, not a fixed module
    // number: with one of two modules unplugged, only index 0 can be opened.
    const std::vector<Module*> modules = m_projector.pluggedModules();
    if (nDevice < 0 || nDevice >= static_cast<int>(modules.size()))
        return FT_DEVICE_NOT_FOUND;
    return openModule(modules[static_cast<std::size_t>(nDevice)], pHandle);
}

FT_STATUS D2xx::openEx(void* pArg, FT_DWORD nFlags, FT_HANDLE* pHandle)
{
    if (!pHandle)
        return FT_INVALID_PARAMETER;
    *pHandle = nullptr;
    // The flags are examined inside the loop, so with nothing plugged in the answer is
    // FT_DEVICE_NOT_FOUND, whatever the flags.
    for (Module* pModule : m_projector.pluggedModules()) {
        bool bMatch = false;
        // The location number travels in the pointer value itself. This case must precede the null
        // test, since location 0 looks like a null pointer.
        if (nFlags == FT_OPEN_BY_LOCATION)
            bMatch = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pArg)) == pModule->location();
        else if (!pArg)
            return FT_INVALID_PARAMETER;
        else if (nFlags == FT_OPEN_BY_SERIAL_NUMBER)
            bMatch = pModule->serial() == static_cast<const char*>(pArg);
        else if (nFlags == FT_OPEN_BY_DESCRIPTION)
            bMatch = pModule->description() == static_cast<const char*>(pArg);
        else
            return FT_INVALID_PARAMETER;
        // The first match decides. If it cannot be opened its status is returned, and another
        // module with the same description is not tried.
        if (bMatch)
            return openModule(pModule, pHandle);
    }
    return FT_DEVICE_NOT_FOUND;
}

// Only counts; no list is stored, so a later open by index goes by the modules plugged in then.
FT_STATUS D2xx::createDeviceInfoList(FT_DWORD* pCount)
{
    if (!pCount)
        return FT_INVALID_PARAMETER;
    *pCount = static_cast<FT_DWORD>(m_projector.pluggedModules().size());
    return FT_OK;
}

// Tries the modes in a fixed order: number only, by index, then all. A flag combination that fits
// none of them ends in FT_INVALID_PARAMETER.
FT_STATUS D2xx::listDevices(void* pArg1, void* pArg2, FT_DWORD nFlags)
{
    const std::vector<Module*> modules = m_projector.pluggedModules();
    // Keeps only the field selectors. If two of them are set, the value equals none of the three
    // constants and bKnownField below becomes false.
    const FT_DWORD nWhat = nFlags & (FT_OPEN_BY_SERIAL_NUMBER | FT_OPEN_BY_DESCRIPTION | FT_OPEN_BY_LOCATION);
    // Writes one property in the form the caller's buffer expects. Whatever is not a location or
    // serial number counts as a description, so it may be called only once bKnownField has been
    // tested.
    auto field = [&](Module* pModule, void* pOut) {
        if (nWhat == FT_OPEN_BY_LOCATION)
            *static_cast<FT_DWORD*>(pOut) = pModule->location();
        else
            copyListString(nWhat == FT_OPEN_BY_SERIAL_NUMBER ? pModule->serial() : pModule->description(),
                           static_cast<char*>(pOut));
    };
    const bool bKnownField =
        nWhat == FT_OPEN_BY_SERIAL_NUMBER || nWhat == FT_OPEN_BY_DESCRIPTION || nWhat == FT_OPEN_BY_LOCATION;
    // Comes first because a plain count needs no field selector.
    if (nFlags & FT_LIST_NUMBER_ONLY) {
        if (!pArg1)
            return FT_INVALID_PARAMETER;
        *static_cast<FT_DWORD*>(pArg1) = static_cast<FT_DWORD>(modules.size());
        return FT_OK;
    }
    if ((nFlags & FT_LIST_BY_INDEX) && bKnownField) {
        // The index is carried in the pointer value, so a null pArg1 means index 0 and only pArg2
        // is tested for null.
        const auto nIndex = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(pArg1));
        if (!pArg2)
            return FT_INVALID_PARAMETER;
        if (nIndex >= modules.size())
            return FT_DEVICE_NOT_FOUND;
        field(modules[nIndex], pArg2);
        return FT_OK;
    }
    if ((nFlags & FT_LIST_ALL) && bKnownField) {
        if (!pArg1 || !pArg2)
            return FT_INVALID_PARAMETER;
        // The caller must supply room for every plugged module, as no array size is passed in. For
        // locations pArg1 is an array of numbers, otherwise an array of string buffers.
        for (std::size_t i = 0; i < modules.size(); ++i) {
            if (nWhat == FT_OPEN_BY_LOCATION) {
                field(modules[i], static_cast<FT_DWORD*>(pArg1) + i);
            } else {
                char* pBuffer = static_cast<char**>(pArg1)[i];
                // The count is written after the loop, so on this exit the earlier buffers are
                // already filled but *pArg2 is untouched.
                if (!pBuffer)
                    return FT_INVALID_PARAMETER;
                field(modules[i], pBuffer);
            }
        }
        *static_cast<FT_DWORD*>(pArg2) = static_cast<FT_DWORD>(modules.size());
        return FT_OK;
    }
    return FT_INVALID_PARAMETER;
}

FT_STATUS D2xx::close(FT_HANDLE handle)
{
    Entry entry;
    {
        // Finding and erasing under one lock means that of two threads closing the same handle,
        // one gets the entry and the other FT_INVALID_HANDLE.
        std::lock_guard lock(m_mutex);
        auto it = m_handles.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_handles.end())
            return FT_INVALID_HANDLE;
        entry = it->second;
        // The handle goes even when the device has gone, so nothing leaks.
        m_handles.erase(it);
    }
    // Called after the lock is released, so a slow close does not hold up other handles. Whatever
    // status comes back, the handle is already invalid.
    return entry.pModule->close(entry.nSession);
}

// This and the methods below share one shape: withEntry supplies the module and session behind the
// handle, and the lambda forwards the call. Buffers and lengths go on unchecked, so their rules
// are the module's.
FT_STATUS D2xx::read(FT_HANDLE handle, void* pBuffer, FT_DWORD nToRead, FT_DWORD* pRead)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.read(nSession, pBuffer, nToRead, pRead);
    });
}

FT_STATUS D2xx::write(FT_HANDLE handle, void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.write(nSession, pBuffer, nToWrite, pWritten);
    });
}

FT_STATUS D2xx::setBaudRate(FT_HANDLE handle, FT_ULONG nBaud)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.setBaudRate(nSession, nBaud);
    });
}

FT_STATUS D2xx::resetDevice(FT_HANDLE handle)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.resetDevice(nSession);
    });
}

FT_STATUS D2xx::purge(FT_HANDLE handle, FT_ULONG nMask)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.purge(nSession, nMask);
    });
}

FT_STATUS D2xx::setTimeouts(FT_HANDLE handle, FT_ULONG nReadMs, FT_ULONG nWriteMs)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.setTimeouts(nSession, nReadMs, nWriteMs);
    });
}

// Passing the session along ties the question to one particular opening of the module, not just to
// the module.
FT_STATUS D2xx::getQueueStatus(FT_HANDLE handle, FT_DWORD* pBytes)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.getQueueStatus(nSession, pBytes);
    });
}

FT_STATUS D2xx::setUsbParameters(FT_HANDLE handle, FT_ULONG nIn, FT_ULONG nOut)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.setUsbParameters(nSession, nIn, nOut);
    });
}

FT_STATUS D2xx::getLatencyTimer(FT_HANDLE handle, FT_UCHAR* pMs)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.getLatencyTimer(nSession, pMs);
    });
}

FT_STATUS D2xx::setLatencyTimer(FT_HANDLE handle, FT_UCHAR nMs)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.setLatencyTimer(nSession, nMs);
    });
}

FT_STATUS D2xx::setFlowControl(FT_HANDLE handle, FT_WORD nFlow, FT_UCHAR nXon, FT_UCHAR nXoff)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.setFlowControl(nSession, nFlow, nXon, nXoff);
    });
}

FT_STATUS D2xx::eeUaSize(FT_HANDLE handle, FT_DWORD* pSize)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.eeUaSize(nSession, pSize);
    });
}

// The EEPROM user area is handled as a byte buffer of nLength, unlike readEE and writeEE, which
// move one 16-bit word per call.
FT_STATUS D2xx::eeUaWrite(FT_HANDLE handle, FT_UCHAR* pData, FT_DWORD nLength)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.eeUaWrite(nSession, pData, nLength);
    });
}

FT_STATUS D2xx::eeUaRead(FT_HANDLE handle, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.eeUaRead(nSession, pData, nLength, pRead);
    });
}

FT_STATUS D2xx::eeRead(FT_HANDLE handle, FT_PROGRAM_DATA* pData)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.eeRead(nSession, pData);
    });
}

FT_STATUS D2xx::readEE(FT_HANDLE handle, FT_DWORD nWord, FT_WORD* pValue)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.readEE(nSession, nWord, pValue);
    });
}

FT_STATUS D2xx::writeEE(FT_HANDLE handle, FT_DWORD nWord, FT_WORD nValue)
{
    return withEntry(handle, [&](Module& module, Module::Session nSession) {
        return module.writeEE(nSession, nWord, nValue);
    });
}


}  // namespace slate::sim
