// The main window on doubles: start-up, the first run, the command slots,
// the desktop's notifications and the quit sequence.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>

#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QMessageBox>
#include <QTimer>

#include "app-message-boxes.h"
#include "app-tray-icon.h"
#include "calibration-mapping.h"
#include "calibration-pen-check-window.h"
#include "dialogs-about.h"
#include "calibration-alignment-view.h"
#include "calibration-light-pen-check.h"
#include "dialogs-setup-wizard.h"
#include "main-window-fixture.h"
#include "test-calibration-pairs.h"
#include "platform-autostart.h"
#include "settings-classroom-texts.h"
#include "settings-config-store.h"
#include "settings-feedback-texts.h"
#include "settings-language.h"
#include "settings-language-sections.h"

using namespace slate;
using test::MainWindowRig;
using test::countOf;

namespace {

// Runs a MainWindow, built by MainWindowRig on test doubles, through its start, commands, desktop
// notices and quit, and checks what it does to its surroundings. A test sets up the doubles, calls
// build(), fires a slot, a signal or startUp(), and then reads the results. The doubles write
// their calls as text into the shared rig.log, so order can be compared across different doubles.
// Other results are read from the tray, the wizard, the settings and the files in the rig's
// folder. Modal boxes block their caller, so a timer that answers them has to be armed before the
// call that opens them.
bool contains(const test::CallLog& log, const std::string& strCall)
{
    // Entries are compared whole, arguments included: "controlEvent(2,-1)" is found,
    // "controlEvent" alone is not. A check that a call is absent therefore needs the exact logged
    // spelling.
    return std::find(log.begin(), log.end(), strCall) != log.end();
}

// Index of a call in the log; -1 when absent.
long indexOf(const test::CallLog& log, const std::string& strCall)
{
    // Finds the first occurrence, so a call that is logged twice is placed by its earlier entry.
    auto it = std::find(log.begin(), log.end(), strCall);
    // Since -1 is below every real index, an EXPECT_LT whose second call was never logged fails.
    return it == log.end() ? -1 : long(it - log.begin());
}

}  // namespace

// One edition together with the lens selection that its first run has to put into the settings.
struct FirstRunCase {
    Edition eEdition;
    int nLensSelect;
};

// Holds no state of its own; each parameter builds a fresh rig inside the test body.
class FirstRun : public ::testing::TestWithParam<FirstRunCase> {};

TEST_P(FirstRun, NoStoredCalibrationOpensTheWizardInFirstRunModeWithTheDefaults)
{
    MainWindowRig rig(GetParam().eEdition);
    // Has to be set before build(), so that the handler is already in place when startUp() raises
    // event 1.
    rig.prepareControl = [](test::RecordingControl& control) {
        control.onEvent = [&control](int nEvent) {
            // Both flags turn true during event 1 and not earlier, so the window has to look at
            // the controller after sending the event to learn that a calibration is needed.
            if (nEvent == 1) {
                control.bConnected = true;
                control.bNeedCalibration = true;
            }
        };
    };
    MainWindow& window = rig.build();
    // These three values all differ from the expected ones: 0 is neither lens 1 nor 2, and both
    // switches are off. The checks below can pass only if the start itself writes the defaults.
    window.config()->setLensSelect(0);
    window.config()->setCheckCeiling(false);
    window.config()->setStartProgram(false);
    window.startUp();

    ASSERT_TRUE(window.wizard()->isVisible());
    EXPECT_TRUE(window.wizard()->firstRun());
    EXPECT_EQ(window.config()->lensSelect(), GetParam().nLensSelect);
    EXPECT_TRUE(window.config()->checkCeiling());
    EXPECT_TRUE(window.config()->startProgram());
    // The message box is taken away after event 1 was handled; if that call were missing, its
    // index of -1 would fail the comparison.
    EXPECT_LT(indexOf(rig.log, "controlEvent(1,-1)"), indexOf(rig.log, "deleteMessageBox"));
}

// The generator names each case after its edition. GoogleTest accepts only letters, digits and
// underscores there, and the names must not repeat.
INSTANTIATE_TEST_SUITE_P(Editions, FirstRun,
                         ::testing::Values(FirstRunCase{Edition::HALVARD, 2}, FirstRunCase{Edition::TB72A, 1},
                                           FirstRunCase{Edition::SKYLINE, 1}, FirstRunCase{Edition::ZOL, 2}),
                         [](const auto& info) { return std::string(editionName(info.param.eEdition)); });

