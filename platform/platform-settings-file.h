#pragma once
// Reading and replacing a settings file in a folder other users may write.
// Nothing there is followed or trusted: a link in the file's place is never
// opened (its target is left alone), only a regular file with one name is
// read, and a file is only ever replaced whole, by a new file made beside it.

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace slate {

enum class SettingsReadStatus {
    Read,
    Missing,
    NotRegularFile,  // a link, FIFO, device, socket or folder
    MultiplyLinked,  // a hard link: its other name may be someone's private file
    ForeignOwner,    // in a private folder, a file that is not ours
    TooLarge,
    Unreadable,
};
const char* toString(SettingsReadStatus eStatus);

struct SettingsFileContents {
    SettingsReadStatus eStatus = SettingsReadStatus::Missing;
    QByteArray bytes;
};

// The whole file, at most nMaxBytes. bOwnFileOnly: the file must belong to
// this user (a folder only the user writes).
SettingsFileContents readSettingsFileBytes(const QString& strPath, std::int64_t nMaxBytes, bool bOwnFileOnly);

enum class SettingsWriteStatus {
    Written,
    NoSpace,
    NotWritable,  // the folder refuses, or a folder stands in the file's place
    Failed,
};
const char* toString(SettingsWriteStatus eStatus);

// Replaces strPath by a new file of these bytes and this mode: made beside it
// (exclusively, never through a link), synced, then renamed over the old
// entry, which is itself replaced and never written through. On failure the
// old file stays as it was.
SettingsWriteStatus replaceSettingsFile(const QString& strPath, const QByteArray& bytes, unsigned nMode);

// An exclusive lock on a settings folder between the saves of every user of
// it. It is taken on the folder's own descriptor: there is no lock file
// another user could plant or point elsewhere. Waits at most nWaitMs.
class SettingsFolderLock {
public:
    SettingsFolderLock(const QString& strFolder, int nWaitMs);
    ~SettingsFolderLock();
    SettingsFolderLock(const SettingsFolderLock&) = delete;
    SettingsFolderLock& operator=(const SettingsFolderLock&) = delete;

    bool held() const { return m_bHeld; }

private:
    int m_nFd = -1;
    bool m_bHeld = false;
};

}  // namespace slate
