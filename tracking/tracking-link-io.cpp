/*
 * Wraps the projector link's read and write as function objects that hold just a reference to the
 * link and pass arguments and status through unchanged.
 */
#include "tracking-link-io.h"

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

}  // namespace slate