TEST(MainWindowStart, CalibratedStartOpensNoWizardAndStartsHookAndHotKey)
{
    MainWindowRig rig;
    rig.prepareControl = [](test::RecordingControl& control) {
        // Connects on whatever event comes and leaves bNeedCalibration alone, which is what
        // separates this start from a first run.
        control.onEvent = [&control](int) { control.bConnected = true; };
    };
    MainWindow& window = rig.build();
    window.startUp();
    EXPECT_FALSE(window.wizard()->isVisible());
    EXPECT_TRUE(window.tray()->action(0)->isEnabled());
    // Hook after event 1, with the window's own handle.
    EXPECT_LT(indexOf(rig.log, "controlEvent(1,-1)"), indexOf(rig.log, "RunHook"));
    EXPECT_EQ(rig.pHook->nRunWindow, static_cast<unsigned long>(window.nativeHandle()));
    EXPECT_TRUE(contains(rig.log, "grabHotKey"));
    // Checks that the start wrote the key to config.ini, not which number it holds.
    EXPECT_TRUE(rig.configIni().contains("Count=")) << qPrintable(rig.configIni());
}

TEST(MainWindowStart, WhiteboardCanvasPresentAtStartGetsTheHandshake)
{
    MainWindowRig rig;
    // The canvas is there before the window is built, so the search made during start-up can
    // already see it.
    rig.pMessenger->canvas = 0x2a00007;
    MainWindow& window = rig.build();
    window.startUp();
    ASSERT_EQ(rig.pMessenger->posts.size(), 1u);
    EXPECT_EQ(rig.pMessenger->posts[0].hWnd, 0x2a00007u);
    EXPECT_EQ(rig.pMessenger->posts[0].nMessage, 2024u);
    // The handshake carries the window's own handle, cut to 32 bits, so that the receiver knows
    // whom to answer.
    EXPECT_EQ(rig.pMessenger->posts[0].nWParam, std::uint32_t(window.nativeHandle()));
    EXPECT_EQ(rig.pMessenger->posts[0].nLParam, 0);
    // The log writes the handle in decimal: 0x2a00007 is 44040192 + 7 = 44040199.
    EXPECT_TRUE(contains(rig.log, "setWhiteboardWindow(44040199,0)"));
}

TEST(MainWindowStart, WithoutATrayTheUserIsToldOnceAndASecondStartOpensTheWizard)
{
    MainWindowRig rig;  // offscreen: no tray host
    MainWindow& window = rig.build();
    window.startUp();
    ASSERT_TRUE(window.trayMissing());
    // One notice replaces the tray icon; the count is taken again after the second start to show
    // that it is not repeated.
    EXPECT_EQ(rig.notices.size(), 1);
    // Where a second start finds this copy.
    EXPECT_EQ(rig.folder.read("Slatekit.window"), QByteArray::number(qulonglong(window.nativeHandle())));
    EXPECT_FALSE(window.wizard()->isVisible());
    // With no tray there is no menu to click, so starting the program again is the way to the
    // wizard.
    window.secondLaunchNotified();
    EXPECT_TRUE(window.wizard()->isVisible());
    EXPECT_EQ(rig.notices.size(), 1);
    window.close();
    // The file has to go with the window, otherwise a later start would read the handle of a
    // window that no longer exists.
    EXPECT_FALSE(QFile::exists(rig.folder.path() + "/Slatekit.window"));
}

TEST(MainWindowStart, MissingHookLibraryBreaksNothing)
{
    MainWindowRig rig;
    // Replaces the rig's loader before build() hands the services over; the false makes this
    // double act as a library that cannot be loaded.
    rig.services.pHookLoader = std::make_unique<test::HookLibraryDouble>(rig.log, false);
    MainWindow& window = rig.build();
    window.startUp();
    window.close();
    EXPECT_FALSE(contains(rig.log, "RunHook"));
    // Closing must not undo a hook that was never set, so the missing RunHook has to be remembered
    // until the end.
    EXPECT_FALSE(contains(rig.log, "KillHook"));
}

TEST(MainWindowKeys, AlignmentKeyOnlyWhileTrackingOthersGoToTheController)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    // The controller is not tracking yet, so the key is dropped: no alignment starts and no view
    // opens.
    window.keyActionReception(3050);
    EXPECT_FALSE(contains(rig.log, "startAlignment(0,0)"));
    EXPECT_FALSE(window.alignment()->isVisible());
    rig.pControl->nState = WorkerState::Tracking;
    window.keyActionReception(3050);
    EXPECT_TRUE(contains(rig.log, "startAlignment(0,0)"));
    EXPECT_TRUE(window.alignment()->isVisible());
    // The window handles 3050 itself; passing it on as well would make the controller act on the
    // same key a second time.
    EXPECT_FALSE(contains(rig.log, "keyAction(3050)"));
    rig.pControl->nState = WorkerState::Idle;
    // Other keys are forwarded whatever the worker's state is, here while it is idle.
    window.keyActionReception(3040);
    EXPECT_TRUE(contains(rig.log, "keyAction(3040)"));
}

