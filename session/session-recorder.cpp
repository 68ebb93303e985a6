#include "session-recorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace slate::session {

namespace {

// Records pile up in memory this long or this large before they are written.
constexpr std::uint64_t kFlushIntervalNs = 250'000'000;
constexpr std::size_t kFlushBytes = 64 * 1024;
// Location and name lists are short (a handful of modules); more is kept out.
constexpr FT_DWORD kMaxListed = 64;
constexpr std::size_t kProgramDataBytes = sizeof(FT_PROGRAM_DATA);

std::span<const std::uint8_t> bytesOf(const void* p, std::size_t n)
{
    return p ? std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n)
             : std::span<const std::uint8_t>();
}

std::string_view boundedString(const char* p)
{
    return p ? std::string_view(p, ::strnlen(p, kMaxStringBytes)) : std::string_view();
}

}  // namespace

Recorder::Recorder(const D2xxTable& real, int fd) : m_real(real), m_fd(fd), m_start(std::chrono::steady_clock::now())
{
    m_buffer = encodeHeader();
}

Recorder::~Recorder()
{
    flush();
    if (m_fd >= 0)
        ::close(m_fd);
}

int Recorder::createSessionFile(const std::string& strPath, std::string& strError)
{
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        strError = strPath + ": " + std::strerror(errno)
            + (errno == EEXIST ? " (a session is never written over an existing file)" : "");
    return fd;
}

std::string Recorder::sessionBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_buffer;
}

void Recorder::flush()
{
    std::lock_guard lock(m_mutex);
    writeOut();
}

void Recorder::writeOut()
{
    if (m_fd < 0 || m_bWriteFailed)
        return;
    std::size_t nDone = 0;
    while (nDone < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + nDone, m_buffer.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full disk ends the recording, never the program's calls.
            std::fprintf(stderr, "session recorder: writing the session failed (%s); recording stops\n",
                         std::strerror(errno));
            m_bWriteFailed = true;
            break;
        }
        nDone += std::size_t(n);
    }
    m_buffer.clear();
}

std::uint64_t Recorder::nowNs() const
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - m_start)
                             .count());
}

std::uint32_t Recorder::handleId(FT_HANDLE h)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(h);
    return it == m_handles.end() ? 0 : it->second;
}

std::uint32_t Recorder::addHandle(FT_HANDLE h)
{
    std::lock_guard lock(m_mutex);
    const std::uint32_t nId = m_nNextHandle++;
    m_handles[h] = nId;
    return nId;
}

void Recorder::record(Event& event, std::uint64_t nStartNs, std::span<const std::uint8_t> bytes,
                      std::span<const std::string_view> strings)
{
    const std::uint64_t nEndNs = nowNs();
    std::lock_guard lock(m_mutex);
    // Calls on other threads may return in another order than they took
    // their times; the file's clock never runs back.
    event.nTimeNs = std::max(nEndNs, m_nPreviousNs);
    event.nDurationNs = nEndNs - std::min(nStartNs, nEndNs);
    if (m_bWriteFailed)
        return;
    encodeEvent(m_buffer, m_nPreviousNs, event, bytes, strings);
    m_nPreviousNs = event.nTimeNs;
    if (m_fd >= 0 && (m_buffer.size() >= kFlushBytes || event.nTimeNs - m_nLastFlushNs >= kFlushIntervalNs)) {
        writeOut();
        m_nLastFlushNs = event.nTimeNs;
    }
}

template <typename Call>
FT_STATUS Recorder::recordCall(Event event, Call&& fnCall)
{
    const std::uint64_t t = nowNs();
    event.nStatus = fnCall();
    record(event, t);
    return event.nStatus;
}

FT_STATUS Recorder::open(int nDevice, FT_HANDLE* pHandle)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pOpen(nDevice, pHandle);
    Event e{.eKind = CallKind::Open, .nStatus = s, .a = std::uint32_t(nDevice)};
    if (s == FT_OK && pHandle)
        e.nHandle = addHandle(*pHandle);
    record(e, t);
    return s;
}

FT_STATUS Recorder::openEx(void* pArg, FT_DWORD nFlags, FT_HANDLE* pHandle)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pOpenEx(pArg, nFlags, pHandle);
    Event e{.eKind = CallKind::OpenEx, .nStatus = s, .a = nFlags};
    std::string_view name;
    if (nFlags & FT_OPEN_BY_LOCATION)
        e.b = std::uint32_t(reinterpret_cast<std::uintptr_t>(pArg));
    else
        name = boundedString(static_cast<const char*>(pArg));
    if (s == FT_OK && pHandle)
        e.nHandle = addHandle(*pHandle);
    record(e, t, {}, name.empty() ? std::span<const std::string_view>() : std::span(&name, 1));
    return s;
}

FT_STATUS Recorder::setBaudRate(FT_HANDLE h, FT_ULONG nBaud)
{
    return recordCall({.eKind = CallKind::SetBaudRate, .nHandle = handleId(h), .a = nBaud},
                      [&] { return m_real.pSetBaudRate(h, nBaud); });
}

