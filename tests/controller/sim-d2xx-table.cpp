/*
 * Puts a simulated device behind the D2XX function names, so the program's own library loading
 * finds it in place of the real driver. A name resolves through kEntries to a plain function,
 * which passes its arguments through forward() to the current sim::D2xx object. On the way, a Call
 * guard counts the call and notes whether another one was already running. The device pointer and
 * the counters are global, so only one SimD2xxTable can be active at a time.
 */
#include "sim-d2xx-table.h"

#include <atomic>
#include <cstring>
#include <array>

namespace slate::test {

namespace {

// The driver interface consists of plain functions with no context argument, so they find their
// target here. It is null whenever no table exists.
std::atomic<sim::D2xx*> g_pD2xx{nullptr};

// Cheap enough for the worker's byte-by-byte reads: a call never re-enters
// the driver on its own thread, so anyone inside at entry is another thread.
std::atomic<int> g_nInside{0};
// Goes up once for each counted call that enters while another is inside, so three calls at the
// same time add two.
std::atomic<int> g_nOverlaps{0};

// The values index both g_calls and kEntries, so a new call needs its place in both lists.
// kCallCount must stay last because it gives the array size.
enum CallId {
    kOpen, kOpenEx, kSetBaudRate, kListDevices, kClose, kRead, kWrite, kResetDevice, kPurge,
    kSetTimeouts, kGetQueueStatus, kSetUsbParameters, kGetLatencyTimer, kSetLatencyTimer,
    kSetFlowControl, kCreateDeviceInfoList, kEeUaSize, kEeUaWrite, kEeUaRead, kEeRead, kReadEE,
    kWriteEE, kCallCount
};
std::array<std::atomic<int>, kCallCount> g_calls{};

// Lives for the length of one driver call. The destructor takes the call off the inside count on
// every way out, and m_bCounted makes sure it only undoes what the constructor added.
class Call {
public:
    explicit Call(CallId eId) : m_bCounted(eId != kCreateDeviceInfoList && eId != kListDevices)
    {
        // The per-function count includes the device list calls, which are left out of the overlap
        // check only.
        ++g_calls[eId];
        // The device list belongs to no module; the program asks for it on
        // any USB arrival, tracking or not.
        if (m_bCounted && g_nInside.fetch_add(1) > 0)
            ++g_nOverlaps;
    }
    ~Call()
    {
        if (m_bCounted)
            --g_nInside;
    }

private:
    bool m_bCounted;
};

// The member function is a template argument, so each wrapper below needs only its id and its
// arguments. The guard stays alive until the simulated call returns, so a read that blocks counts
// as inside for all that time.
template <auto Method, typename... Args>
FT_STATUS forward(CallId eId, Args... args)
{
    Call call(eId);
    // Loaded once, so the null test and the call use the same pointer. Without a device the caller
    // gets an ordinary driver error instead of a crash.
    sim::D2xx* pD2xx = g_pD2xx.load();
    return pD2xx ? (pD2xx->*Method)(args...) : FT_DEVICE_NOT_FOUND;
}

FT_STATUS tOpen(int n, FT_HANDLE* p) { return forward<&sim::D2xx::open>(kOpen, n, p); }
FT_STATUS tOpenEx(void* a, FT_DWORD f, FT_HANDLE* p) { return forward<&sim::D2xx::openEx>(kOpenEx, a, f, p); }
FT_STATUS tSetBaudRate(FT_HANDLE h, FT_ULONG b) { return forward<&sim::D2xx::setBaudRate>(kSetBaudRate, h, b); }
FT_STATUS tListDevices(void* a, void* b, FT_DWORD f) { return forward<&sim::D2xx::listDevices>(kListDevices, a, b, f); }
FT_STATUS tClose(FT_HANDLE h) { return forward<&sim::D2xx::close>(kClose, h); }
FT_STATUS tRead(FT_HANDLE h, void* p, FT_DWORD n, FT_DWORD* r) { return forward<&sim::D2xx::read>(kRead, h, p, n, r); }
FT_STATUS tWrite(FT_HANDLE h, void* p, FT_DWORD n, FT_DWORD* w) { return forward<&sim::D2xx::write>(kWrite, h, p, n, w); }
FT_STATUS tResetDevice(FT_HANDLE h) { return forward<&sim::D2xx::resetDevice>(kResetDevice, h); }
FT_STATUS tPurge(FT_HANDLE h, FT_ULONG m) { return forward<&sim::D2xx::purge>(kPurge, h, m); }
FT_STATUS tSetTimeouts(FT_HANDLE h, FT_ULONG r, FT_ULONG w) { return forward<&sim::D2xx::setTimeouts>(kSetTimeouts, h, r, w); }
FT_STATUS tGetQueueStatus(FT_HANDLE h, FT_DWORD* p) { return forward<&sim::D2xx::getQueueStatus>(kGetQueueStatus, h, p); }
FT_STATUS tSetUsbParameters(FT_HANDLE h, FT_ULONG i, FT_ULONG o) { return forward<&sim::D2xx::setUsbParameters>(kSetUsbParameters, h, i, o); }
FT_STATUS tGetLatencyTimer(FT_HANDLE h, FT_UCHAR* p) { return forward<&sim::D2xx::getLatencyTimer>(kGetLatencyTimer, h, p); }
FT_STATUS tSetLatencyTimer(FT_HANDLE h, FT_UCHAR m) { return forward<&sim::D2xx::setLatencyTimer>(kSetLatencyTimer, h, m); }
FT_STATUS tSetFlowControl(FT_HANDLE h, FT_WORD f, FT_UCHAR a, FT_UCHAR b) { return forward<&sim::D2xx::setFlowControl>(kSetFlowControl, h, f, a, b); }
FT_STATUS tCreateDeviceInfoList(FT_DWORD* p) { return forward<&sim::D2xx::createDeviceInfoList>(kCreateDeviceInfoList, p); }
FT_STATUS tEeUaSize(FT_HANDLE h, FT_DWORD* p) { return forward<&sim::D2xx::eeUaSize>(kEeUaSize, h, p); }
FT_STATUS tEeUaWrite(FT_HANDLE h, FT_UCHAR* p, FT_DWORD n) { return forward<&sim::D2xx::eeUaWrite>(kEeUaWrite, h, p, n); }
FT_STATUS tEeUaRead(FT_HANDLE h, FT_UCHAR* p, FT_DWORD n, FT_DWORD* r) { return forward<&sim::D2xx::eeUaRead>(kEeUaRead, h, p, n, r); }
FT_STATUS tEeRead(FT_HANDLE h, FT_PROGRAM_DATA* p) { return forward<&sim::D2xx::eeRead>(kEeRead, h, p); }
FT_STATUS tReadEE(FT_HANDLE h, FT_DWORD w, FT_WORD* p) { return forward<&sim::D2xx::readEE>(kReadEE, h, w, p); }
FT_STATUS tWriteEE(FT_HANDLE h, FT_DWORD w, FT_WORD v) { return forward<&sim::D2xx::writeEE>(kWriteEE, h, w, v); }

// The function address is stored untyped, as a library lookup would return it. The caller casts it
// back to the matching signature.
struct Entry {
    const char* pName;
    void* pFunction;
};
// In CallId order.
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

// Catches a missing or extra row but not two rows in the wrong order, which would make calls()
// report another function's count.
static_assert(std::size(kEntries) == kCallCount);

class TableLoader final : public LibraryLoader {
public:
    // The table's address serves as a non-null handle. resolve() ignores it and nothing writes
    // through it, so casting away const does no harm.
    LibraryHandle load() override { return const_cast<Entry*>(kEntries); }
    // The comparison is exact and case-sensitive: "FT_SetUSBParameters" is found, while the
    // spelling "FT_SetUsbParameters" gives null, as any unknown name does.
    void* resolve(LibraryHandle, const char* pName) override
    {
        for (const Entry& entry : kEntries)
            if (std::strcmp(entry.pName, pName) == 0)
                return entry.pFunction;
        return nullptr;
    }
};

}  // namespace

// The bCapture argument replaces whatever the scenario says, and it is written to both places
// before the scenario is moved into the options.
SimD2xxTable::SimD2xxTable(sim::Scenario scenario, std::string strStateRoot, bool bCapture)
{
    sim::ProjectorOptions options;
    scenario.bCapture = bCapture;
    options.bCapture = bCapture;
    options.scenario = std::move(scenario);
    options.strStateRoot = std::move(strStateRoot);
    m_pProjector = std::make_unique<sim::VirtualProjector>(std::move(options));
    m_pD2xx = std::make_unique<sim::D2xx>(*m_pProjector);
    // The counters are cleared before the device pointer is set, so they describe this table alone
    // and no call can reach the device before they are reset.
    g_nInside = 0;
    g_nOverlaps = 0;
    for (std::atomic<int>& n : g_calls)
        n = 0;
    g_pD2xx = m_pD2xx.get();
}

// New calls are turned away before the threads stop. A call already inside still uses the pointer
// it loaded, so the controller has to be stopped before this runs.
SimD2xxTable::~SimD2xxTable()
{
    g_pD2xx = nullptr;
    m_pProjector->stopThreads();
}

// Each loader is stateless and works through the globals, so it stays usable after this table is
// destroyed; its functions then report that no device was found.
std::unique_ptr<LibraryLoader> SimD2xxTable::loader()
{
    return std::make_unique<TableLoader>();
}

int SimD2xxTable::overlaps() const
{
    return g_nOverlaps.load();
}

// Finds the row by its exported name and uses the same index for the counter: "FT_Purge" is row 8
// and reads g_calls[8]. An unknown name gives 0, just like a function that was never called, so a
// misspelt name goes unnoticed.
int SimD2xxTable::calls(const std::string& strName) const
{
    for (std::size_t i = 0; i < std::size(kEntries); ++i)
        if (strName == kEntries[i].pName)
            return g_calls[i].load();
    return 0;
}

}  // namespace slate::test
