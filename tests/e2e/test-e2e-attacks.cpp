// The installed program against what another member of the shared folder's
// group can plant, and against settings and language files far over their
// bound. The figures go into the note; run by hand (as root, which lets the
// test act as a second user and give the program a shared folder of its own
// in a private mount namespace):
//   e2e_tests --gtest_also_run_disabled_tests --gtest_filter='Attack*'
// SLATE_E2E_SKYLINE_BINARY names a SKYLINE build for the program-key run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e-steps.h"

using namespace slate::e2e;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr long kHugeFileBytes = 200L << 20;

bool becomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// fn run in a child process as "nobody"; its result.
template <typename Fn>
bool asOtherUser(Fn fn)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(becomeNobody() && fn() ? 0 : 1);
    int nStatus = 0;
    return ::waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

long statusKb(pid_t pid, const char* pField)
{
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string strLine; std::getline(in, strLine);)
        if (strLine.rfind(pField, 0) == 0)
            return std::stol(strLine.substr(std::string(pField).size()));
    return -1;
}

mode_t modeOf(const std::string& strPath)
{
    struct stat info {};
    return ::stat(strPath.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// /var/lib of the program's own mount namespace: a folder of the test, so
// the program finds a shared settings folder and the test can look into it.
class SharedFolder {
public:
    SharedFolder()
    {
        fs::create_directories(folder());
        ::chmod(m_root.path().c_str(), 0755);
        for (const fs::path& p : {m_root.path() / "Halvard", fs::path(folder())})
            ::chmod(p.c_str(), 02777);
        writeFile(m_root / "wrap.sh", "#!/bin/sh\nroot=$1; shift\nmount --bind \"$root\" /var/lib || exit 97\n"
                                      "exec \"$@\"\n");
        ::chmod((m_root / "wrap.sh").c_str(), 0755);
        const std::string strWrap =
            "unshare -m --propagation private " + (m_root / "wrap.sh") + ' ' + m_root.path().string();
        ::setenv("SLATE_E2E_WRAP", strWrap.c_str(), 1);
    }
    ~SharedFolder() { ::unsetenv("SLATE_E2E_WRAP"); }
    std::string folder() const { return m_root / "Halvard/Slatekit"; }
    std::string file(const std::string& strName) const { return folder() + '/' + strName; }

private:
    TempDir m_root;
};

// A calibrated home whose program has a shared folder, and whose own folders
// another user may look into (as a home's are).
class AttackOnTheSharedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: a second user and a mount namespace";
        m_pRig = calibratedRig();
        SLATE_E2E_REQUIRE_DESKTOP(*m_pRig);
        m_pShared = std::make_unique<SharedFolder>();
        ::chmod(m_pRig->home.path("").c_str(), 0755);
        ::chmod(m_pRig->home.path("home").c_str(), 0755);
    }
    Rig& rig() { return *m_pRig; }
    const SharedFolder& shared() const { return *m_pShared; }

private:
    std::unique_ptr<Rig> m_pRig;
    std::unique_ptr<SharedFolder> m_pShared;
};

void startAndWaitForTheStartSave(Rig& rig)
{
    rig.program.start();
    ASSERT_TRUE(rig.program.waitLog("start-up: connecting", 20000)) << rig.program.log().tail(20);
    // The start routine saves the module count, then logs the edition.
    ASSERT_TRUE(rig.program.waitLog("HALVARD", 10000)) << rig.program.log().tail(20);
}

}  // namespace

TEST_F(AttackOnTheSharedFolder, DISABLED_Symlink)
{
    Rig& rig = this->rig();
    const std::string strSecret = rig.home.path("home/private.ini");
    const std::string strSecretText = "[Mail]\npassword=hunter2\n";
    writeFile(strSecret, strSecretText);
    ::chmod(strSecret.c_str(), 0600);
    const std::string strLink = shared().file("config.ini");
    ASSERT_TRUE(asOtherUser([&] { return ::symlink(strSecret.c_str(), strLink.c_str()) == 0; }));

    startAndWaitForTheStartSave(rig);
    EXPECT_EQ(rig.program.terminate(), 0);
    const bool bTargetKept = readFile(strSecret) == strSecretText && modeOf(strSecret) == 0600;
    const bool bLinkReplaced = fs::is_regular_file(fs::symlink_status(strLink));
    printFigure("symlink: victim's file unchanged (text and mode 0600)", bTargetKept, "(1 = yes)");
    printFigure("symlink: the link replaced by a regular config.ini", bLinkReplaced, "(1 = yes)");
    printFigure("symlink: config.ini mode", double(modeOf(strLink)), "(decimal of the octal mode)");
    EXPECT_TRUE(bTargetKept);
    EXPECT_TRUE(bLinkReplaced);
    EXPECT_EQ(readFile(strLink).find("hunter2"), std::string::npos);
}

