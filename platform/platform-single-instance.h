#pragma once
// One running copy per edition. The lock belongs to the process: the kernel
// drops it when the process ends, so a crashed copy never blocks the next.

#include <memory>

#include <QString>

namespace slate {

class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // True when this process now holds the lock (held until destruction);
    // false when another process holds it or the lock file cannot be made.
    virtual bool acquire() = 0;
};

// Lock named by the edition's key in the user's runtime folder.
std::unique_ptr<InstanceLock> makeInstanceLock(const QString& strKey);
// Same, in a given folder (tests).
std::unique_ptr<InstanceLock> makeInstanceLockIn(const QString& strFolder, const QString& strKey);

// The user's private runtime folder; empty when none can be had safely.
QString runtimeFolder();

}  // namespace slate