// With two cameras, closing the first camera's view opens the second's;
// closing the last one ends the alignment.
TEST(MainWindowKeys, ClosingTheFirstCamerasAlignmentViewOpensTheSecondCamerasView)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    // The count decides whether a closed view has a successor: with 2, camera 0 is followed by
    // camera 1, and camera 1 by none.
    window.config()->setCount(2);
    window.StopAlignmentDisplay(0);
    EXPECT_TRUE(contains(rig.log, "startAlignment(1,1)"));
    EXPECT_FALSE(contains(rig.log, "stopAlignmentIfCalibrated"));
    window.StopAlignmentDisplay(1);
    // Still one start after the second close, so the last view neither reopens itself nor goes
    // round to the first camera.
    EXPECT_EQ(countOf(rig.log, "startAlignment(1,1)"), 1);
    EXPECT_TRUE(contains(rig.log, "stopAlignmentIfCalibrated"));
}

TEST(MainWindowKeys, HotKeyReSensesOnlyWhileTracking)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    window.startUp();
    // The pointer is used on the next line, so a hot key that was never created has to end the
    // test here.
    ASSERT_NE(rig.pHotKey, nullptr);
    rig.pHotKey->press();
    // A press outside tracking is dropped, not kept for later: the total below is 1 after two
    // presses.
    EXPECT_FALSE(contains(rig.log, "requestReSense(0)"));
    rig.pControl->nState = WorkerState::Tracking;
    rig.pHotKey->press();
    EXPECT_EQ(countOf(rig.log, "requestReSense(0)"), 1);
}

TEST(MainWindowKeys, CapsLockAnswerTogglesTwiceASecondApartAndEndsAsItBegan)
{
    // Both starting states are tried, because code that simply switched Caps Lock off at the end
    // would pass with false and fail with true.
    for (const bool bCapsAtStart : {false, true}) {
        MainWindowRig rig;
        MainWindow& window = rig.build();
        rig.pKeys->bCaps = bCapsAtStart;
        window.resultKeySendToPJStart(false);
        EXPECT_EQ(rig.pKeys->nTaps, 2);
        // The sleeper double records the pause between the two toggles, so the test can check the
        // full second without spending it.
        EXPECT_EQ(rig.sleeper.waits(), std::vector<int>{1000});
        EXPECT_EQ(rig.pKeys->bCaps, bCapsAtStart);
    }
    // A toggle lost on the way is made up for.
    MainWindowRig rig;
    MainWindow& window = rig.build();
    // Of three taps one is lost and two take effect, so Caps Lock goes on and off again. With two
    // taps it would have stayed on.
    rig.pKeys->bLoseNextTap = true;
    window.resultKeySendToPJExecute();
    EXPECT_EQ(rig.pKeys->nTaps, 3);
    EXPECT_FALSE(rig.pKeys->bCaps);
}

TEST(MainWindowKeys, CapsLockAnswerWithWaitStartsLater)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    QElapsedTimer clock;
    clock.start();
    window.resultKeySendToPJStart(true);
    // The call has to return before the first toggle, which shows that the delay runs on the event
    // loop and does not block the window.
    EXPECT_EQ(rig.pKeys->nTaps, 0);
    // About 200 ms later: nothing at 150 ms, both toggles well within a second.
    QTest::qWait(150);
    EXPECT_EQ(rig.pKeys->nTaps, 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.pKeys->nTaps, 2, 3000);
    // The clock started before the call, so the limit covers the 150 ms wait above too. The second
    // between the toggles is only recorded by the sleeper double.
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(MainWindowDesktop, ModuleCountChangeIsEventTwoSameCountOrUnknownIsNothing)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    window.config()->setCount(1);
    // One module against a stored count of 1 is no change, and -1 means that the number could not
    // be found out. Neither may disturb a running camera.
    rig.pControl->nModules = 1;
    window.deviceChangeNotified();
    rig.pControl->nModules = -1;
    window.deviceChangeNotified();
    EXPECT_FALSE(contains(rig.log, "controlEvent(2,-1)"));
    // The same count with a module that no longer answers: it was replugged.
    rig.pControl->nModules = 1;
    rig.pControl->bModulesLost = true;
    window.deviceChangeNotified();
    EXPECT_EQ(countOf(rig.log, "controlEvent(2,-1)"), 1);
    rig.pControl->bModulesLost = false;
    // Cleared so that the count of 1 further down belongs to the unplugging and not to the replug
    // above.
    rig.log.clear();

    // Unplugged: the reconnect fails, every camera window goes, the tray says so.
    rig.pControl->nModules = 0;
    // Shown by hand so that there is an open camera window for the unplugging to close.
    window.alignment()->show();
    window.deviceChangeNotified();
    EXPECT_EQ(countOf(rig.log, "controlEvent(2,-1)"), 1);
    EXPECT_TRUE(contains(rig.log, "hideCalibrationWindow"));
    EXPECT_FALSE(window.alignment()->isVisible());
    EXPECT_FALSE(window.tray()->action(0)->isEnabled());
}

