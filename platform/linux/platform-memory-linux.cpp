#include "platform-memory.h"

#include <malloc.h>

namespace slate {

namespace {
// The GUI thread and the worker do nearly all the allocating; two arenas
// keep them from contending without one per thread.
constexpr int kMallocArenas = 2;
}  // namespace

void limitAllocatorArenas()
{
    ::mallopt(M_ARENA_MAX, kMallocArenas);
}

}  // namespace slate
