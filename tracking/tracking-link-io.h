#pragma once
// The two link calls the tracking engine makes, in the link's own shapes, so
// reception and the threshold upload run against the projector link, the
// virtual projector or recorded data alike. Both return 0 on success; the
// count may be smaller than asked for.

#include <functional>

#include "platform-d2xx-types.h"

namespace slate {

class ProjectorLink;

using LinkReadFn =
    std::function<FT_STATUS(FT_HANDLE hDevice, void* pBuffer, FT_DWORD nLength, FT_DWORD* pBytesRead)>;
using LinkWriteFn = std::function<FT_STATUS(FT_HANDLE hDevice, const void* pBuffer, FT_DWORD nLength,
                                            FT_DWORD* pBytesWritten)>;

// The link's own read and write; the link must outlive the functions.
LinkReadFn readThrough(ProjectorLink& link);
LinkWriteFn writeThrough(ProjectorLink& link);

}  // namespace slate