// The board's three states look different in the tray at every size a tray
// or a theme asks for; a teacher tells them apart at a glance.
TEST(TrayStates, IconsDifferPerStateAtEverySize)
{
    const BoardState states[] = {BoardState::NoCamera, BoardState::NotCalibrated, BoardState::Ready};
    for (int nSize : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(nSize);
        QList<QImage> images;
        for (BoardState eState : states) {
            const QIcon icon = TrayIcon::stateIcon(eState);
            // Asks for the exact size because QIcon::pixmap() can return a smaller picture when an
            // icon does not have the one requested.
            EXPECT_TRUE(icon.availableSizes().contains(QSize(nSize, nSize))) << toString(eState);
            // One common pixel format for all three, so that an inequality below comes from the
            // picture and not from how it is stored.
            images << icon.pixmap(QSize(nSize, nSize)).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(images.last().size(), QSize(nSize, nSize)) << toString(eState);
        }
        EXPECT_NE(images[0], images[1]);
        EXPECT_NE(images[0], images[2]);
        EXPECT_NE(images[1], images[2]);
    }
}

// Tool tip and the menu's first line say what the board can do; connected is
// not yet "ready" while no calibration is in use.
TEST(TrayStates, ToolTipAndMenuFollowConnectionAndCalibration)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    TrayIcon& tray = *window.tray();
    window.config()->setCount(1);
    // One combination of connection and stored calibration with the board state that it must give.
    struct Row {
        bool bConnected;
        bool bCalibrated;
        BoardState eState;
    };
    // The last row is the telling one: a stored calibration without a camera is still NoCamera, so
    // the connection is judged first.
    for (const Row& row : {Row{false, false, BoardState::NoCamera}, Row{true, false, BoardState::NotCalibrated},
                           Row{true, true, BoardState::Ready}, Row{false, true, BoardState::NoCamera}}) {
        SCOPED_TRACE(toString(row.eState));
        // Sixteen stored corners make camera 0 count as calibrated, none make it uncalibrated.
        // They are set before setConnectedState(), which works out the new state.
        window.config()->setCornerCount(0, row.bCalibrated ? 16 : 0);
        tray.setConnectedState(row.bConnected, false);
        EXPECT_EQ(tray.boardState(), row.eState);
        EXPECT_EQ(tray.toolTip(), tray.stateText(row.eState));
        EXPECT_TRUE(tray.toolTip().startsWith(productName(Edition::HALVARD) + ':')) << "one name for the product";
        EXPECT_EQ(tray.stateLine()->text(), tray.toolTip());
        EXPECT_FALSE(tray.stateLine()->isEnabled()) << "a line to read, no command";
        EXPECT_EQ(tray.action(0)->isEnabled(), row.bConnected);
    }
    EXPECT_NE(tray.stateText(BoardState::NotCalibrated), tray.stateText(BoardState::Ready));
}

// The first balloon says "you can write" only where the pen moves the
// pointer, and none blames the cable when the driver is what is missing.
TEST(TrayStates, StartBalloonTellsWhatTheBoardCanDo)
{
    struct Row {
        const char* name;
        int nModules;
        bool bConnected;
        bool bCalibrated;
        int nMessage;             // M-key number, 0 for a classroom text
        const char* pClassroomKey;
    };
    // The module count separates the two unconnected rows: 0 is an unplugged board and gets
    // message 19, while -1 is a missing driver and gets no balloon.
    for (const Row& row : {Row{"ready", 1, true, true, 18, nullptr},
                           Row{"notCalibrated", 1, true, false, 0, "CR7"},
                           Row{"unplugged", 0, false, false, 19, nullptr},
                           Row{"noDriver", -1, false, false, 0, nullptr}}) {
        SCOPED_TRACE(row.name);
        MainWindowRig rig;
        rig.prepareControl = [&](test::RecordingControl& control) {
            control.nModules = row.nModules;
            control.onEvent = [&control, &row](int nEvent) {
                if (nEvent == 1)
                    control.bConnected = row.bConnected;
            };
        };
        MainWindow& window = rig.build();
        window.config()->setCount(1);
        // Stored before startUp(), because the balloon is chosen during the start.
        window.config()->setCornerCount(0, row.bCalibrated ? 16 : 0);
        window.startUp();
        // M-keys count from 1 and messageText() from 0, so message 18 is read at index 17. A row
        // with neither a number nor a key expects an empty balloon.
        const QString strWant = row.nMessage ? LanguageTexts::messageText(row.nMessage - 1)
                                : row.pClassroomKey ? classroom::text(row.pClassroomKey)
                                                    : QString();
        EXPECT_EQ(window.tray()->lastBalloon(), strWant);
        window.close();
    }
    // If no texts were loaded, both sides would be equally empty and the comparisons above would
    // prove nothing.
    EXPECT_NE(classroom::text("CR7"), LanguageTexts::messageText(17)) << "the texts are loaded";
}