TEST_F(AttackOnTheSharedFolder, DISABLED_Lock)
{
    Rig& rig = this->rig();
    // A live process of the attacker's called slatework, named in the lock
    // file a Qt settings object waits on, and the folder's lock held too.
    const std::string strFake = rig.home.path("home/slatework");
    fs::copy_file("/bin/sleep", strFake);
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        if (becomeNobody())
            ::execl(strFake.c_str(), "slatework", "600", nullptr);
        ::_exit(1);
    }
    int holdPipe[2];
    ASSERT_EQ(::pipe(holdPipe), 0);
    const std::string strFolder = shared().folder();
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = becomeNobody() ? ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
        char c;
        ::close(holdPipe[1]);
        [[maybe_unused]] ssize_t n = ::read(holdPipe[0], &c, 1);
        ::_exit(0);
    }
    ::close(holdPipe[0]);
    writeFile(shared().file("config.ini.lock"), std::to_string(sleeper) + "\nslatework\n" + "\n");
    ::usleep(200000);

    rig.program.start();
    ASSERT_TRUE(rig.program.waitLog("start-up: connecting", 20000)) << rig.program.log().tail(20);
    const auto connecting = Clock::now();
    const bool bTracking = rig.program.waitTracking(20000);
    printFigure("lock: tracking reached with the folder locked by another user", bTracking, "(1 = yes)");
    printFigure("lock: start routine to tracking", msSince(connecting) / 1000.0, "s");
    EXPECT_TRUE(bTracking) << rig.program.log().tail(20);
    EXPECT_TRUE(rig.program.log().contains("held by another save"));

    // Released: the quit's save writes what waited.
    ::close(holdPipe[1]);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(rig.program.terminate(), 0);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    const std::string strSaved = readFile(shared().file("config.ini"));
    printFigure("lock: config.ini saved at the quit once released", strSaved.find("Count=0") != std::string::npos,
                "(1 = yes)");
}

TEST_F(AttackOnTheSharedFolder, DISABLED_ProgramKey)
{
    const char* pSkyline = std::getenv("SLATE_E2E_SKYLINE_BINARY");
    if (!pSkyline)
        GTEST_SKIP() << "needs SLATE_E2E_SKYLINE_BINARY";
    Rig& rig = this->rig();
    fs::copy_file(pSkyline, rig.home.binary(), fs::copy_options::overwrite_existing);
    const std::string strPlanted = rig.home.path("home/planted.sh");
    const std::string strOwn = rig.home.path("home/own.sh");
    writeFile(strPlanted, "#!/bin/sh\ntouch " + rig.home.path("home/planted-ran") + '\n');
    writeFile(strOwn, "#!/bin/sh\ntouch " + rig.home.path("home/own-ran") + '\n');
    ::chmod(strPlanted.c_str(), 0755);
    ::chmod(strOwn.c_str(), 0755);
    writeFile(shared().file("config.ini"), "[Configuration]\nProgram_Launch=" + strPlanted + '\n');
    ::chmod(shared().file("config.ini").c_str(), 0666);
    fs::create_directories(rig.home.configFolder());
    writeFile(rig.home.configFolder() + "/config.ini", "[Configuration]\nProgram_Launch=" + strOwn + '\n');

    rig.program.start();
    ASSERT_TRUE(rig.program.waitTracking(25000)) << rig.program.log().tail(20);
    ::usleep(1000000);
    const bool bPlantedRan = fs::exists(rig.home.path("home/planted-ran"));
    const bool bOwnRan = fs::exists(rig.home.path("home/own-ran"));
    printFigure("program key: the shared file's program started", bPlantedRan, "(1 = yes)");
    printFigure("program key: the user's own file's program started", bOwnRan, "(1 = yes)");
    EXPECT_FALSE(bPlantedRan);
    EXPECT_TRUE(bOwnRan);
    EXPECT_EQ(rig.program.terminate(), 0);
    // The shared folder was the one in use: the start saved its count there.
    EXPECT_NE(readFile(shared().file("config.ini")).find("Count="), std::string::npos);
}

namespace {

void writeHugeIni(const std::string& strPath, const std::string& strHead)
{
    std::ofstream out(strPath, std::ios::binary);
    out << strHead;
    const std::string strLine = "Padding" + std::string(1000, 'x') + "=1\n";
    for (long n = long(strHead.size()); n < kHugeFileBytes; n += long(strLine.size()))
        out << strLine;
}

// Start to tracking, the peak resident size, and the end after SIGTERM.
void measureStartWithHugeFile(Rig& rig, const std::string& strWhat)
{
    rig.program.start();
    const bool bTracking = rig.program.waitTracking(60000);
    printFigure(strWhat + ": start to tracking", msSince(rig.program.started()) / 1000.0, "s");
    printFigure(strWhat + ": peak resident", double(statusKb(rig.program.process().pid(), "VmHWM:")) / 1024.0,
                "MB");
    EXPECT_TRUE(bTracking) << rig.program.log().tail(20);
    EXPECT_TRUE(rig.program.log().contains("too large"));
    const auto asked = Clock::now();
    const int nExit = rig.program.terminate(5000);
    printFigure(strWhat + ": exit after SIGTERM", msSince(asked) / 1000.0, "s");
    EXPECT_EQ(nExit, 0);
}

}  // namespace

TEST(AttackWithHugeFiles, DISABLED_ConfigIni)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    writeHugeIni(rig.home.configFolder() + "/config.ini", "[Device]\nCount=1\n[Padding]\n");
    measureStartWithHugeFile(rig, "200 MB config.ini");
}

TEST(AttackWithHugeFiles, DISABLED_LanguageFile)
{
    auto pRig = calibratedRig();
    Rig& rig = *pRig;
    SLATE_E2E_REQUIRE_DESKTOP(rig);
    // A copy of the installed texts with English far over its bound.
    const fs::path share = rig.home.path("share");
    const fs::path installed = fs::read_symlink(share);
    fs::remove(share);
    fs::copy(installed, share, fs::copy_options::recursive);
    writeHugeIni((share / "slatework/language/ENU.lng").string(), "[TRAY ICON MENU]\nT1=\"x\"\n[Padding]\n");
    measureStartWithHugeFile(rig, "200 MB language file");
}
