/*
 * Reads a settings file with a size bound, replaces one atomically and locks a folder between
 * processes. The reader checks the path, opens it, checks the open file again and only then reads;
 * a refusal returns a status and no bytes. The writer fills a temporary file beside the target,
 * brings it to disk and renames it over the target, so a reader opening the path gets the old
 * content or the new, not a mix. Neither function takes the lock; a caller that needs reading,
 * changing and writing back as one step has to hold a SettingsFolderLock around it.
 */
#include "platform-settings-file.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace slate {

namespace {

constexpr int kLockPollMs = 10;

// Closes on every path out.
struct FdGuard {
    int nFd = -1;
    explicit FdGuard(int n) : nFd(n) {}
    ~FdGuard()
    {
        if (nFd >= 0)
            ::close(nFd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped. On false,
// errno still holds the cause.
bool writeAll(int nFd, const char* pData, std::size_t nBytes)
{
    while (nBytes > 0) {
        const ssize_t n = ::write(nFd, pData, nBytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pData += n;
        nBytes -= std::size_t(n);
    }
    return true;
}

// Sorts errors into a full disk or quota, a path or permission that stands in the way, and the
// rest, such as EIO. ENOENT counts as not writable, as when the target's folder is absent.
SettingsWriteStatus statusOfErrno(int nErrno)
{
    switch (nErrno) {
    case ENOSPC:
    case EDQUOT:
        return SettingsWriteStatus::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case ENOTEMPTY:
    case EEXIST:
    case ENOENT:
        return SettingsWriteStatus::NotWritable;
    default:
        return SettingsWriteStatus::Failed;
    }
}

}  // namespace

const char* toString(SettingsReadStatus eStatus)
{
    switch (eStatus) {
    case SettingsReadStatus::Read: return "read";
    case SettingsReadStatus::Missing: return "missing";
    case SettingsReadStatus::NotRegularFile: return "not a regular file";
    case SettingsReadStatus::MultiplyLinked: return "a file with more than one name";
    case SettingsReadStatus::ForeignOwner: return "owned by another user";
    case SettingsReadStatus::TooLarge: return "too large";
    case SettingsReadStatus::Unreadable: return "unreadable";
    }
    return "?";
}

const char* toString(SettingsWriteStatus eStatus)
{
    switch (eStatus) {
    case SettingsWriteStatus::Written: return "written";
    case SettingsWriteStatus::NoSpace: return "no space left";
    case SettingsWriteStatus::NotWritable: return "not writable";
    case SettingsWriteStatus::Failed: return "write failed";
    }
    return "?";
}

SettingsFileContents readSettingsFileBytes(const QString& strPath, std::int64_t nMaxBytes, bool bOwnFileOnly)
{
    SettingsFileContents out;
    const QByteArray path = QFile::encodeName(strPath);
    // Looked at before opening: opening a device or FIFO can itself act.
    struct stat before {};
    if (::lstat(path.constData(), &before) != 0) {
        out.eStatus = errno == ENOENT ? SettingsReadStatus::Missing : SettingsReadStatus::Unreadable;
        return out;
    }
    if (!S_ISREG(before.st_mode)) {
        out.eStatus = SettingsReadStatus::NotRegularFile;
        return out;
    }
    // O_NOFOLLOW makes a link placed here since the lstat fail with ELOOP, and O_NONBLOCK keeps
    // the open from waiting on a FIFO.
    const FdGuard fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (fd.nFd < 0 || ::fstat(fd.nFd, &info) != 0) {
        out.eStatus = errno == ELOOP ? SettingsReadStatus::NotRegularFile : SettingsReadStatus::Unreadable;
        return out;
    }
    // Swapped between the look and the open.
    if (!S_ISREG(info.st_mode) || info.st_ino != before.st_ino || info.st_dev != before.st_dev) {
        out.eStatus = SettingsReadStatus::NotRegularFile;
        return out;
    }
    if (info.st_nlink != 1) {
        out.eStatus = SettingsReadStatus::MultiplyLinked;
        return out;
    }
    if (bOwnFileOnly && info.st_uid != ::getuid()) {
        out.eStatus = SettingsReadStatus::ForeignOwner;
        return out;
    }
    if (info.st_size > nMaxBytes) {
        out.eStatus = SettingsReadStatus::TooLarge;
        return out;
    }
    // The file may still grow while it is read: one byte over the bound says so.
    out.bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype nHave = 0;
    for (;;) {
        // A full buffer means the file grew past its first size. With a size of 100 the buffer is
        // 101: 100 bytes read leave room, and the next read returns 0. If 101 arrive, a bound of
        // 100 gives TooLarge, while a bound of 150 grows the buffer to min(203, 151) = 151.
        if (nHave == out.bytes.size()) {
            if (nHave > nMaxBytes) {
                out.bytes.clear();
                out.eStatus = SettingsReadStatus::TooLarge;
                return out;
            }
            out.bytes.resize(std::min<qsizetype>(nHave * 2 + 1, qsizetype(nMaxBytes) + 1));
        }
        const ssize_t n = ::read(fd.nFd, out.bytes.data() + nHave, std::size_t(out.bytes.size() - nHave));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.bytes.clear();
            out.eStatus = SettingsReadStatus::Unreadable;
            return out;
        }
        if (n == 0)
            break;
        nHave += n;
    }
    out.bytes.resize(nHave);
    out.eStatus = SettingsReadStatus::Read;
    return out;
}

SettingsWriteStatus replaceSettingsFile(const QString& strPath, const QByteArray& bytes, unsigned nMode)
{
    const QFileInfo target(strPath);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    // Unique, and named as the package's removal expects; mkostemp makes it
    // with O_EXCL, so a planted name or link there fails instead of being
    // written through.
    QByteArray temp = folder + '/' + QFile::encodeName(target.fileName()) + ".XXXXXX";
    const int nTempFd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (nTempFd < 0)
        return statusOfErrno(errno);
    FdGuard fd(nTempFd);
    // The errno argument is read before unlink can change it.
    const auto fail = [&](int nErrno) {
        ::unlink(temp.constData());
        return statusOfErrno(nErrno);
    };
    if (!writeAll(fd.nFd, bytes.constData(), std::size_t(bytes.size())))
        return fail(errno);
    // mkostemp creates the file with mode 0600, so the wanted mode is set here. The data is synced
    // before the rename; otherwise a crash could leave the target's name on an empty or partial
    // file.
    if (::fchmod(fd.nFd, mode_t(nMode)) != 0 || ::fsync(fd.nFd) != 0)
        return fail(errno);
    const int nFd = fd.nFd;
    // The guard gives up the descriptor so that close is called once and its result can be
    // checked.
    fd.nFd = -1;
    if (::close(nFd) != 0)
        return fail(errno);
    if (::rename(temp.constData(), QFile::encodeName(strPath).constData()) != 0)
        return fail(errno);
    // The rename itself on disk, so a power cut keeps one of the two files.
    const FdGuard dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place, so a failure here does not change the result.
    if (dir.nFd >= 0)
        ::fsync(dir.nFd);
    return SettingsWriteStatus::Written;
}

SettingsFolderLock::SettingsFolderLock(const QString& strFolder, int nWaitMs)
{
    m_nFd = ::open(QFile::encodeName(strFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_nFd < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs);
    for (;;) {
        if (::flock(m_nFd, LOCK_EX | LOCK_NB) == 0) {
            m_bHeld = true;
            return;
        }
        // Only a lock held elsewhere or an interrupting signal is worth another try.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        // Checked after an attempt, so a wait of 0 still tries once.
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
}

SettingsFolderLock::~SettingsFolderLock()
{
    // Closing the descriptor drops the lock.
    if (m_nFd >= 0)
        ::close(m_nFd);
}

}  // namespace slate