// One product name in front of the user, the edition's: also on the boxes
// that bring no title of their own.
TEST(MainWindowStart, BoxesWithoutATitleShowTheEditionsProductName)
{
    // The display name belongs to the whole application and outlives each rig, so every edition
    // has to overwrite the name left by the one before.
    for (const auto& [eEdition, name] : {std::pair{Edition::HALVARD, "Slatework"}, std::pair{Edition::OMBRA, "Lumetra2"},
                                         std::pair{Edition::TB72A, "Tracewell"}}) {
        MainWindowRig rig(eEdition);
        // build() is enough; the name is set before startUp(), so boxes shown during the start
        // already carry it.
        rig.build();
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), name);
    }
}

// The light-pen check is reached from the tray, not only by a hidden key,
// and only while a camera is connected.
TEST(TrayStates, PenCheckEntryOpensTheLightPenCheck)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    QAction* pEntry = window.tray()->lightPenCheckAction();
    ASSERT_NE(pEntry, nullptr);
    EXPECT_TRUE(window.tray()->menu()->actions().contains(pEntry));
    EXPECT_FALSE(pEntry->isEnabled());
    window.tray()->setConnectedState(true, false);
    EXPECT_TRUE(pEntry->isEnabled());
    pEntry->trigger();
    bool bShown = false;
    // The check is a window of its own, so it is looked for among the application's top-level
    // widgets, and a hidden one does not count.
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        bShown = bShown || (qobject_cast<LightPenCheck*>(pWidget) && pWidget->isVisible());
    EXPECT_TRUE(bShown);
}

// A calibration that ends, stored or left with Escape, turns the tray to
// the state the board is in now.
TEST(TrayStates, CalibrationEndsUpdateTheTray)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    window.config()->setCount(1);
    rig.pControl->bConnected = true;
    // No startUp() runs here, so the tray is brought to the connected state by hand.
    window.tray()->setConnectedState(true, false);
    ASSERT_EQ(window.tray()->boardState(), BoardState::NotCalibrated);
    emit rig.pControl->calibrationCancelled();
    EXPECT_EQ(window.tray()->boardState(), BoardState::NotCalibrated);
    EXPECT_EQ(window.tray()->lastBalloon(), classroom::text(classroom::kCancelledNone));
    // The corners go into the settings before the signal, since the tray takes its new state from
    // them when the signal arrives.
    window.config()->setCornerCount(0, 16);
    emit rig.pControl->calibrationSaved();
    EXPECT_EQ(window.tray()->boardState(), BoardState::Ready);
    EXPECT_EQ(window.tray()->lastBalloon(), classroom::text(classroom::kCalibrationDone));
    // The same signal as before, but now a calibration is stored: the board stays ready and the
    // balloon says that the old one was kept.
    emit rig.pControl->calibrationCancelled();
    EXPECT_EQ(window.tray()->boardState(), BoardState::Ready);
    EXPECT_EQ(window.tray()->lastBalloon(), classroom::text(classroom::kCancelledKept));
}

// The pen check is offered after an automatic calibration from the wizard,
// as a box, and only once tracking runs (the sensing window is gone).
TEST(PenCheckOffer, OnlyAfterAnAutomaticCalibrationFromTheWizardOnceTracking)
{
    // The last two rows each drop one of the two conditions, so that neither alone can bring up
    // the offer.
    struct Row {
        const char* pName;
        bool bWizard;
        bool bAutomatic;
        bool bOffered;
    };
    for (const Row& row : {Row{"automatic, from the wizard", true, true, true},
                           Row{"by hand, from the wizard", true, false, false},
                           Row{"automatic, from the tray", false, true, false}}) {
        MainWindowRig rig;
        MainWindow& window = rig.build();
        rig.pControl->bAutomaticStored = row.bAutomatic;
        rig.pControl->nState = WorkerState::Learning;
        // A visible wizard is what marks the calibration as started from there.
        window.wizard()->setVisible(row.bWizard);
        bool bOffered = false;
        QTimer answer;
        answer.setInterval(20);
        // Polls every 20 ms, as the moment the box appears is not known beforehand. It also
        // rejects the box, which would otherwise keep the wait below from returning.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                bOffered = true;
                pBox->reject();
            }
        });
        answer.start();
        emit rig.pControl->calibrationSaved();
        QTest::qWait(300);
        EXPECT_FALSE(bOffered) << row.pName << ": not over the sensing pass";
        // No signal goes with the change of state, so the window has to keep watching the
        // controller itself after the calibration was saved.
        rig.pControl->nState = WorkerState::Tracking;
        QTest::qWait(300);
        EXPECT_EQ(bOffered, row.bOffered) << row.pName;
    }
}

