// The program as the package installs it, unpacked into a throwaway root:
// it finds its language files and the D2XX library in the installed layout
// and starts up against the virtual projector.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include "test-tempdir.h"
#include "x11-test-env.h"

using namespace slate;

namespace {

bool windowShown(const QString& strTitle, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nMs) {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", strTitle});
        search.waitForFinished(3000);
        if (!search.readAllStandardOutput().trimmed().isEmpty())
            return true;
        QTest::qWait(100);
    }
    return false;
}

}  // namespace

TEST(InstalledPackage, ProgramStartsOnTheVirtualProjectorWithItsInstalledFiles)
{
    SLATE_REQUIRE_X11();
    ASSERT_TRUE(QFileInfo(SLATE_PACKAGE_ROOT "/usr/bin/slatework").isExecutable())
        << "package.build did not unpack the package";
    test::ChildProcess trayHost = test::startTrayHost();
    test::TempFolder home;

    // The virtual projector goes beside the program in this test's own copy
    // only; the program folder is where the link looks first.
    const QString root = home.path() + "/root";
    ASSERT_EQ(QProcess::execute("cp", {"-a", SLATE_PACKAGE_ROOT, root}), 0);
    ASSERT_TRUE(QFile::copy(SLATE_VP_D2XX, root + "/usr/bin/libftd2xx.so"));
    ASSERT_FALSE(QFileInfo::exists(root + "/usr/bin/language")) << "language files must come from share/";

    QDir().mkpath(home.path() + "/run");
    ::chmod(QFile::encodeName(home.path() + "/run").constData(), 0700);
    home.write("vp.ini", "[VirtualProjector]\nCapture = 0\nFreshState = 1\n");
    const std::string strHome = home.path().toStdString();
    test::ChildProcess program(
        {"sh", "-c", "exec \"$0\" >\"$1\" 2>&1", (root + "/usr/bin/slatework").toStdString(), strHome + "/log"},
        {"XDG_RUNTIME_DIR=" + strHome + "/run", "XDG_CONFIG_HOME=" + strHome + "/config",
         "XDG_STATE_HOME=" + strHome + "/state", "SLATE_VP_SCENARIO=" + strHome + "/vp.ini",
         "SLATE_VP_STATE_DIR=" + strHome + "/vp", "SLATE_VP_SOCKET=" + strHome + "/vp.sock",
         "QT_QPA_PLATFORM=xcb"});

    // No calibration anywhere: a start that found the module and its
    // language file opens the wizard under its English title.
    EXPECT_TRUE(windowShown("Setup Wizard", 15000)) << home.read("log").constData();
    EXPECT_TRUE(program.running()) << home.read("log").constData();
    // The control socket exists only once the virtual projector's library
    // was loaded from beside the program.
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/vp.sock"));
}

TEST(InstalledPackage, EachThemeIconHasTheSizeOfItsFolder)
{
    const QString theme = SLATE_PACKAGE_ROOT "/usr/share/icons/hicolor";
    const QStringList sizes = QDir(theme).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(sizes.isEmpty()) << "package.build did not unpack the package";
    for (const QString& size : sizes) {
        const int nPx = size.section('x', 0, 0).toInt();
        const QImage icon(theme + '/' + size + "/apps/slatework.png");
        EXPECT_EQ(icon.size(), QSize(nPx, nPx)) << size.toStdString();
        EXPECT_TRUE(icon.hasAlphaChannel()) << size.toStdString();
    }
}
