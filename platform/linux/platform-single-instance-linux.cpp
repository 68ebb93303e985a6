#include "platform-single-instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>

namespace slate {

namespace {

// A folder only we can write: ours, a real folder (no link), mode 0700.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

class FlockInstanceLock final : public InstanceLock {
public:
    explicit FlockInstanceLock(QString strPath) : m_strPath(std::move(strPath)) {}
    ~FlockInstanceLock() override
    {
        // Closing drops the lock; the file stays for the next start.
        if (m_nFd >= 0)
            ::close(m_nFd);
    }

    bool acquire() override
    {
        if (m_nFd >= 0)
            return true;
        if (m_strPath.isEmpty())
            return false;
        const QByteArray path = QFile::encodeName(m_strPath);
        const int nFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (nFd < 0) {
            qWarning() << "instance lock: cannot open" << m_strPath;
            return false;
        }
        if (::flock(nFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(nFd);
            return false;
        }
        m_nFd = nFd;
        return true;
    }

private:
    QString m_strPath;
    int m_nFd = -1;
};

}  // namespace

QString runtimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && isPrivateFolder(xdg))
        return QFile::decodeName(xdg);
    // No runtime folder (a bare X session, a container): a per-user folder
    // under /tmp that nobody else may own or have made for us.
    const QByteArray fallback = "/tmp/slatework-" + QByteArray::number(::getuid());
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(fallback)) {
        qWarning() << "instance lock:" << fallback << "is not a private folder of ours";
        return {};
    }
    return QFile::decodeName(fallback);
}

std::unique_ptr<InstanceLock> makeInstanceLockIn(const QString& strFolder, const QString& strKey)
{
    if (strFolder.isEmpty() || strKey.isEmpty() || strKey.contains('/'))
        return std::make_unique<FlockInstanceLock>(QString());
    return std::make_unique<FlockInstanceLock>(strFolder + '/' + strKey + ".lock");
}

std::unique_ptr<InstanceLock> makeInstanceLock(const QString& strKey)
{
    return makeInstanceLockIn(runtimeFolder(), strKey);
}

}  // namespace slate