// After a failed automatic calibration the teacher may look at what the
// camera sees: the box's button opens the alignment view once the box is
// answered.
TEST(FailedCalibration, TheCameraPictureButtonOpensTheAlignmentView)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    const auto feedbackText = [](const char* pKey) {
        return languageSectionText(QString::fromLatin1(feedback::kSection), QString::fromLatin1(pKey));
    };
    const QString strCamera = classroom::text(classroom::kShowCameraPicture);
    // Armed before the call because showCalibrationFailure() does not return until its box is
    // answered.
    QTimer::singleShot(50, [strCamera] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        for (QAbstractButton* pButton : pBox->buttons())
            if (pButton->text() == strCamera) {
                pButton->click();
                return;
            }
        pBox->reject();  // no such button: the test fails below, it does not hang
    });
    // The camera button counts as Closed for the caller, so the controller neither retries nor
    // switches to calibration by hand.
    EXPECT_EQ(window.boxes()->showCalibrationFailure(feedbackText(feedback::kScreenNotFound),
                                                     feedbackText(feedback::kCalibrateByHand),
                                                     feedbackText(feedback::kRetry)),
              FailureAnswer::Closed);
    EXPECT_FALSE(window.alignment()->isVisible()) << "not while the controller ends the calibration";
    // The view is opened through the event loop, so the caller can first finish with the failure;
    // this call lets that happen.
    QApplication::processEvents();
    EXPECT_TRUE(window.alignment()->isVisible());
    window.alignment()->hide();
}

// The offer says how closely the calibration meets its own dots, in the
// language's number format, before the pen check measures the pen itself.
TEST(PenCheckOffer, StatesHowCloseTheFitMeetsItsDotsInTheBoxAndTheBalloon)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    ConfigStore& config = *window.config();
    CalibrationContext calibration(config);
    // 1600 mm across 1280 pixels makes 1.25 mm per pixel, the factor that turns the error in
    // pixels into millimetres.
    config.setBoardWidthMm(1600.0);
    calibration.setScreenRect(0, QRect(0, 0, 1280, 800));
    test::storeAffineSixteenPointPairs(config, 0);
    fitCalibration(calibration, 0);
    ASSERT_TRUE(calibration.fitted());
    // One dot 6.4 px off after the fit: 0.4 px on average, 0.5 mm.
    const CalPoint dot = config.camera(0).USPattern[5];
    // Moved after the fit, so the mapping stays exact for the other 15 dots: 6.4 px / 16 = 0.4 px
    // on average, and 0.4 * 1.25 = 0.5 mm.
    config.setPatternPoint(0, 5, dot.x + 6.4f, dot.y);
    rig.pControl->pCalibration = &calibration;
    rig.pControl->bAutomaticStored = true;
    // Already tracking, so the offer does not have to wait for the sensing pass and appears within
    // the 300 ms below.
    rig.pControl->nState = WorkerState::Tracking;
    window.wizard()->setVisible(true);
    QString strOffer;
    QTimer::singleShot(100, [&strOffer] {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            strOffer = pBox->text();
            pBox->reject();
        }
    });
    emit rig.pControl->calibrationSaved();
    QTest::qWait(300);
    EXPECT_EQ(strOffer, classroom::text(classroom::kOfferPenCheckWithFit).arg("0.4", "0.5"));
    // With the wizard hidden, the next signal counts as a calibration from the tray, though
    // everything else is unchanged.
    window.wizard()->setVisible(false);

    // From the tray: no box, the balloon says it and a click on it opens
    // the pen check.
    emit rig.pControl->calibrationSaved();
    EXPECT_EQ(window.tray()->lastBalloon(), classroom::text(classroom::kCalibrationDoneWithFit).arg("0.4", "0.5"));
    const auto penCheckShown = [] {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            if (qobject_cast<PenCheckWindow*>(pWidget) && pWidget->isVisible())
                return true;
        return false;
    };
    // The balloon alone must open nothing; the window comes with the click.
    EXPECT_FALSE(penCheckShown());
    emit window.tray()->messageClicked();
    EXPECT_TRUE(penCheckShown());
}