FT_STATUS Recorder::listDevices(void* pArg1, void* pArg2, FT_DWORD nFlags)
{
    const std::uint64_t t = nowNs();
    const FT_DWORD nCountIn = (nFlags & FT_LIST_ALL) && pArg2 ? *static_cast<FT_DWORD*>(pArg2) : 0;
    const FT_STATUS s = m_real.pListDevices(pArg1, pArg2, nFlags);
    Event e{.eKind = CallKind::ListDevices, .nStatus = s, .a = nFlags, .d = nCountIn};
    std::vector<std::uint8_t> locations;
    std::vector<std::string_view> names;
    const bool bByLocation = nFlags & FT_OPEN_BY_LOCATION;
    if (s == FT_OK && (nFlags & FT_LIST_NUMBER_ONLY)) {
        e.c = pArg1 ? *static_cast<FT_DWORD*>(pArg1) : 0;
    } else if (s == FT_OK && (nFlags & FT_LIST_BY_INDEX)) {
        e.b = std::uint32_t(reinterpret_cast<std::uintptr_t>(pArg1));
        if (bByLocation && pArg2)
            locations.assign(static_cast<std::uint8_t*>(pArg2), static_cast<std::uint8_t*>(pArg2) + 4);
        else if (pArg2)
            names.push_back(boundedString(static_cast<const char*>(pArg2)));
    } else if (s == FT_OK && (nFlags & FT_LIST_ALL)) {
        e.c = pArg2 ? *static_cast<FT_DWORD*>(pArg2) : 0;
        const FT_DWORD nListed = std::min<FT_DWORD>(FT_DWORD(e.c), kMaxListed);
        if (bByLocation && pArg1) {
            const auto* p = static_cast<const std::uint8_t*>(pArg1);
            locations.assign(p, p + 4 * nListed);
        } else if (pArg1) {
            char* const* ppNames = static_cast<char* const*>(pArg1);
            for (FT_DWORD i = 0; i < std::min<FT_DWORD>(nListed, kMaxStrings); ++i)
                names.push_back(boundedString(ppNames[i]));
        }
    }
    record(e, t, locations, names);
    return s;
}

FT_STATUS Recorder::close(FT_HANDLE h)
{
    const std::uint64_t t = nowNs();
    const std::uint32_t nId = handleId(h);
    const FT_STATUS s = m_real.pClose(h);
    if (s == FT_OK) {
        std::lock_guard lock(m_mutex);
        m_handles.erase(h);
    }
    Event e{.eKind = CallKind::Close, .nHandle = nId, .nStatus = s};
    record(e, t);
    return s;
}

FT_STATUS Recorder::read(FT_HANDLE h, void* pBuffer, FT_DWORD nToRead, FT_DWORD* pRead)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pRead(h, pBuffer, nToRead, pRead);
    const FT_DWORD nGot = pRead ? std::min(*pRead, nToRead) : 0;
    Event e{.eKind = CallKind::Read, .nHandle = handleId(h), .nStatus = s, .a = nToRead, .b = nGot};
    record(e, t, bytesOf(pBuffer, nGot));
    return s;
}

FT_STATUS Recorder::write(FT_HANDLE h, void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pWrite(h, pBuffer, nToWrite, pWritten);
    Event e{.eKind = CallKind::Write, .nHandle = handleId(h), .nStatus = s, .a = nToWrite,
            .b = pWritten ? *pWritten : 0};
    record(e, t, bytesOf(pBuffer, std::min<std::size_t>(nToWrite, kMaxDataBytes)));
    return s;
}

FT_STATUS Recorder::resetDevice(FT_HANDLE h)
{
    return recordCall({.eKind = CallKind::ResetDevice, .nHandle = handleId(h)},
                      [&] { return m_real.pResetDevice(h); });
}

FT_STATUS Recorder::purge(FT_HANDLE h, FT_ULONG nMask)
{
    return recordCall({.eKind = CallKind::Purge, .nHandle = handleId(h), .a = nMask},
                      [&] { return m_real.pPurge(h, nMask); });
}

FT_STATUS Recorder::setTimeouts(FT_HANDLE h, FT_ULONG nReadMs, FT_ULONG nWriteMs)
{
    return recordCall({.eKind = CallKind::SetTimeouts, .nHandle = handleId(h), .a = nReadMs, .b = nWriteMs},
                      [&] { return m_real.pSetTimeouts(h, nReadMs, nWriteMs); });
}

FT_STATUS Recorder::getQueueStatus(FT_HANDLE h, FT_DWORD* pBytes)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pGetQueueStatus(h, pBytes);
    Event e{.eKind = CallKind::GetQueueStatus, .nHandle = handleId(h), .nStatus = s,
            .a = s == FT_OK && pBytes ? *pBytes : 0};
    record(e, t);
    return s;
}

