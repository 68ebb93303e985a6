// A settings file that cannot be saved is told to the user once, in the
// user's language, not at every save.

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "main-window-fixture.h"
#include "settings-config-store.h"
#include "settings-language.h"

using namespace slate;

TEST(SaveNotice, AFolderInPlaceOfConfigIniIsToldOnceForAllSaves)
{
    test::MainWindowRig rig;
    ASSERT_TRUE(QDir().mkpath(rig.services.strSettingsFolder + "/config.ini/in-the-way"));
    MainWindow& window = rig.build();
    window.startUp();
    window.updateConfigFile();
    window.config()->saveSensorParameters();
    QTest::qWait(50);

    const QString strNotice = LanguageTexts::noticeText(1).arg(window.config()->configFilePath());
    ASSERT_FALSE(LanguageTexts::noticeText(1).isEmpty());
    EXPECT_EQ(rig.notices.count(strNotice), 1) << rig.notices.join('\n').toStdString();
}
