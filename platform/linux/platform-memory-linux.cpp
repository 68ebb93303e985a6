#include "platform-memory.h"

#include <malloc.h>

namespace slate {

namespace {
// The GUI thread and the worker do nearly all the allocating; two arenas
// keep them from contending without one per thread.
constexpr int kMallocArenas = 2;
// Frames and calibration pictures (hundreds of KiB, sizes that vary with the
// pass) are mapped and unmapped whole. The adaptive default raises this
// after the first large free, and the arenas then fragment: the resident
// size crept up a few hundred KiB with every calibration.
constexpr int kMmapThresholdBytes = 128 * 1024;
}  // namespace

void tuneAllocator()
{
    ::mallopt(M_ARENA_MAX, kMallocArenas);
    ::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
}

}  // namespace slate
