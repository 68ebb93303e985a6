#include "sim-d2xx-table.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace slate::test {

namespace {

std::atomic<sim::D2xx*> g_pD2xx{nullptr};

struct Watch {
    std::mutex mutex;
    std::map<std::thread::id, int> inside;
    std::map<std::string, int> calls;
    int nOverlaps = 0;
};
Watch g_watch;

class Call {
public:
    explicit Call(const char* pName)
    {
        std::lock_guard lock(g_watch.mutex);
        ++g_watch.calls[pName];
        // The device list belongs to no module; the program asks for it on
        // any USB arrival, tracking or not.
        if (std::strcmp(pName, "FT_CreateDeviceInfoList") == 0 || std::strcmp(pName, "FT_ListDevices") == 0)
            return;
        for (const auto& [id, n] : g_watch.inside)
            if (id != std::this_thread::get_id() && n > 0)
                ++g_watch.nOverlaps;
        ++g_watch.inside[std::this_thread::get_id()];
        m_bCounted = true;
    }
    ~Call()
    {
        if (!m_bCounted)
            return;
        std::lock_guard lock(g_watch.mutex);
        --g_watch.inside[std::this_thread::get_id()];
    }

private:
    bool m_bCounted = false;
};

template <auto Method, typename... Args>
FT_STATUS forward(const char* pName, Args... args)
{
    Call call(pName);
    sim::D2xx* pD2xx = g_pD2xx.load();
    return pD2xx ? (pD2xx->*Method)(args...) : FT_DEVICE_NOT_FOUND;
}

FT_STATUS tOpen(int n, FT_HANDLE* p) { return forward<&sim::D2xx::open>("FT_Open", n, p); }
FT_STATUS tOpenEx(void* a, FT_DWORD f, FT_HANDLE* p) { return forward<&sim::D2xx::openEx>("FT_OpenEx", a, f, p); }
FT_STATUS tSetBaudRate(FT_HANDLE h, FT_ULONG b) { return forward<&sim::D2xx::setBaudRate>("FT_SetBaudRate", h, b); }
FT_STATUS tListDevices(void* a, void* b, FT_DWORD f) { return forward<&sim::D2xx::listDevices>("FT_ListDevices", a, b, f); }
FT_STATUS tClose(FT_HANDLE h) { return forward<&sim::D2xx::close>("FT_Close", h); }
FT_STATUS tRead(FT_HANDLE h, void* p, FT_DWORD n, FT_DWORD* r) { return forward<&sim::D2xx::read>("FT_Read", h, p, n, r); }
FT_STATUS tWrite(FT_HANDLE h, void* p, FT_DWORD n, FT_DWORD* w) { return forward<&sim::D2xx::write>("FT_Write", h, p, n, w); }
FT_STATUS tResetDevice(FT_HANDLE h) { return forward<&sim::D2xx::resetDevice>("FT_ResetDevice", h); }
FT_STATUS tPurge(FT_HANDLE h, FT_ULONG m) { return forward<&sim::D2xx::purge>("FT_Purge", h, m); }
FT_STATUS tSetTimeouts(FT_HANDLE h, FT_ULONG r, FT_ULONG w) { return forward<&sim::D2xx::setTimeouts>("FT_SetTimeouts", h, r, w); }
FT_STATUS tGetQueueStatus(FT_HANDLE h, FT_DWORD* p) { return forward<&sim::D2xx::getQueueStatus>("FT_GetQueueStatus", h, p); }
FT_STATUS tSetUsbParameters(FT_HANDLE h, FT_ULONG i, FT_ULONG o) { return forward<&sim::D2xx::setUsbParameters>("FT_SetUSBParameters", h, i, o); }
FT_STATUS tGetLatencyTimer(FT_HANDLE h, FT_UCHAR* p) { return forward<&sim::D2xx::getLatencyTimer>("FT_GetLatencyTimer", h, p); }
FT_STATUS tSetLatencyTimer(FT_HANDLE h, FT_UCHAR m) { return forward<&sim::D2xx::setLatencyTimer>("FT_SetLatencyTimer", h, m); }
FT_STATUS tSetFlowControl(FT_HANDLE h, FT_WORD f, FT_UCHAR a, FT_UCHAR b) { return forward<&sim::D2xx::setFlowControl>("FT_SetFlowControl", h, f, a, b); }
FT_STATUS tCreateDeviceInfoList(FT_DWORD* p) { return forward<&sim::D2xx::createDeviceInfoList>("FT_CreateDeviceInfoList", p); }
FT_STATUS tEeUaSize(FT_HANDLE h, FT_DWORD* p) { return forward<&sim::D2xx::eeUaSize>("FT_EE_UASize", h, p); }
FT_STATUS tEeUaWrite(FT_HANDLE h, FT_UCHAR* p, FT_DWORD n) { return forward<&sim::D2xx::eeUaWrite>("FT_EE_UAWrite", h, p, n); }
FT_STATUS tEeUaRead(FT_HANDLE h, FT_UCHAR* p, FT_DWORD n, FT_DWORD* r) { return forward<&sim::D2xx::eeUaRead>("FT_EE_UARead", h, p, n, r); }
FT_STATUS tEeRead(FT_HANDLE h, FT_PROGRAM_DATA* p) { return forward<&sim::D2xx::eeRead>("FT_EE_Read", h, p); }
FT_STATUS tReadEE(FT_HANDLE h, FT_DWORD w, FT_WORD* p) { return forward<&sim::D2xx::readEE>("FT_ReadEE", h, w, p); }
FT_STATUS tWriteEE(FT_HANDLE h, FT_DWORD w, FT_WORD v) { return forward<&sim::D2xx::writeEE>("FT_WriteEE", h, w, v); }

struct Entry {
    const char* pName;
    void* pFunction;
};
const Entry kEntries[] = {
    {"FT_Open", reinterpret_cast<void*>(&tOpen)},
    {"FT_OpenEx", reinterpret_cast<void*>(&tOpenEx)},
    {"FT_SetBaudRate", reinterpret_cast<void*>(&tSetBaudRate)},
    {"FT_ListDevices", reinterpret_cast<void*>(&tListDevices)},
    {"FT_Close", reinterpret_cast<void*>(&tClose)},
    {"FT_Read", reinterpret_cast<void*>(&tRead)},
    {"FT_Write", reinterpret_cast<void*>(&tWrite)},
    {"FT_ResetDevice", reinterpret_cast<void*>(&tResetDevice)},
    {"FT_Purge", reinterpret_cast<void*>(&tPurge)},
    {"FT_SetTimeouts", reinterpret_cast<void*>(&tSetTimeouts)},
    {"FT_GetQueueStatus", reinterpret_cast<void*>(&tGetQueueStatus)},
    {"FT_SetUSBParameters", reinterpret_cast<void*>(&tSetUsbParameters)},
    {"FT_GetLatencyTimer", reinterpret_cast<void*>(&tGetLatencyTimer)},
    {"FT_SetLatencyTimer", reinterpret_cast<void*>(&tSetLatencyTimer)},
    {"FT_SetFlowControl", reinterpret_cast<void*>(&tSetFlowControl)},
    {"FT_CreateDeviceInfoList", reinterpret_cast<void*>(&tCreateDeviceInfoList)},
    {"FT_EE_UASize", reinterpret_cast<void*>(&tEeUaSize)},
    {"FT_EE_UAWrite", reinterpret_cast<void*>(&tEeUaWrite)},
    {"FT_EE_UARead", reinterpret_cast<void*>(&tEeUaRead)},
    {"FT_EE_Read", reinterpret_cast<void*>(&tEeRead)},
    {"FT_ReadEE", reinterpret_cast<void*>(&tReadEE)},
    {"FT_WriteEE", reinterpret_cast<void*>(&tWriteEE)},
};

class TableLoader final : public LibraryLoader {
public:
    LibraryHandle load() override { return const_cast<Entry*>(kEntries); }
    void* resolve(LibraryHandle, const char* pName) override
    {
        for (const Entry& entry : kEntries)
            if (std::strcmp(entry.pName, pName) == 0)
                return entry.pFunction;
        return nullptr;
    }
};

}  // namespace

