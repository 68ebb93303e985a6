#include "tracking-link-io.h"

#include <algorithm>

#include "link-projector.h"

namespace slate {

LinkReadFn readThrough(ProjectorLink& link)
{
    return [&link](FT_HANDLE hDevice, void* pBuffer, FT_DWORD nLength, FT_DWORD* pBytesRead) {
        return link.read(hDevice, pBuffer, nLength, pBytesRead);
    };
}

LinkWriteFn writeThrough(ProjectorLink& link)
{
    return [&link](FT_HANDLE hDevice, const void* pBuffer, FT_DWORD nLength,
                   FT_DWORD* pBytesWritten) {
        return link.write(hDevice, pBuffer, nLength, pBytesWritten);
    };
}

SpotStreamCalls spotCallsThrough(ProjectorLink& link, LinkReadFn read)
{
    SpotStreamCalls calls;
    calls.read = std::move(read);
    calls.queued = [&link](FT_HANDLE hDevice, FT_DWORD* pBytes) { return link.queueStatus(hDevice, pBytes); };
    calls.setReadTimeout = [&link](FT_HANDLE hDevice, FT_ULONG nReadMs) {
        return link.setReadTimeout(hDevice, nReadMs);
    };
    calls.nUsualReadTimeoutMs = ProjectorLink::kReadTimeoutMs;
    return calls;
}

int readSpotBytes(const SpotStreamCalls& calls, FT_HANDLE hDevice, std::uint8_t* pBuffer, int nCapacity)
{
    if (nCapacity <= 0)
        return 0;
    FT_DWORD nQueued = 0;
    if (calls.queued(hDevice, &nQueued) != FT_OK)
        nQueued = 0;
    int nHave = 0;
    if (nQueued == 0) {
        // Nothing yet: wait for the next batch's first byte. Should the
        // longer timeout not take, the read still works with the usual one.
        const bool bWaits = calls.setReadTimeout(hDevice, kSpotWaitMs) == FT_OK;
        FT_DWORD nRead = 0;
        const FT_STATUS nStatus = calls.read(hDevice, pBuffer, 1, &nRead);
        // Drains, grey pieces and the link's own reads count on the usual
        // timeout.
        if (bWaits)
            calls.setReadTimeout(hDevice, calls.nUsualReadTimeoutMs);
        if (nStatus != FT_OK || nRead != 1)
            return 0;
        nHave = 1;
        if (calls.queued(hDevice, &nQueued) != FT_OK || nQueued == 0)
            return nHave;
    }
    // The rest of the batch is in the driver already; this read does not wait.
    const FT_DWORD nWant = std::min<FT_DWORD>(nQueued, FT_DWORD(nCapacity - nHave));
    if (nWant == 0)
        return nHave;
    FT_DWORD nMore = 0;
    if (calls.read(hDevice, pBuffer + nHave, nWant, &nMore) == FT_OK)
        nHave += int(std::min(nMore, nWant));
    return nHave;
}

}  // namespace slate
