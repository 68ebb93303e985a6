// The engineer mode: what its controls write to the store and what reaches
// the controller through the main window's forwards.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "dialogs-engineer-mode.h"
#include "dialogs-forwards.h"
#include "dialogs-test-support.h"
#include "settings-language.h"

using namespace slate;
using slate::test::FakeScreens;

namespace {

// The shipped English texts, as the program shows them.
struct ShippedEnglish {
    ShippedEnglish()
    {
        // The folder has to be set before load(), which reads the English texts from it. Tests
        // that compare window titles and refusal texts depend on this.
        LanguageTexts::setFolder(QStringLiteral(SLATE_LANGUAGE_DIR));
        LanguageTexts::load(LanguageTexts::kEnglishIndex + 1);
    }
    // The folder is static state shared by the whole process, so the shipped one must not stay set
    // for later tests.
    ~ShippedEnglish() { LanguageTexts::setFolder(QString()); }
};

// The order of the members matters. The texts are loaded before a window exists, and members are
// destroyed in reverse, so the spies go before the window, and the window before the ops and the
// store that its connected lambdas use.
struct EngineerFixture : ::testing::Test {
    ShippedEnglish english;
    test::TempStore store;
    ConfigStore& config = *store.config;
    test::RecordingOps ops;
    FakeScreens screens{{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)}, 0};
    std::unique_ptr<EngineerMode> window;
    std::unique_ptr<QSignalSpy> update;
    std::unique_ptr<QSignalSpy> send;

