/*
 * Checks that one holder at a time gets the lock for a key, and which folder serves as the runtime
 * folder. Locks are tried both inside this process and against a shell process that holds the same
 * file, so the release on a sudden death can be seen. The folder tests change XDG_RUNTIME_DIR and
 * rely on a guard object to set it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "child-process.h"
#include "platform-single-instance.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// Another process holding the lock file, as a first copy of the program would.
test::ChildProcess holdLock(const QString& strPath)
{
    // One process that holds the lock itself (flock(1) would leave it to a
    // child). It waits for the lock: the probe below may hold it for a moment.
    test::ChildProcess holder({"sh", "-c", "exec 9>\"$0\" && flock 9 && exec sleep 30", strPath.toStdString()});
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        // The key is the file name without ".lock", so "Lumetra2.lock" gives "Lumetra2". A probe
        // that gets the lock lets go when it is destroyed at the end of the round, which gives the
        // shell its chance. The loop ends once a probe is refused, or after 5 seconds.
        auto probe = makeInstanceLockIn(QFileInfo(strPath).absolutePath(), QFileInfo(strPath).completeBaseName());
        if (QFile::exists(strPath) && !probe->acquire())
            break;
        QThread::msleep(10);
    }
    return holder;
}

// Puts the variable back when the scope ends, also when a failed ASSERT leaves the test early.
// m_bSet tells an empty variable from an unset one. The name is kept as a pointer, so pass a
// literal.
struct EnvGuard {
    explicit EnvGuard(const char* pName) : m_pName(pName), m_value(qgetenv(pName)), m_bSet(qEnvironmentVariableIsSet(pName)) {}
    ~EnvGuard()
    {
        if (m_bSet)
            qputenv(m_pName, m_value);
        else
            qunsetenv(m_pName);
    }
    const char* m_pName;
    QByteArray m_value;
    bool m_bSet;
};

}  // namespace

TEST(InstanceLock, OneHolderPerKeyOthersIndependent)
{
    test::TempFolder folder;
    auto first = makeInstanceLockIn(folder.path(), "Slatekit");
    auto second = makeInstanceLockIn(folder.path(), "Slatekit");
    auto otherEdition = makeInstanceLockIn(folder.path(), "Tracewell");
    EXPECT_TRUE(first->acquire());
    EXPECT_FALSE(second->acquire());
    EXPECT_TRUE(otherEdition->acquire());
    // Destroying the lock object releases the lock; there is no separate call for it.
    first.reset();
    EXPECT_TRUE(second->acquire());
}

TEST(InstanceLock, KilledHolderNeverBlocksTheNextStart)
{
    test::TempFolder folder;
    const QString strPath = folder.path() + "/Lumetra2.lock";
    test::ChildProcess holder = holdLock(strPath);
    ASSERT_GT(holder.pid(), 0);
    EXPECT_FALSE(makeInstanceLockIn(folder.path(), "Lumetra2")->acquire());
    // SIGKILL leaves the holder no chance to clean up, so the lock must go with the process and
    // not depend on the file being removed.
    holder.stop(SIGKILL);
    EXPECT_TRUE(makeInstanceLockIn(folder.path(), "Lumetra2")->acquire());
}

TEST(InstanceLock, KeysThatWouldLeaveTheFolderAreRefused)
{
    test::TempFolder folder;
    EXPECT_FALSE(makeInstanceLockIn(folder.path(), "../escape")->acquire());
    EXPECT_FALSE(makeInstanceLockIn(folder.path(), "")->acquire());
    EXPECT_FALSE(makeInstanceLockIn(QString(), "Slatekit")->acquire());
}

TEST(RuntimeFolder, PrivateXdgFolderOrPerUserFallback)
{
    EnvGuard guard("XDG_RUNTIME_DIR");
    test::TempFolder folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
    EXPECT_EQ(runtimeFolder(), folder.path());

    // A runtime folder others may write is not trusted with the lock.
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    const QString strFallback = "/tmp/slatework-" + QString::number(::getuid());
    EXPECT_EQ(runtimeFolder(), strFallback);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(runtimeFolder(), strFallback);
    // lstat does not follow a symbolic link, so the mode and owner checked are those of the entry
    // itself.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(strFallback).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
}
