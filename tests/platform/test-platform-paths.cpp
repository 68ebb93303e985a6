#include <gtest/gtest.h>

#include <QCoreApplication>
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
    EXPECT_FALSE(isSharedSettingsFolder("/var/library/x"));
}
