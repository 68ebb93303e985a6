#pragma once
// The simulator's threads carry names of their own, so a measurement of the
// program with the simulator inside (top, /proc) can tell the two apart.

#include <pthread.h>

namespace slate::sim {

// At most 15 characters (the kernel's limit).
inline void nameThisThread(const char* pName)
{
    pthread_setname_np(pthread_self(), pName);
}

}  // namespace slate::sim
