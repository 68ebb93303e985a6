/*
 * Checks which folders are chosen for settings and for state, depending on the XDG variables. The
 * tests change a variable, collect the results while it holds the test value, and compare them
 * afterwards. The environment belongs to the whole process, so a value left behind would reach
 * later tests.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform-paths.h"
#include "test-tempdir.h"

using namespace slate;

TEST(SettingsFolder, UserConfigHomeUnlessTheSharedFolderExists)
{
    // A subfolder nobody has created under the shared base.
    const QString sub = "/Slatework-test-" + QString::number(QCoreApplication::applicationPid());
    ASSERT_FALSE(QFileInfo::exists("/var/lib" + sub));

    test::TempFolder home;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString folder = settingsFolder(sub);
    qputenv("XDG_CONFIG_HOME", old);

    EXPECT_EQ(folder, home.path() + sub);
    EXPECT_FALSE(isSharedSettingsFolder(folder));
    EXPECT_TRUE(isSharedSettingsFolder("/var/lib/Halvard/Slatekit"));
    // Starts with the same letters as /var/lib but is another folder, so comparing bare prefixes
    // would be wrong.
    EXPECT_FALSE(isSharedSettingsFolder("/var/library/x"));
}

TEST(UserStateFolder, XdgStateHomeWhenAbsoluteElseTheHomeDefault)
{
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    // qgetenv returns an empty array both for an empty and for an unset variable, so this is
    // recorded separately.
    const bool bHadOld = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/tmp/state-home");
    const QString absolute = userStateFolder("/Halvard/Slatekit");
    qputenv("XDG_STATE_HOME", "relative/state");
    const QString relative = userStateFolder("/Halvard/Slatekit");
    qunsetenv("XDG_STATE_HOME");
    const QString unset = userStateFolder("/Halvard/Slatekit");
    if (bHadOld)
        qputenv("XDG_STATE_HOME", old);

    EXPECT_EQ(absolute, "/tmp/state-home/Halvard/Slatekit");
    EXPECT_EQ(relative, QDir::homePath() + "/.local/state/Halvard/Slatekit");
    EXPECT_EQ(unset, relative);
}