SimD2xxTable::SimD2xxTable(sim::Scenario scenario, std::string strStateRoot, bool bCapture)
{
    sim::ProjectorOptions options;
    options.bCapture = bCapture && scenario.bCapture;
    scenario.bCapture = options.bCapture;
    options.scenario = std::move(scenario);
    options.strStateRoot = std::move(strStateRoot);
    m_pProjector = std::make_unique<sim::VirtualProjector>(std::move(options));
    m_pD2xx = std::make_unique<sim::D2xx>(*m_pProjector);
    std::lock_guard lock(g_watch.mutex);
    g_watch.inside.clear();
    g_watch.calls.clear();
    g_watch.nOverlaps = 0;
    g_pD2xx = m_pD2xx.get();
}

SimD2xxTable::~SimD2xxTable()
{
    g_pD2xx = nullptr;
    m_pProjector->stopThreads();
}

std::unique_ptr<LibraryLoader> SimD2xxTable::loader()
{
    return std::make_unique<TableLoader>();
}

int SimD2xxTable::overlaps() const
{
    std::lock_guard lock(g_watch.mutex);
    return g_watch.nOverlaps;
}

int SimD2xxTable::calls(const std::string& strName) const
{
    std::lock_guard lock(g_watch.mutex);
    const auto it = g_watch.calls.find(strName);
    return it == g_watch.calls.end() ? 0 : it->second;
}

}  // namespace slate::test
