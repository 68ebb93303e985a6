#pragma once
// The link calls the tracking engine makes, in the link's own shapes, so
// reception and the threshold upload run against the projector link, the
// virtual projector or recorded data alike. All return 0 on success; a
// read's count may be smaller than asked for.

#include <cstdint>
#include <functional>

#include "platform-d2xx-types.h"

namespace slate {

class ProjectorLink;

using LinkReadFn =
    std::function<FT_STATUS(FT_HANDLE hDevice, void* pBuffer, FT_DWORD nLength, FT_DWORD* pBytesRead)>;
using LinkWriteFn = std::function<FT_STATUS(FT_HANDLE hDevice, const void* pBuffer, FT_DWORD nLength,
                                            FT_DWORD* pBytesWritten)>;
// Bytes the driver holds for the handle, without waiting.
using LinkQueuedFn = std::function<FT_STATUS(FT_HANDLE hDevice, FT_DWORD* pBytes)>;
using LinkReadTimeoutFn = std::function<FT_STATUS(FT_HANDLE hDevice, FT_ULONG nReadMs)>;

// The link's own read and write; the link must outlive the functions.
LinkReadFn readThrough(ProjectorLink& link);
LinkWriteFn writeThrough(ProjectorLink& link);

// What reading the spot stream takes: the read (the worker's, timed), the
// queue and the read timeout, and the timeout the handle keeps otherwise.
struct SpotStreamCalls {
    LinkReadFn read;
    LinkQueuedFn queued;
    LinkReadTimeoutFn setReadTimeout;
    FT_ULONG nUsualReadTimeoutMs = 1;
};

// The spot calls through the link, with the given read.
SpotStreamCalls spotCallsThrough(ProjectorLink& link, LinkReadFn read);

// How long a spot read waits for the next frame's first byte. The module
// flushes the bridge once per frame, so the bytes come as one batch a frame
// period apart (16.7 ms at 60 frames a second); a wait longer than that ends
// with the next batch, so the worker wakes once a frame, not once per usual
// read timeout. A read returns as soon as its byte is there: the wait adds
// no latency, it only bounds how long a halt waits for the read.
inline constexpr FT_ULONG kSpotWaitMs = 25;

// Reads what the driver holds for the handle, up to nCapacity bytes, into
// pBuffer; with nothing held it first waits up to kSpotWaitMs for one byte.
// The handle's usual read timeout is back in force when this returns. Gives
// the bytes read, 0 on a failed or empty read.
int readSpotBytes(const SpotStreamCalls& calls, FT_HANDLE hDevice, std::uint8_t* pBuffer, int nCapacity);

}  // namespace slate