FT_STATUS Recorder::setUsbParameters(FT_HANDLE h, FT_ULONG nIn, FT_ULONG nOut)
{
    return recordCall({.eKind = CallKind::SetUsbParameters, .nHandle = handleId(h), .a = nIn, .b = nOut},
                      [&] { return m_real.pSetUsbParameters(h, nIn, nOut); });
}

FT_STATUS Recorder::getLatencyTimer(FT_HANDLE h, FT_UCHAR* pMs)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pGetLatencyTimer(h, pMs);
    Event e{.eKind = CallKind::GetLatencyTimer, .nHandle = handleId(h), .nStatus = s,
            .a = s == FT_OK && pMs ? *pMs : 0u};
    record(e, t);
    return s;
}

FT_STATUS Recorder::setLatencyTimer(FT_HANDLE h, FT_UCHAR nMs)
{
    return recordCall({.eKind = CallKind::SetLatencyTimer, .nHandle = handleId(h), .a = nMs},
                      [&] { return m_real.pSetLatencyTimer(h, nMs); });
}

FT_STATUS Recorder::setFlowControl(FT_HANDLE h, FT_WORD nFlow, FT_UCHAR nXon, FT_UCHAR nXoff)
{
    return recordCall({.eKind = CallKind::SetFlowControl, .nHandle = handleId(h), .a = nFlow, .b = nXon, .c = nXoff},
                      [&] { return m_real.pSetFlowControl(h, nFlow, nXon, nXoff); });
}

FT_STATUS Recorder::createDeviceInfoList(FT_DWORD* pCount)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pCreateDeviceInfoList(pCount);
    Event e{.eKind = CallKind::CreateDeviceInfoList, .nStatus = s, .a = s == FT_OK && pCount ? *pCount : 0};
    record(e, t);
    return s;
}

FT_STATUS Recorder::eeUaSize(FT_HANDLE h, FT_DWORD* pSize)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pEeUaSize(h, pSize);
    Event e{.eKind = CallKind::EeUaSize, .nHandle = handleId(h), .nStatus = s, .a = s == FT_OK && pSize ? *pSize : 0};
    record(e, t);
    return s;
}

FT_STATUS Recorder::eeUaWrite(FT_HANDLE h, FT_UCHAR* pData, FT_DWORD nLength)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pEeUaWrite(h, pData, nLength);
    Event e{.eKind = CallKind::EeUaWrite, .nHandle = handleId(h), .nStatus = s, .a = nLength};
    record(e, t, bytesOf(pData, std::min<std::size_t>(nLength, kMaxDataBytes)));
    return s;
}

FT_STATUS Recorder::eeUaRead(FT_HANDLE h, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pEeUaRead(h, pData, nLength, pRead);
    const FT_DWORD nGot = s == FT_OK && pRead ? std::min(*pRead, nLength) : 0;
    Event e{.eKind = CallKind::EeUaRead, .nHandle = handleId(h), .nStatus = s, .a = nLength, .b = nGot};
    record(e, t, bytesOf(pData, nGot));
    return s;
}

FT_STATUS Recorder::eeRead(FT_HANDLE h, FT_PROGRAM_DATA* pData)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pEeRead(h, pData);
    Event e{.eKind = CallKind::EeRead, .nHandle = handleId(h), .nStatus = s};
    if (s != FT_OK || !pData) {
        record(e, t);
        return s;
    }
    // The record as it came back, without the caller's addresses.
    FT_PROGRAM_DATA image = *pData;
    image.Manufacturer = image.ManufacturerId = image.Description = image.SerialNumber = nullptr;
    const std::string_view strings[4] = {boundedString(pData->Manufacturer), boundedString(pData->ManufacturerId),
                                         boundedString(pData->Description), boundedString(pData->SerialNumber)};
    record(e, t, bytesOf(&image, kProgramDataBytes), strings);
    return s;
}

FT_STATUS Recorder::readEE(FT_HANDLE h, FT_DWORD nWord, FT_WORD* pValue)
{
    const std::uint64_t t = nowNs();
    const FT_STATUS s = m_real.pReadEE(h, nWord, pValue);
    Event e{.eKind = CallKind::ReadEE, .nHandle = handleId(h), .nStatus = s, .a = nWord,
            .b = s == FT_OK && pValue ? *pValue : 0u};
    record(e, t);
    return s;
}

FT_STATUS Recorder::writeEE(FT_HANDLE h, FT_DWORD nWord, FT_WORD nValue)
{
    return recordCall({.eKind = CallKind::WriteEE, .nHandle = handleId(h), .a = nWord, .b = nValue},
                      [&] { return m_real.pWriteEE(h, nWord, nValue); });
}

// ---- the entry points over the active recorder

namespace {
std::atomic<Recorder*> g_pActive{nullptr};
}

void setActiveRecorder(Recorder* pRecorder)
{
    g_pActive = pRecorder;
}

D2xxTable recorderEntries()
{
    return tableOver<Recorder, &g_pActive>();
}

}  // namespace slate::session
