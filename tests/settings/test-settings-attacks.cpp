// A settings folder another account can write: what a second user plants
// there is neither followed nor waited for without end.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings-config-store.h"
#include "platform-paths.h"
#include "settings-ini.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// Runs saves against folders whose contents, lock or free space something else controls, then
// reads the files back to see what the save did. Work that needs a second identity or a private
// mount is done in a forked child, which reports through its exit status or a pipe; those cases
// are skipped without root. The fixture opens the folder to everybody and shortens the lock wait,
// and a save that might block runs on a second thread under a 10 second limit.
constexpr uid_t kNobody = 65534;
constexpr int kShortLockWaitMs = 150;

bool becomeNobody()
{
    // Groups and gid go first: once setuid has given up root, the process may no longer change
    // them.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// The attacker: a child process running as "nobody". CI runs as root, which
// is what lets the test take a second identity.
class OtherUser {
public:
    static bool available() { return ::geteuid() == 0; }

    // fn's result as the other user.
    static bool run(const std::function<bool()>& fn)
    {
        const pid_t pid = ::fork();
        // _exit keeps the child from returning into the test runner and from running destructors
        // that would delete the parent's temporary folders.
        if (pid == 0)
            ::_exit(becomeNobody() && fn() ? 0 : 1);
        int nStatus = 0;
        return pid > 0 && ::waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    }
};

// Another user's process that holds the folder's lock until released.
class ForeignLockHolder {
public:
    explicit ForeignLockHolder(const QString& strFolder)
    {
        // ready brings one byte from the child once it has tried the lock; release carries no
        // data, closing it is the signal.
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        const QByteArray folder = QFile::encodeName(strFolder);
        m_nPid = ::fork();
        if (m_nPid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The lock is taken on the folder itself, which is opened after the change of user so
            // that the descriptor is the other user's.
            const int fd = becomeNobody() ? ::open(folder.constData(), O_RDONLY | O_DIRECTORY) : -1;
            const char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'L' : 'x';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
            char d;
            // Blocks until the parent closes its end and the read meets end of file; the child
            // closed its own copy above, which would otherwise hold the pipe open. Exiting then
            // drops the lock.
            n = ::read(release[0], &d, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_nRelease = release[1];
        char c = 0;
        // If the child died before writing, the read returns 0 and the lock counts as not held.
        m_bHeld = ::read(ready[0], &c, 1) == 1 && c == 'L';
        ::close(ready[0]);
    }
    ~ForeignLockHolder() { release(); }

    bool held() const { return m_bHeld; }
    // Closes the pipe before waiting, since the child exits on that close and the wait would
    // otherwise not end. Once waitpid returns, the lock is free. Both members go back to -1, so
    // the destructor can call this again after an explicit release.
    void release()
    {
        if (m_nRelease >= 0)
            ::close(m_nRelease);
        m_nRelease = -1;
        if (m_nPid > 0)
            ::waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
    }

private:
    pid_t m_nPid = -1;
    int m_nRelease = -1;
    bool m_bHeld = false;
};

// 0 stands for a failed stat, which cannot pass for the expected 0600. The mask drops the file
// type bits.
mode_t modeOf(const QString& strPath)
{
    struct stat info {};
    return ::stat(QFile::encodeName(strPath).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct SharedFolderAttack : ::testing::Test {
    void SetUp() override
    {
        // Writable by the second user, as the shared folder is for its group.
        ::chmod(QFile::encodeName(shared.path()).constData(), 0777);
        setSaveLockWaitMs(kShortLockWaitMs);
    }
    void TearDown() override { setSaveLockWaitMs(0); }

    QString configPath() const { return shared.path() + "/config.ini"; }

    test::TempFolder shared;
    test::TempFolder victimHome;
};

enum class PlantedLink { SymlinkByOtherUser, HardLink };

struct LinkCase {
    const char* pName;
    PlantedLink eKind;
};

class PlantedSettingsLink : public SharedFolderAttack, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(PlantedSettingsLink, IsNeitherReadNorWrittenThroughButReplaced)
{
    // Count=7 differs from the 0 of an empty store, and the Mail group would show up in the saved
    // file if the old text were merged in.
    const QByteArray secret = "[Device]\nCount=7\n[Mail]\npassword=hunter2\n";
    victimHome.write("private.ini", secret);
    const QString strPrivate = victimHome.path() + "/private.ini";
    ASSERT_EQ(::chmod(QFile::encodeName(strPrivate).constData(), 0600), 0);
    const QByteArray target = QFile::encodeName(strPrivate);
    const QByteArray link = QFile::encodeName(configPath());
    if (GetParam().eKind == PlantedLink::SymlinkByOtherUser) {
        if (!OtherUser::available())
            GTEST_SKIP() << "acting as a second user needs root";
        ASSERT_TRUE(OtherUser::run([&] { return ::symlink(target.constData(), link.constData()) == 0; }));
    } else {
        ASSERT_EQ(::link(target.constData(), link.constData()), 0);
    }

    ConfigStore store(Edition::HALVARD, shared.path());
    EXPECT_EQ(store.count(), 0) << "the planted file's values were read";
    store.setCount(1);
    store.saveDeviceCount();

    EXPECT_EQ(victimHome.read("private.ini"), secret);
    EXPECT_EQ(modeOf(strPrivate), mode_t(0600));
    const QFileInfo saved(configPath());
    // isFile follows links, so a link to a regular file passes it; isSymLink tells the two apart.
    EXPECT_TRUE(saved.isFile() && !saved.isSymLink());
    const QByteArray written = shared.read("config.ini");
    EXPECT_FALSE(written.contains("password")) << written.constData();
    EXPECT_TRUE(written.contains("Count=1")) << written.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PlantedSettingsLink,
    ::testing::Values(LinkCase{"SymlinkByOtherUser", PlantedLink::SymlinkByOtherUser},
                      LinkCase{"HardLink", PlantedLink::HardLink}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.pName); });

TEST_F(SharedFolderAttack, LockHeldByAnotherUserPutsTheSaveOffToTheNextOne)
{
    if (!OtherUser::available())
        GTEST_SKIP() << "acting as a second user needs root";
    ConfigStore store(Edition::HALVARD, shared.path());
    // Taken after the store is built, so the save is what meets the lock.
    ForeignLockHolder holder(shared.path());
    ASSERT_TRUE(holder.held());

    store.setCount(2);
    auto save = std::async(std::launch::async, [&] { store.saveDeviceCount(); });
    ASSERT_EQ(save.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the save waits for ever";
    EXPECT_FALSE(QFileInfo::exists(configPath()));

    holder.release();
    store.setPenTouchMode(1);
    // Saves another key, yet Count=2 has to come along: the store keeps what it could not write
    // and adds it to the next save.
    store.savePenTouchMode();
    const ConfigStore reread(Edition::HALVARD, shared.path());
    EXPECT_EQ(reread.count(), 2) << "the put-off save was lost";
    EXPECT_EQ(reread.penTouchMode(), 1);
}

TEST_F(SharedFolderAttack, PlantedLockFileNamingALiveProcessIsIgnored)
{
    // The lock file a Qt settings object would wait on, naming a live process.
    shared.write("config.ini.lock",
                 QByteArray::number(qint64(::getpid())) + "\nslatework\n" + QByteArray::number(::gethostid()) + '\n');
    ConfigStore store(Edition::HALVARD, shared.path());
    store.setCount(1);
    auto save = std::async(std::launch::async, [&] { store.saveDeviceCount(); });
    ASSERT_EQ(save.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(ConfigStore(Edition::HALVARD, shared.path()).count(), 1);
}

}  // namespace

// A copy left running while the package is purged must not make the shared
// folder again: made by the program it would belong to the user who runs
// it, not to the group.
TEST(SharedFolderGone, ASaveDoesNotMakeItAgain)
{
    const QString strFolder = QStringLiteral("/var/lib/slatework-test-%1/Slatekit").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(isSharedSettingsFolder(strFolder));
    ASSERT_FALSE(QFileInfo::exists(strFolder));
    {
        IniWriter writer(strFolder + QStringLiteral("/config.ini"));
        writer.beginGroup("Setting");
        writer.writeInt("Count", 1);
    }
    EXPECT_FALSE(QFileInfo::exists(strFolder));
    QDir(QFileInfo(strFolder).absolutePath()).removeRecursively();
}

namespace {

// The save on a full disk, in a child with a private mount namespace and a
// tiny memory file system: the old file stays, the failure is told once as
// no space, and the save is written once there is room again.
int fullDiskChild(const QString& strFolder)
{
    // Making the mounts private first keeps the tmpfs below from spreading to the host's mount
    // table.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 90;
    const QByteArray folder = QFile::encodeName(strFolder);
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0)
        return 91;
    {
        ConfigStore store(Edition::HALVARD, strFolder);
        store.setCount(1);
        store.saveDeviceCount();
    }
    const QByteArray before = QFile(strFolder + "/config.ini").open(QIODevice::ReadOnly) ? QByteArray("ok") : "";
    QFile filler(strFolder + "/filler");
    if (before.isEmpty() || !filler.open(QIODevice::WriteOnly))
        return 92;
    // The flush pushes each block past QFile's buffer, so a full disk is noticed here. At most 16
    // blocks of 4096 bytes fit in 64 KiB.
    while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
    }
    int nTold = 0;
    SettingsWriteStatus eTold = SettingsWriteStatus::Written;
    setSettingsSaveFailureHandler([&](const QString&, SettingsWriteStatus e) {
        ++nTold;
        eTold = e;
    });
    ConfigStore store(Edition::HALVARD, strFolder);
    store.setCount(2);
    store.saveDeviceCount();
    // The second failing save must not raise nTold to 2.
    store.saveSensorParameters();
    const int nCountOnFullDisk = ConfigStore(Edition::HALVARD, strFolder).count();
    filler.close();
    filler.remove();
    // Another group's save, which has to carry the pending Count=2 with it.
    store.saveSensorParameters();
    const int nCountAfter = ConfigStore(Edition::HALVARD, strFolder).count();
    // The handler holds references to locals of this function, so it is taken out before they go.
    setSettingsSaveFailureHandler(nullptr);
    if (nTold != 1 || eTold != SettingsWriteStatus::NoSpace)
        return 93;
    if (nCountOnFullDisk != 1)
        return 94;
    return nCountAfter == 2 ? 0 : 95;
}

}  // namespace

TEST(FullDisk, TheOldFileStaysTheFailureIsToldOnceAndTheSaveWaitsForRoom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private file system of a few KiB needs root";
    test::TempFolder folder;
    // A child, because the change of mount namespace would otherwise stay with the test process;
    // the tmpfs goes away with the child.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(fullDiskChild(folder.path()));
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    if (WEXITSTATUS(nStatus) == 90 || WEXITSTATUS(nStatus) == 91)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "93: not told once as no space; 94: old file lost; 95: not saved later";
}