    // As the main window does: create for a camera, wire, initialize, show.
    void open(int nDevNum = 1)
    {
        ConfigDeviceContext context{&config, nDevNum};
        window = std::make_unique<EngineerMode>(nullptr, &context, screens);
        // Connected before initialize() and show(), because opening already requests a view and
        // that request has to reach ops. The window is also the context object, so the connections
        // end with it.
        QObject::connect(window.get(), &EngineerMode::engineerModeCameraUpdate, window.get(),
                         [this](int n, ALIGNMENT_VIEW_MODE e, bool b) {
                             forwardEngModeCamUpDate(ops, config, n, e, b);
                         });
        QObject::connect(window.get(), &EngineerMode::engModeCamParamSend, window.get(),
                         [this](int n, const QString& a, const QString& v) {
                             forwardEngModeCamParamSend(ops, n, a, v);
                         });
        // Created before initialize() as well, so the spies count what opening emits until
        // forget() clears it.
        update = std::make_unique<QSignalSpy>(window.get(), &EngineerMode::engineerModeCameraUpdate);
        send = std::make_unique<QSignalSpy>(window.get(), &EngineerMode::engModeCamParamSend);
        window->initialize();
        window->show();
    }
    template <typename T>
    T* child(const char* name) const
    {
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        T* p = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    // A drag of the handle: the value moves while held, the slot runs on release.
    void drag(const char* slider, int nValue)
    {
        // setSliderDown() emits sliderPressed and sliderReleased itself, so the drag needs no
        // mouse positions, which would depend on the style and the size of the handle.
        QSlider* p = child<QSlider>(slider);
        p->setSliderDown(true);
        p->setValue(nValue);
        p->setSliderDown(false);
    }
    // Looks the control up as QAbstractButton, so one helper serves push buttons, radio buttons
    // and check boxes.
    void click(const char* button) { QTest::mouseClick(child<QAbstractButton>(button), Qt::LeftButton); }
    void typeRegister(const QString& strAddr, const QString& strValue)
    {
        child<QLineEdit>("lineEditAddr")->setText(strAddr);
        child<QLineEdit>("lineEditValue")->setText(strValue);
        click("pushButtonSend");
    }
    int shown(const char* display) const { return child<QLCDNumber>(display)->intValue(); }
    // Drops what opening and preparing the window caused, so a test sees only its own step. The
    // send spy isn't cleared and goes on counting from open().
    void forget()
    {
        ops.calls.clear();
        update->clear();
    }
};

TEST_F(EngineerFixture, OpensOnCameraViewZeroInTheCornerOfItsMonitor)
{
    open(1);
    // The arguments are camera, view and whether the view changes. Exactly one call is expected
    // for the whole opening.
    EXPECT_EQ(ops.calls, QStringList{"setAlignmentViewMode(1,0,true)"});
    EXPECT_TRUE(child<QRadioButton>("radioDisp_AV")->isChecked());
    EXPECT_EQ(window->windowTitle(), "Engineer mode");
    // The size is part of the corner position below: 3199 - 8 - 338 = 2853 across and 799 - 8 -
    // 414 = 377 down.
    EXPECT_EQ(window->size(), QSize(338, 414));
    // Right monitor's last pixel is (3199, 799).
    EXPECT_EQ(window->geometry().topLeft(), QPoint(3199 - 8 - 338, 799 - 8 - 414));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(EngineerFixture, WithOneMonitorCameraOneOpensOnThePrimary)
{
    // Has to come before open(), which hands the screens to the window's constructor.
    screens = FakeScreens({QRect(0, 0, 1920, 1080)}, 0);
    open(1);
    // Camera 1 has no second monitor here, so the corner is that of the only one: x 1573, y 657.
    EXPECT_EQ(window->geometry().topLeft(), QPoint(1919 - 8 - 338, 1079 - 8 - 414));
}

TEST_F(EngineerFixture, StoredValuesShowClampedAndStayStoredUntilReleased)
{
    // Both numbers lie beyond their sliders' ranges, 150 against 100 and 300 against 255, and are
    // stored before the window opens and reads them.
    config.setFingerThParA(150);
    config.setGainAlignment(300);
    config.setTrackingSave(true);
    open();
    EXPECT_EQ(child<QSlider>("hSlideFingerThA")->value(), 100);
    EXPECT_EQ(shown("numObjFingerThA"), 100);
    EXPECT_EQ(shown("numObjAlignmentViewGain"), 255);
    // Filling the sliders must not count as a user's change: the clamped 100 and 255 are only
    // shown, and the store keeps 150 and 300.
    EXPECT_EQ(config.fingerThParA(), 150);
    EXPECT_EQ(config.gainAlignment(), 300);
    EXPECT_FALSE(config.trackingSave()) << "each window starts with Save Tracking off";
    EXPECT_FALSE(child<QCheckBox>("chkTrackingSave")->isChecked());
}

struct SliderRow {
    const char* name;
    const char* slider;
    // Also the index into the test's list of radio buttons, so its numeric value matters.
    ALIGNMENT_VIEW_MODE eView;
    int nValue;
    // A pointer to the getter lets a single test body read back whichever setting the row's slider
    // writes.
    int (ConfigStore::*stored)() const;
    const char* expectedCall;  // nullptr: nothing reaches the controller
};

// A gain reaches the controller only in a view that uses it: the alignment gain in view 0, the
// auto-calibration gain in view 1, the finger gain in views 3 and 5. The finger thresholds are
// stored without any call. The rows with nullptr pair a slider with a view it must not disturb.
const SliderRow kSliderRows[] = {
    {"AlignmentGainInView0", "hSlideAlignmentViewGain", VIEW_AV, 77, &ConfigStore::gainAlignment,
     "setAlignmentViewMode(0,0,false)"},
    {"AlignmentGainInView3", "hSlideAlignmentViewGain", VIEW_FINGER, 77, &ConfigStore::gainAlignment, nullptr},
    {"FingerGainInView3", "hSlideFingerModeGain", VIEW_FINGER, 12, &ConfigStore::gainFinger,
     "setAlignmentViewMode(0,3,false)"},
    {"FingerGainInView5", "hSlideFingerModeGain", VIEW_FINGER_ANALYSIS, 12, &ConfigStore::gainFinger,
     "setAlignmentViewMode(0,5,false)"},
    {"FingerGainInView4", "hSlideFingerModeGain", VIEW_PEN_ANALYSIS, 12, &ConfigStore::gainFinger, nullptr},
    {"AutoCalGainInView1", "hSlideAutoCalibrationGain", VIEW_ACAL, 200, &ConfigStore::gainAutoCal,
     "setAlignmentViewMode(0,1,false)"},
    {"AutoCalGainInView0", "hSlideAutoCalibrationGain", VIEW_AV, 200, &ConfigStore::gainAutoCal, nullptr},
    {"FingerThAInView3", "hSlideFingerThA", VIEW_FINGER, 55, &ConfigStore::fingerThParA, nullptr},
    {"FingerThBInView5", "hSlideFingerThB", VIEW_FINGER_ANALYSIS, 254, &ConfigStore::fingerThPlusB, nullptr},
};

class EngineerSliders : public EngineerFixture, public ::testing::WithParamInterface<SliderRow> {};

TEST_P(EngineerSliders, ReleaseWritesTheStoreAndReprogramsOnlyAViewThatUsesIt)
{
    const SliderRow& row = GetParam();
    open(0);
    // Must stay in the order of the enum's values 0 to 5, since row.eView picks the button.
    const char* radios[] = {"radioDisp_AV", "radioDisp_ACal", "radioDisp_PT",
                            "radioDisp_FT", "radioDisp_PTBin", "radioDisp_FTBin"};
    click(radios[row.eView]);
    // Without this the requests from opening and from the click above would be mixed with those of
    // the drag.
    forget();

    drag(row.slider, row.nValue);
    // The store is checked in every row, also where the current view doesn't use the value.
    EXPECT_EQ((config.*row.stored)(), row.nValue);
    if (row.expectedCall) {
        EXPECT_EQ(ops.calls, QStringList{row.expectedCall});
        // A value change saves the sensor group before the camera is told.
        QSettings saved(store.folder.path() + "/config.ini", QSettings::IniFormat);
        // Exact equality: the file holds the sensor group and no other, so releasing a slider
        // doesn't save unrelated settings.
        EXPECT_EQ(saved.childGroups(), QStringList{"Sensor_Parameter"});
        EXPECT_EQ(saved.allKeys().size(), 5);
    } else {
        EXPECT_TRUE(ops.calls.isEmpty()) << ops.calls.join(' ').toStdString();
        // The signal itself must stay away; an empty ops list alone would also fit a signal that
        // the forward dropped.
        EXPECT_EQ(update->count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EngineerSliders, ::testing::ValuesIn(kSliderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Arrow keys change the value without a release of the handle, and only the release writes. From
// the default 31, two steps show 33 while the store stays at 31.
TEST_F(EngineerFixture, KeyboardMovesTheDisplayButWritesNothing)
{
    open();
    forget();
    QSlider* pSlider = child<QSlider>("hSlideAlignmentViewGain");
    pSlider->setFocus();
    const int nBefore = pSlider->value();
    QTest::keyClick(pSlider, Qt::Key_Right);
    QTest::keyClick(pSlider, Qt::Key_Right);
    EXPECT_EQ(shown("numObjAlignmentViewGain"), nBefore + 2);
    EXPECT_EQ(config.gainAlignment(), 31);
    EXPECT_EQ(update->count(), 0);
    EXPECT_TRUE(store.configFile().isEmpty()) << "nothing saved";
}

TEST_F(EngineerFixture, EachViewIsRequestedOnceWithAViewChange)
{
    open(1);
    forget();
    // View 0 comes last because the window opens on it: clicked first, it would already be the
    // view shown and request nothing.
    const std::pair<const char*, int> views[] = {{"radioDisp_ACal", 1},  {"radioDisp_PT", 2},
                                                 {"radioDisp_FT", 3},    {"radioDisp_PTBin", 4},
                                                 {"radioDisp_FTBin", 5}, {"radioDisp_AV", 0}};
    QStringList expected;
    for (const auto& [radio, nView] : views) {
        click(radio);
        click(radio);  // the view already shown: nothing more
        expected << QStringLiteral("setAlignmentViewMode(1,%1,true)").arg(nView);
        EXPECT_EQ(int(window->viewMode()), nView);
    }
    // Comparing the whole list after the loop means that twelve clicks give exactly six requests,
    // in click order.
    EXPECT_EQ(ops.calls, expected);
    EXPECT_TRUE(store.configFile().isEmpty()) << "a view change saves nothing";
}

TEST_F(EngineerFixture, ResetRestoresDefaultsAndReprogramsTheCurrentView)
{
    // Values away from the defaults, set before opening, so the checks after the reset can't pass
    // by themselves.
    config.setGainAutoCal(99);
    config.setFingerThPlusB(3);
    open(1);
    // Moves off view 0, so the reset has to reprogram the view in use and not the one the window
    // opened on.
    click("radioDisp_ACal");
    click("chkTrackingSave");
    EXPECT_TRUE(config.trackingSave());
    forget();

    click("pushButtonReset");
    // The last argument is false because the view stays and only its values change. One call
    // covers all the restored settings.
    EXPECT_EQ(ops.calls, QStringList{"setAlignmentViewMode(1,1,false)"});
    EXPECT_EQ(config.gainAlignment(), 31);
    EXPECT_EQ(config.gainFinger(), 0);
    EXPECT_EQ(config.gainAutoCal(), 15);
    EXPECT_EQ(config.fingerThParA(), 100);
    EXPECT_EQ(config.fingerThPlusB(), 96);
    EXPECT_EQ(shown("numObjAutoCalGain"), 15);
    EXPECT_FALSE(child<QCheckBox>("chkTrackingSave")->isChecked());
    EXPECT_FALSE(config.trackingSave());
    // Reads the file with a separate QSettings, which shows that the defaults were saved and not
    // just set in memory.
    QSettings saved(store.folder.path() + "/config.ini", QSettings::IniFormat);
    EXPECT_EQ(saved.value("Sensor_Parameter/Gain_AutoCal").toInt(), 15);
}

TEST_F(EngineerFixture, SaveTrackingFollowsTheCheckBox)
{
    open();
    click("chkTrackingSave");
    EXPECT_TRUE(config.trackingSave());
    click("chkTrackingSave");
    EXPECT_FALSE(config.trackingSave());
}

struct RegisterRow {
    const char* name;
    const char* addr;
    const char* value;
    const char* expectedCall;  // nullptr: refused
};

// Accepted text is passed on as typed apart from outer blanks, so "00FF" keeps its zeros. The
// address is limited to two digits, the value by size: "00FF" is 255 and passes, "100" is 256 and
// doesn't. The twelve-digit value doesn't fit 32 bits and has to be refused, not cut down to its
// low byte.
const RegisterRow kRegisterRows[] = {
    {"TwoDigits", "1A", "ff", "writeSensorRegister(1,1A,ff)"},
    {"OneDigitEach", "3", "0", "writeSensorRegister(1,3,0)"},
    {"SurroundingBlanksDropped", " 0c ", " 7F", "writeSensorRegister(1,0c,7F)"},
    {"ValueWithLeadingZeros", "10", "00FF", "writeSensorRegister(1,10,00FF)"},
    {"BothEmpty", "", "", nullptr},
    {"AddressEmpty", "", "10", nullptr},
    {"ValueEmpty", "10", "", nullptr},
    {"AddressThreeDigits", "100", "1", nullptr},
    {"AddressNotHex", "G1", "1", nullptr},
    {"AddressWithPrefix", "0x1", "1", nullptr},
    {"AddressNegative", "-1", "1", nullptr},
    {"ValueAbove255", "10", "100", nullptr},
    {"ValueNotHex", "10", "zz", nullptr},
    {"ValueNegative", "10", "-1", nullptr},
    {"ValueWithInnerBlank", "10", "1 2", nullptr},
    {"ValueHuge", "10", "FFFFFFFFFFFF", nullptr},
};

class EngineerRegisters : public EngineerFixture, public ::testing::WithParamInterface<RegisterRow> {};

TEST_P(EngineerRegisters, OnlyAWellFormedWriteReachesTheCamera)
{
    const RegisterRow& row = GetParam();
    open(1);
    forget();
    typeRegister(QString::fromUtf8(row.addr), QString::fromUtf8(row.value));
    if (row.expectedCall) {
        EXPECT_EQ(ops.calls, QStringList{row.expectedCall});
        // The box exists only after a refusal, so null means that none was raised.
        EXPECT_EQ(window->refusalBox(), nullptr);
    } else {
        EXPECT_TRUE(ops.calls.isEmpty()) << ops.calls.join(' ').toStdString();
        EXPECT_EQ(send->count(), 0);
        // Fatal, because the next two lines use the pointer. Reaching them with the box visible
        // also shows that a refusal doesn't block the click until someone answers it.
        ASSERT_NE(window->refusalBox(), nullptr);
        EXPECT_TRUE(window->refusalBox()->isVisible());
        EXPECT_TRUE(window->refusalBox()->text().contains("Nothing was sent"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EngineerRegisters, ::testing::ValuesIn(kRegisterRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineerFixture, RefusalNamesTheFieldAtFault)
{
    // Three digits are a fault in either field, so the same "100" on each side shows that the
    // message follows the field. An empty text means the write is fine.
    EXPECT_TRUE(registerWriteProblem("100", "1").contains("address"));
    EXPECT_TRUE(registerWriteProblem("10", "100").contains("value"));
    EXPECT_TRUE(registerWriteProblem("10", "1").isEmpty());
}

TEST_F(EngineerFixture, OkReleasesTheNativeWindowAndKeepsTheView)
{
    open();
    // Makes sure that a native window exists, so the cleared attribute below can only come from
    // closing with OK.
    window->winId();
    forget();
    click("pushButton");
    EXPECT_TRUE(window->isHidden());
    // Hiding alone would keep the native window and leave this attribute set, so it tells a
    // released window from a hidden one.
    EXPECT_FALSE(window->testAttribute(Qt::WA_WState_Created));
    EXPECT_TRUE(ops.calls.isEmpty()) << "closing changes no view";
}

TEST_F(EngineerFixture, EscapeOnlyHides)
{
    open();
    forget();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isHidden());
    EXPECT_TRUE(ops.calls.isEmpty()) << "closing changes no view";
    // Counted since open(), so neither opening the window nor leaving it with Escape sends a
    // register write.
    EXPECT_EQ(send->count(), 0);
}

}  // namespace