// A teacher outside the group starts on settings of their own while the
// shared ones exist: told once, at the first such start.
TEST(MainWindowStart, UserOutsideTheGroupIsToldOnceAboutOwnSettings)
{
    // Lives outside the loop so that both starts see the same existing shared folder.
    test::TempFolder shared;
    for (int nStart = 0; nStart < 2; ++nStart) {
        SCOPED_TRACE(nStart);
        MainWindowRig rig;
        rig.services.strSharedSettingsFolder = shared.path();
        // Every rig has a folder of its own, so the settings that a first start leaves behind are
        // written by hand for the second one.
        if (nStart == 1)
            rig.folder.write("settings/config.ini", "[Setting]\n");
        MainWindow& window = rig.build();
        window.startUp();
        // Counts this one text and not the whole list, because a start without a tray adds a
        // notice of its own.
        const long nTold = std::count(rig.notices.begin(), rig.notices.end(), classroom::text(classroom::kOutsideTheGroup));
        EXPECT_EQ(nTold, nStart == 0 ? 1 : 0);
        window.close();
    }
    // Without a shared folder (not installed by the package) nothing is said.
    MainWindowRig rig;
    // Points to a folder that was never created, which is how an installation without shared
    // settings looks to the window.
    rig.services.strSharedSettingsFolder = shared.path() + "/none";
    MainWindow& window = rig.build();
    window.startUp();
    EXPECT_EQ(std::count(rig.notices.begin(), rig.notices.end(), classroom::text(classroom::kOutsideTheGroup)), 0);
    window.close();
}

// A language change restarts: settings saved, the new copy waits for this
// one to end, this one quits.
TEST(MainWindowCommands, LanguageRestartSavesWaitsAndQuits)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    window.config()->setLanguageId(11);
    window.restartForLanguage();
    ASSERT_EQ(rig.starter.started.size(), 1);
    // kill -0 sends no signal and only tests whether the process exists, so the shell loops until
    // this copy has ended and then starts the new one.
    EXPECT_TRUE(rig.starter.started[0].startsWith("/bin/sh -c while kill -0"));
    EXPECT_TRUE(rig.starter.started[0].endsWith(QString::number(QCoreApplication::applicationPid()) + ' ' +
                                                QCoreApplication::applicationFilePath()));
    // The new copy reads its language from this file, so the id has to be on disk before this copy
    // quits.
    EXPECT_TRUE(rig.configIni().contains("LanguageID=11"));
    EXPECT_EQ(window.tray(), nullptr) << "quit";
}

TEST(MainWindowDesktop, ReconnectWithoutCalibrationOpensTheFirstRunWizard)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    window.config()->setStartProgram(false);
    rig.pControl->nModules = 1;
    // The camera is found at event 2 here, the reconnect, and not at event 1 as in a first start.
    rig.pControl->onEvent = [&](int nEvent) {
        if (nEvent == 2) {
            rig.pControl->bConnected = true;
            rig.pControl->bNeedCalibration = true;
        }
    };
    window.deviceChangeNotified();
    EXPECT_TRUE(window.tray()->action(0)->isEnabled());
    EXPECT_TRUE(window.wizard()->isVisible());
    EXPECT_TRUE(window.config()->checkCeiling());
    EXPECT_TRUE(window.config()->startProgram()) << "proposed as at a first start";
}

TEST(MainWindowDesktop, SleepResumeAndDisplayChangeAreEventsThreeFourFive)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    window.suspendNotified();
    window.resumeNotified();
    window.displayChangeNotified();
    test::CallLog only;
    // Other calls may be logged in between; keeping just the events lets the comparison below
    // check their order and that no further one was sent.
    for (const std::string& s : rig.log)
        if (s.rfind("controlEvent", 0) == 0)
            only.push_back(s);
    EXPECT_EQ(only, (test::CallLog{"controlEvent(3,-1)", "controlEvent(4,-1)", "controlEvent(5,-1)"}));
}

TEST(MainWindowCommands, InputModeChangesOnlyWhenItDiffers)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    // Mode 0 is the pen, so StartPenMode() asks for what is already set: the controller hears
    // nothing, but the tray still shows its check mark.
    window.config()->setPenTouchMode(0);
    window.StartPenMode();
    EXPECT_FALSE(contains(rig.log, "setPenMode"));
    EXPECT_TRUE(window.tray()->action(4)->isChecked());
    window.StartFingerMode();
    EXPECT_TRUE(contains(rig.log, "setFingerMode"));
}

TEST(MainWindowCommands, WizardFinishWritesThenRemovesTheAutostartEntry)
{
    MainWindowRig rig(Edition::OMBRA);
    MainWindow& window = rig.build();
    // The entry is named after the edition's product name, so another edition would write a
    // different file.
    const QString strEntry = autoStartEntryPath(rig.folder.path() + "/autostart", "Lumetra2");
    window.config()->setStartProgram(true);
    window.updateConfigFile();
    ASSERT_TRUE(QFile::exists(strEntry));
    QFile file(strEntry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The path stands in quotes because a desktop entry would otherwise split it at a space.
    EXPECT_TRUE(file.readAll().contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\""));
    window.config()->setStartProgram(false);
    // The same call writes or removes the entry depending on the setting, so switching it off also
    // clears what an earlier run left.
    window.updateConfigFile();
    EXPECT_FALSE(QFile::exists(strEntry));
}

