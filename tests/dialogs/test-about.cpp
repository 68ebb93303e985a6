// The About box per edition, its version lines and the ways out of its modal run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "dialogs-about.h"
#include "dialogs-test-support.h"

using namespace slate;

namespace {

// The version is application-wide state, so TearDown clears it again for the tests that follow.
// The key texts are a member, hence in place before a test body builds its box, and the labels
// then read as keys such as CR14.
struct AboutFixture : ::testing::Test {
    test::KeyTexts texts;
    void SetUp() override { QCoreApplication::setApplicationVersion("2.3.1.10"); }
    void TearDown() override { QCoreApplication::setApplicationVersion(QString()); }
    // A QLabel with this object name has to exist in the box: findChild returns null for an
    // unknown name, and the result is dereferenced here.
    static QString text(const AboutBox& about, const char* name)
    {
        return about.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
};

struct EditionRow {
    Edition eEdition;
    const char* appName;
    int nNamePoints;
    QSize logoSize;
};

// Takes the version and key texts from the fixture and one table row per run from the parameter
// interface.
class AboutEditions : public AboutFixture, public ::testing::WithParamInterface<EditionRow> {};

TEST_P(AboutEditions, ShowsTheEditionsNameAndTheVersions)
{
    const EditionRow& row = GetParam();
    AboutBox about(nullptr, row.eEdition);
    // The first text becomes the window title, the second the firmware version that follows the
    // CR15 label.
    about.setVersionTexts("T9", "1.2");
    EXPECT_EQ(about.windowTitle(), "T9");
    EXPECT_EQ(text(about, "labelAppName"), row.appName);
    EXPECT_EQ(about.findChild<QLabel*>("labelAppName")->font().pointSize(), row.nNamePoints);
    EXPECT_EQ(text(about, "labelSoftVer"), "CR14 2.3.1.10");
    EXPECT_EQ(text(about, "labelHardVer"), "CR15 1.2");
    EXPECT_EQ(about.findChild<QLabel*>("IconLabel")->size(), row.logoSize);
    EXPECT_FALSE(about.findChild<QLabel*>("IconLabel")->pixmap().isNull());
    EXPECT_EQ(about.size(), QSize(400, 260));
    EXPECT_EQ(about.findChild<QPushButton*>("pushOk")->text(), "C14");
    // Fixed, as the fixed-size hint asks, which X11 window managers only see as min = max.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    // The web line has to be empty for the editions other than these two; for these two the test
    // expects nothing about it.
    if (row.eEdition != Edition::TB72A && row.eEdition != Edition::TB72B) {
        EXPECT_TRUE(text(about, "labelWeb").isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AboutEditions,
                         ::testing::Values(EditionRow{Edition::HALVARD, "Slatework", 11, {64, 64}},
                                           EditionRow{Edition::ZOL, "Slatework", 11, {64, 64}},
                                           EditionRow{Edition::SKYLINE, "Slatework", 11, {64, 64}},
                                           EditionRow{Edition::TB72A, "Tracewell", 16, {90, 50}},
                                           EditionRow{Edition::TB72B, "Tracewell", 16, {90, 50}},
                                           EditionRow{Edition::OMBRA, "Lumetra2", 16, {64, 64}}),
                         [](const auto& info) { return std::string(editionName(info.param.eEdition)); });

TEST_F(AboutFixture, FirmwareLineForNoneOneAndTwoModules)
{
    AboutBox about(nullptr, Edition::HALVARD);
    // All modules share one string, which is put behind the label unchanged: an empty one leaves
    // the label with its trailing space, and the three spaces between two versions survive.
    about.setVersionTexts("T9", "");
    EXPECT_EQ(text(about, "labelHardVer"), "CR15 ");
    about.setVersionTexts("T9", "1.2   1.3");
    EXPECT_EQ(text(about, "labelHardVer"), "CR15 1.2   1.3");
}

// The technician sees which settings are in use and whether the teachers
// share them.
TEST_F(AboutFixture, SaysWhichSettingsFolderIsInUse)
{
    AboutBox about(nullptr, Edition::HALVARD);
    EXPECT_TRUE(text(about, "labelSettings").isEmpty());
    // The flag selects the second line: true gives CR17, false gives CR18. Until this call the
    // label stays empty.
    about.setSettingsFolder("/var/lib/Halvard/Slatekit", true);
    EXPECT_EQ(text(about, "labelSettings"), "CR16 /var/lib/Halvard/Slatekit\nCR17");
    about.setSettingsFolder("/home/t/.config/Halvard/Slatekit", false);
    EXPECT_EQ(text(about, "labelSettings"), "CR16 /home/t/.config/Halvard/Slatekit\nCR18");
}

// Each way out ends the modal run and releases the native window.
TEST_F(AboutFixture, EscapeOkAndTitleBarEndTheModalRun)
{
    // The lambdas capture nothing, so they convert to plain function pointers and fit in one
    // array.
    const std::pair<const char*, void (*)(AboutBox&)> ways[] = {
        {"Escape", [](AboutBox& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"OK", [](AboutBox& d) { QTest::mouseClick(d.findChild<QPushButton*>("pushOk"), Qt::LeftButton); }},
        {"TitleBar", [](AboutBox& d) { d.close(); }},
    };
    for (const auto& [name, leave] : ways) {
        AboutBox about(nullptr, Edition::HALVARD);
        bool bLeft = false;
        // exec() blocks, so the way out is queued beforehand and runs once the modal event loop
        // turns. The box is the timer's context object, which drops the call if the box is
        // destroyed first. The init capture is there because C++17 lambdas cannot capture a
        // structured binding.
        QTimer::singleShot(0, &about, [&, leave = leave] {
            leave(about);
            bLeft = true;
        });
        // A way that failed would hang here; the guard closes it after a while.
        QTimer::singleShot(5000, &about, [&] { about.done(0); });
        about.exec();
        EXPECT_TRUE(bLeft) << name;
        EXPECT_TRUE(about.isHidden()) << name;
        // Qt keeps this attribute set while the native window exists, so a box that was merely
        // hidden would still have it.
        EXPECT_FALSE(about.testAttribute(Qt::WA_WState_Created)) << name;
    }
}

TEST_F(AboutFixture, AboveNinetySixDpiFontsShrink)
{
    // 144 DPI is 1.5 times 96, so point sizes are divided by 1.5: the edition's 11-point name
    // becomes about 7.33 points.
    const test::FakeScreens screens({QRect(0, 0, 1920, 1080)}, 0, 144);
    AboutBox about(nullptr, Edition::HALVARD, screens);
    EXPECT_DOUBLE_EQ(about.font().pointSizeF(), 6.0);
    EXPECT_NEAR(about.findChild<QLabel*>("labelAppName")->font().pointSizeF(), 11.0 / 1.5, 1e-9);
}

TEST_F(AboutFixture, OtherKeysDoNothing)
{
    AboutBox about(nullptr, Edition::HALVARD);
    about.show();
    // Return is worth a check of its own because a QDialog normally clicks its default button on
    // it.
    QTest::keyClick(&about, Qt::Key_Return);
    QTest::keyClick(&about, Qt::Key_A);
    EXPECT_TRUE(about.isVisible());
}

}  // namespace