TEST(MainWindowCommands, OnScreenKeyboardPreferredThenFallbackThenAClearMessage)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    rig.starter.available = {"florence"};
    window.startOnScreenKeyboard();
    // The starter double records attempts that fail too, which is how the order, onboard first and
    // then florence, can be seen.
    EXPECT_EQ(rig.starter.started, QStringList({"onboard", "florence"}));
    EXPECT_TRUE(rig.notices.isEmpty());
    rig.starter.available.clear();
    window.startOnScreenKeyboard();
    ASSERT_EQ(rig.notices.size(), 1);
    // When nothing can be started, the notice names the preferred keyboard, so the user knows what
    // to install.
    EXPECT_TRUE(rig.notices[0].contains("onboard"));
}

TEST(MainWindowCommands, WhiteboardLaunchLooksForTheCanvasFourTimes)
{
    struct Row {
        int nCanvasFromFind;  // the search that first sees the canvas
        bool bConnected;
    };
    // The two rows sit on either side of the limit: a canvas seen by the fourth search is greeted,
    // one that would show up at the fifth comes too late.
    for (const Row& r : {Row{4, true}, Row{5, false}}) {
        SCOPED_TRACE(r.nCanvasFromFind);
        MainWindowRig rig(Edition::TB72A);
        // Written before build(), because the tray enables its whiteboard entry according to
        // whether the application is there.
        rig.folder.write("opt/Norvik/Scribo/Scribo", "#!/bin/sh\n");
        rig.pMessenger->canvas = 0x1e00003;
        rig.pMessenger->nCanvasFromFind = r.nCanvasFromFind;
        rig.starter.available = {rig.folder.path() + "/opt/Norvik/Scribo/Scribo"};
        MainWindow& window = rig.build();
        EXPECT_TRUE(window.tray()->action(6)->isEnabled());
        const int nFindsBefore = rig.pMessenger->nFinds;
        window.startWhiteboardApp();
        EXPECT_EQ(rig.starter.started, QStringList({rig.folder.path() + "/opt/Norvik/Scribo/Scribo"}));
        // Four pauses of 300 ms, 1.2 seconds in all, is the longest the launch waits for the
        // canvas.
        EXPECT_EQ(rig.sleeper.waits(), std::vector<int>({300, 300, 300, 300}));
        // build() alone does not search, so the four searches counted next all belong to the
        // launch.
        EXPECT_EQ(nFindsBefore, 0);
        EXPECT_EQ(rig.pMessenger->nFinds, 4);
        ASSERT_EQ(rig.pMessenger->posts.size(), r.bConnected ? 1u : 0u);
        if (r.bConnected) {
            EXPECT_EQ(rig.pMessenger->posts[0].nMessage, 2024u);
            EXPECT_EQ(rig.pMessenger->posts[0].hWnd, 0x1e00003u);
        }
    }
}

TEST(MainWindowCommands, MissingWhiteboardApplicationIsAMessageNotAWait)
{
    MainWindowRig rig;
    MainWindow& window = rig.build();
    EXPECT_FALSE(window.tray()->action(6)->isEnabled());
    window.startWhiteboardApp();
    // Nothing was started, so there is no canvas to wait for and the user gets the message at
    // once.
    EXPECT_TRUE(rig.sleeper.waits().empty());
    ASSERT_EQ(rig.notices.size(), 1);
    EXPECT_TRUE(rig.notices[0].contains("/Halvard/Quillora/Quillora"));
}

TEST(MainWindowQuit, OrderedTeardownAndCountZeroInConfigIni)
{
    MainWindowRig rig;
    rig.prepareControl = [](test::RecordingControl& control) {
        control.onEvent = [&control](int) { control.bConnected = true; };
    };
    MainWindow& window = rig.build();
    window.startUp();
    window.config()->setCount(1);
    // Count=1 is put on disk first, so that the Count=0 found later can only come from the quit.
    window.config()->saveDeviceCount();
    ASSERT_TRUE(rig.configIni().contains("Count=1"));
    // Drops the calls of the start, since the next comparison takes the log as a whole.
    rig.log.clear();
    rig.sleeper.clear();
    window.callClose();
    // The order matters: the hook and the hot key go first so that no new input arrives, and the
    // worker stops before the devices it uses are closed.
    EXPECT_EQ(rig.log, (test::CallLog{"KillHook", "releaseHotKey", "stopWorker", "closeDevices",
                                      "hideCalibrationWindow"}));
    EXPECT_TRUE(rig.configIni().contains("Count=0")) << qPrintable(rig.configIni());
    EXPECT_EQ(rig.sleeper.waits(), std::vector<int>{100});
    // Both are gone when callClose() returns, so code that runs after it must expect null from
    // these two accessors.
    EXPECT_EQ(window.control(), nullptr);
    EXPECT_EQ(window.tray(), nullptr);
}
