// The control events as tables: for each event and flow, the state change
// asked for (camera, state, table) and the flow afterwards; the key actions;
// the fixed frame; threadStateChange's edges. The controller is connected to
// the virtual projector, but its request for the next state is only
// recorded, so no worker runs unless a row says so.

#include <gtest/gtest.h>

#include <optional>

#include <QSignalSpy>

#include "controller-rig.h"

using namespace slate;
using namespace slate::test;

namespace {

using Transition = std::tuple<int, WorkerState, int>;

// Every event test builds one of these, so no controller, settings or recorded requests carry over
// from one table row to the next. State requests end in the transitions list instead of a worker
// thread, so a test reads the result as soon as controlEvent returns.
struct EventRig {
    explicit EventRig(int nModules) : rig(nModules)
    {
        // The start-up runs first to connect the cameras. The fresh settings hold no calibration,
        // so it asks for no state, as the row StartUpUncalibrated shows, and the real slot can
        // still be attached here without a worker starting.
        rig.ctl().controlEvent(ControlEvent::StartUp, 0);
        // Only this one signal and slot pair is cut. Left in place, each request would also enter
        // the state and start its worker while the test is still checking.
        QObject::disconnect(&rig.ctl(), &TrackingController::callChangeNextThreadState, &rig.ctl(),
                            &TrackingController::threadStateChange);
        // The controller is the context object, so the connection ends with it. Each tuple keeps
        // the signal's order: camera, state, table.
        QObject::connect(&rig.ctl(), &TrackingController::callChangeNextThreadState, &rig.ctl(),
                         [this](int d, WorkerState s, int t) { transitions.emplace_back(d, s, t); });
    }
    // A stored calibration the settings accept (corner counts only), kept
    // where a reconnection looks for it.
    void storeCalibration() { storeCalibrationOf(rig); }
    // Static, so that a test on a plain ControllerRig, with the real state slot still connected,
    // can store the same calibration.
    static void storeCalibrationOf(ControllerRig& rig)
    {
        // Each connected camera gets the full count of sixteen, so the loop has to run after the
        // start-up has filled the configuration's camera count.
        for (int d = 0; d < rig.config().count(); ++d)
            rig.config().setCornerCount(d, 16);
        // Set before the save, so that the stored calibration already carries the sixteen-point
        // model. With lens 0, action 3 keeps that model and action 2 selects the nine-point one,
        // as the region test further down relies on.
        rig.config().setCalibAction(3);
        rig.ctl().FirmwareSave_Param();
    }
    // The nine-point model is in force: an automatic calibration's
    // sixteen-point fit never happened.
    void useNinePointModel()
    {
        // Both values are needed to select the model. storeCalibration writes the calibration
        // action too, so this must be called after it to have an effect.
        rig.config().setLensSelect(0);
        rig.config().setCalibAction(2);
    }
    // The sixteen dots as a camera sees the targets: a quarter of the
    // screen's scale, in the upper image.
    void dotsFound(int nDevNum)
    {
        // Points are numbered row by row: row 2, column 3 is index 11.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Columns fall at 100, 673, 1246 and 1819 and rows at 100, 393, 686 and 979, so
                // the whole grid lies inside a 1920 x 1080 area.
                const float X = 100.0f + c * 573.0f;
                const float Y = 100.0f + r * 293.0f;
                rig.config().setPatternPoint(nDevNum, r * 4 + c, X, Y);
                // The image point is a pure scale and shift of the pattern point, so a fit has an
                // exact solution. The first dot (100, 100) lands at (105, 45), the last (1819,
                // 979) at (534.75, 264.75).
                rig.config().setImagePoint(nDevNum, r * 4 + c, 80.0f + X / 4, 20.0f + Y / 4);
            }
    }
    ControllerRig rig;
    // Grows with each request and is never emptied by the rig itself. Tests clear it after their
    // set-up so that only the event under test counts.
    std::vector<Transition> transitions;
};

// One event raised in one starting situation. The flags after eFlowAfter have defaults, so a row
// names them only when the automatic calibration's fit matters.
struct EventRow {
    const char* pName;
    int nModules;
    bool bCalibrated;
    ControlEvent eEvent;
    // The event's camera argument. With bDotsFound it also names the camera that gets the dots.
    int nParam;
    // Empty means that the event must ask for no state at all, not that the request is left
    // unchecked.
    std::optional<Transition> expected;
    Flow eFlowAfter;
    bool bNinePoint = false;
    bool bDotsFound = false;
    // The event the row's one raised in turn, when there is one.
    std::optional<ControlEvent> eFollowUp;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure, where
// it would otherwise dump the struct's bytes.
void PrintTo(const EventRow& row, std::ostream* pOut)
{
    *pOut << row.pName;
}

class ControlEventTable : public ::testing::TestWithParam<EventRow> {};

// Sets up the row's situation, raises its event once and checks four things: the event was
// accepted, which event was handled last, the exact requests made and the flow left behind.
TEST_P(ControlEventTable, AsksForTheNextStateAndSetsTheFlow)
{
    const EventRow& row = GetParam();
    EventRig events(row.nModules);
    // The order of the set-up matters: storing a calibration and choosing the nine-point model
    // both write the calibration action, and the later one wins.
    if (row.bCalibrated)
        events.storeCalibration();
    if (row.bNinePoint)
        events.useNinePointModel();
    if (row.bDotsFound)
        events.dotsFound(row.nParam);
    // Drops whatever the set-up may have asked for, so that the comparison below sees the row's
    // event alone.
    events.transitions.clear();

    // True means only that the event is a known one. Rows that expect no request, such as
    // ReSenseUncalibrated, must return true as well.
    EXPECT_TRUE(events.rig.ctl().controlEvent(row.eEvent, row.nParam));

    // An event may raise another before it returns, and then the inner one is the last event. An
    // automatic calibration without a fit ends as AutoRetry, for example.
    EXPECT_EQ(events.rig.ctl().lastEvent(), row.eFollowUp.value_or(row.eEvent));
    // The whole list is compared, so a second request fails the row just as a wrong one does.
    if (row.expected)
        EXPECT_EQ(events.transitions, std::vector<Transition>{*row.expected});
    else
        EXPECT_TRUE(events.transitions.empty());
    EXPECT_EQ(events.rig.ctl().flow(), row.eFlowAfter);
}

// Short names keep each row of the table on one line. Alignment and LightPenCheck are written out
// in the rows, since A already stands for the automatic calibration.
constexpr WorkerState T = WorkerState::Tracking;
constexpr WorkerState L = WorkerState::Learning;
constexpr WorkerState A = WorkerState::AutoCalibration;
constexpr WorkerState M = WorkerState::ManualCapture;

// The third value of a transition is the camera whose threshold table is to be sent, or -1 for
// none. When sensing moves on from camera 0, the row expects {1, L, 0}: camera 1 learns next,
// while the table of camera 0, just finished, goes out. StartTracking on camera 1 names its own
// table, {1, T, 1}. The lambda turns the row's name into the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, ControlEventTable,
    ::testing::Values(
        EventRow{"SensingEndNoFlow", 1, false, ControlEvent::SensingDone, 0, Transition{0, T, -1}, Flow::None},
        EventRow{"StartUpCalibrated", 1, true, ControlEvent::StartUp, 0, Transition{0, L, -1}, Flow::Sensing},
        EventRow{"StartUpUncalibrated", 1, false, ControlEvent::StartUp, 0, std::nullopt, Flow::None},
        EventRow{"ArrivalSameCount", 1, true, ControlEvent::DevicesChanged, 0, std::nullopt, Flow::None},
        EventRow{"ResumeCalibrated", 1, true, ControlEvent::Resume, 0, Transition{0, L, -1}, Flow::Sensing},
        EventRow{"DisplayUnchanged", 1, true, ControlEvent::DisplayChange, 0, std::nullopt, Flow::None},
        EventRow{"Alignment", 1, false, ControlEvent::Alignment, 0, Transition{0, WorkerState::Alignment, -1}, Flow::None},
        EventRow{"AlignmentSecondCamera", 2, false, ControlEvent::Alignment, 1, Transition{1, WorkerState::Alignment, -1}, Flow::None},
        EventRow{"LightPenCheckAlwaysCamera0", 2, false, ControlEvent::LightPenCheck, 1, Transition{0, WorkerState::LightPenCheck, -1}, Flow::None},
        EventRow{"ReSenseCalibrated", 2, true, ControlEvent::ReSense, 1, Transition{1, L, -1}, Flow::Sensing},
        EventRow{"ReSenseUncalibrated", 1, false, ControlEvent::ReSense, 0, std::nullopt, Flow::None},
        EventRow{"ManualRequest", 1, false, ControlEvent::ManualCalibration, 0, Transition{0, L, -1}, Flow::ManualRequested},
        EventRow{"AutoRequest", 1, false, ControlEvent::AutoCalibration, 0, Transition{0, A, -1}, Flow::AutoBlack},
        EventRow{"SensingNextCamera", 2, true, ControlEvent::SenseNextCamera, 0, Transition{1, L, 0}, Flow::SensingNextCamera},
        EventRow{"ManualCapture", 1, false, ControlEvent::ManualCapture, 0, Transition{0, M, 0}, Flow::ManualCapture},
        EventRow{"ManualNextCamera", 2, false, ControlEvent::ManualNextCamera, 0, Transition{1, L, 0}, Flow::ManualNextCamera},
        EventRow{"AutoRetry", 1, false, ControlEvent::AutoRetry, 0, Transition{0, A, -1}, Flow::AutoBlack},
        EventRow{"AutoNextCamera", 2, false, ControlEvent::AutoNextCamera, 0, Transition{1, A, 0}, Flow::AutoBlack},
        EventRow{"ManualDone", 1, false, ControlEvent::ManualCaptured, 0, Transition{0, L, -1}, Flow::ManualDone},
        EventRow{"AutoDoneFitted", 1, false, ControlEvent::AutoCalibrated, 0, Transition{0, L, -1}, Flow::AutoDone, false, true},
        EventRow{"AutoDoneNotFittedIsRetried", 1, false, ControlEvent::AutoCalibrated, 0, Transition{0, A, -1}, Flow::AutoBlack, true, false, ControlEvent::AutoRetry},
        EventRow{"SensingEndTracking", 2, true, ControlEvent::StartTracking, 1, Transition{1, T, 1}, Flow::None}),
    [](const auto& info) { return std::string(info.param.pName); });

// A refused value must leave no trace but its log line: no request, and flow and last event as
// they were.
TEST(ControlEvents, AValueOutsideTheTableIsRefusedAndLoggedAsABug)
{
    EventRig events(1);
    // With a calibration stored, a start-up or a re-sensing would ask for learning, so a stray
    // value handled as one of these would show up in the list.
    events.storeCalibration();
    events.transitions.clear();
    const Flow eFlowBefore = events.rig.ctl().flow();
    const ControlEvent eLastBefore = events.rig.ctl().lastEvent();
    // Starts after the set-up, so the lines searched come from the refused values only.
    LogCapture log;
    for (int nValue : {19, -1, 255}) {
        EXPECT_FALSE(events.rig.ctl().controlEvent(static_cast<ControlEvent>(nValue), 0)) << nValue;
        EXPECT_TRUE(log.contains("bug: event " + std::to_string(nValue))) << nValue;
    }
    EXPECT_TRUE(events.transitions.empty());
    EXPECT_EQ(events.rig.ctl().flow(), eFlowBefore);
    EXPECT_EQ(events.rig.ctl().lastEvent(), eLastBefore);
}

// ---- the edges of the events

// Both calibrations of two cameras are saved once, after the last camera.
TEST(ControlEvents, LastCameraOfACalibrationSavesBeforeTheNextSensing)
{
    // A new rig for each kind of calibration, so the save count starts at zero and no param.ini is
    // left from the first pass.
    for (const ControlEvent eDone : {ControlEvent::ManualCaptured, ControlEvent::AutoCalibrated}) {
        EventRig events(2);
        QSignalSpy saves(&events.rig.ctl(), &TrackingController::callSaveFirmwareParam);
        // The dots go in before the camera's closing event. An automatic calibration that ends
        // without a fit is retried instead of moving on, and then nothing would be saved.
        events.dotsFound(0);
        events.rig.ctl().controlEvent(eDone, 0);
        // Camera 0 is the first of two, so its end only leads on to camera 1. Saving here would
        // store a half-finished calibration.
        EXPECT_EQ(saves.count(), 0) << toString(eDone);
        events.dotsFound(1);
        events.rig.ctl().controlEvent(eDone, 1);
        EXPECT_EQ(saves.count(), 1) << toString(eDone);
        // Two cameras: param.ini, with both serials.
        EXPECT_TRUE(QFile::exists(events.rig.config().paramFilePath())) << toString(eDone);
    }
}

// The screen of one camera is placed in the fixed frame only when it is
// 1280 x 800 on both sides.
TEST(ControlEvents, AFinishedCalibrationFixesTheFrameOnlyForA1280By800Screen)
{
    struct Row {
        QRect screen;
        bool bFixed;
    };
    // The first row is the only match. The next two each miss one side, and 1920 x 1200 has the
    // same shape as 1280 x 800 but not its size, so a check of the aspect ratio alone would fail.
    const Row rows[] = {
        {{0, 0, 1280, 800}, true},
        {{0, 0, 1280, 720}, false},
        {{0, 0, 1024, 800}, false},
        {{0, 0, 1920, 1200}, false},
    };
    for (const Row& row : rows) {
        EventRig events(1);
        events.rig.screens.set({row.screen});
        // The controller takes over a new screen rectangle on this event, so it has to come before
        // the calibration ends. With a single camera, one ManualCaptured finishes the calibration.
        events.rig.ctl().controlEvent(ControlEvent::DisplayChange, 0);
        events.rig.ctl().controlEvent(ControlEvent::ManualCaptured, 0);
        EXPECT_EQ(events.rig.config().fixedFrame(), row.bFixed) << row.screen.width() << "x" << row.screen.height();
    }
}

// stopAutoCalibration retries only when the pattern phase ended without
// the pattern.
TEST(ControlEvents, StopOfTheAutomaticCalibrationActsOnlyInThePatternPhase)
{
    struct Row {
        Flow eFlow;
        bool bRetried;
    };
    const Row rows[] = {
        {Flow::AutoBlack, false},
        {Flow::AutoWhite, false},
        {Flow::AutoPattern, true},
        {Flow::Sensing, false},
    };
    for (const Row& row : rows) {
        EventRig events(1);
        events.rig.ctl().controlEvent(ControlEvent::AutoCalibration, 0);
        // The flow is set directly through the handler interface, because no worker runs here to
        // carry the procedure from black to white to pattern.
        static_cast<HandlerHost&>(events.rig.ctl()).setFlow(row.eFlow);
        // The AutoCalibration event above has already asked for a state, which would otherwise
        // look like a retry.
        events.transitions.clear();
        events.rig.ctl().stopAutoCalibration(0);
        EXPECT_EQ(!events.transitions.empty(), row.bRetried) << toString(row.eFlow);
        // The last event tells a retry from a plain request: stopAutoCalibration goes through the
        // AutoRetry event rather than asking for the state itself.
        EXPECT_EQ(events.rig.ctl().lastEvent(),
                  row.bRetried ? ControlEvent::AutoRetry : ControlEvent::AutoCalibration)
            << toString(row.eFlow);
    }
}

// The calibration window's Escape outside a manual capture ends nothing
// and starts nothing.
TEST(ControlEvents, EscapeOutsideACalibrationLeavesTheControllerIdle)
{
    EventRig events(1);
    events.storeCalibration();
    events.transitions.clear();
    // Called directly, in place of the window's signal of the same name. The stored calibration
    // means a re-sensing would be possible, yet none may follow.
    events.rig.ctl().calDlgWorkingDone(0);
    EXPECT_TRUE(events.transitions.empty());
    EXPECT_EQ(events.rig.ctl().state(), WorkerState::Idle);
    // Still the StartUp raised by the rig's constructor, so the call raised no event of its own.
    EXPECT_EQ(events.rig.ctl().lastEvent(), ControlEvent::StartUp);
}

// Sixteen dots found but no fit: retried like a pattern that was not found,
// and only the last attempt ends in the manual offer.
TEST(ControlEvents, AutomaticCalibrationWithoutAFitIsRetriedThenOffersManualCalibration)
{
    EventRig events(1);
    events.useNinePointModel();
    QSignalSpy fails(&events.rig.ctl(), &TrackingController::callAutoCalibrationFail);
    QSignalSpy saves(&events.rig.ctl(), &TrackingController::callSaveFirmwareParam);
    QSignalSpy answers(&events.rig.ctl(), &TrackingController::resultKeySendToPJStart);
    // Started by the key that wants an answer, so the result has to reach the projector, but only
    // once the outcome is final.
    events.rig.ctl().keyAction(kKeyAutoCalibrationAnswered);
    events.transitions.clear();
    // The scripted reply to the message box. It is set before the attempts because the box opens
    // inside the last controlEvent call.
    events.rig.ui.bAnswerOk = true;
    // Runs one time fewer than the limit, since the last attempt behaves differently and is raised
    // separately below. With a limit of 3, the loop would see the retry counter at 1 and then 2.
    for (int nAttempt = 1; nAttempt < TrackingController::kAutoAttempts; ++nAttempt) {
        events.rig.ctl().controlEvent(ControlEvent::AutoCalibrated, 0);
        EXPECT_EQ(events.rig.ctl().autoRetry(), nAttempt);
        // Requests pile up over the attempts, so only the newest is compared.
        EXPECT_EQ(events.transitions.back(), (Transition{0, A, -1})) << nAttempt;
        EXPECT_EQ(events.rig.ctl().flow(), Flow::AutoBlack);
        EXPECT_TRUE(events.rig.ui.boxes().empty()) << nAttempt;
        EXPECT_EQ(answers.count(), 0) << "the projector waits for the last attempt";
    }
    events.transitions.clear();
    events.rig.ctl().controlEvent(ControlEvent::AutoCalibrated, 0);
    // The failure signal comes with every failed attempt, the retried ones included, unlike the
    // box and the answer, which come once.
    EXPECT_EQ(fails.count(), TrackingController::kAutoAttempts);
    // The counter is back at zero, so a later calibration has its full number of attempts.
    EXPECT_EQ(events.rig.ctl().autoRetry(), 0);
    // The calibration in force is kept, and the projector hears of the failure.
    EXPECT_EQ(saves.count(), 0);
    // An assertion that ends the test, because the next line reads the first entry and needs it to
    // exist.
    ASSERT_EQ(answers.count(), 1);
    EXPECT_FALSE(answers.at(0).at(0).toBool());
    // The key's own box, as the projector's users know it.
    EXPECT_EQ(events.rig.ui.boxes(), (std::vector<std::string>{"box MESSAGEBOX/M14 [CONFIGURATION/C14]"}));
    // OK: the manual calibration for the camera.
    EXPECT_EQ(events.transitions, (std::vector<Transition>{{0, L, -1}}));
    EXPECT_EQ(events.rig.ctl().flow(), Flow::ManualRequested);
}

// Started from the tray, a failed fit says so and the teacher's answer
// decides what follows: again, by hand, or nothing.
TEST(ControlEvents, FailedFitSaysWhyAndTheAnswerDecidesWhatFollows)
{
    struct Row {
        FailureAnswer eAnswer;
        std::vector<Transition> after;
        Flow eFlow;
    };
    // Closing the box is the one answer that asks for nothing, and it leaves the flow at AutoDone.
    for (const Row& row : {Row{FailureAnswer::Retry, {{0, A, -1}}, Flow::AutoBlack},
                           Row{FailureAnswer::CalibrateByHand, {{0, L, -1}}, Flow::ManualRequested},
                           Row{FailureAnswer::Closed, {}, Flow::AutoDone}}) {
        EventRig events(1);
        events.useNinePointModel();
        events.rig.ui.eFailureAnswer = row.eAnswer;
        // Raised as an event and not by a key, so no projector waits for an answer and the failure
        // is shown in the FEEDBACK box instead of the key's own.
        events.rig.ctl().controlEvent(ControlEvent::AutoCalibration, 0);
        for (int nAttempt = 1; nAttempt < TrackingController::kAutoAttempts; ++nAttempt)
            events.rig.ctl().controlEvent(ControlEvent::AutoCalibrated, 0);
        // The failures before the last attempt are retried without asking anyone.
        EXPECT_TRUE(events.rig.ui.boxes().empty());
        events.transitions.clear();
        events.rig.ctl().controlEvent(ControlEvent::AutoCalibrated, 0);
        EXPECT_EQ(events.rig.ui.boxes(),
                  (std::vector<std::string>{"box FEEDBACK/FB3 [FEEDBACK/FB5|FEEDBACK/FB4]"}))
            << toString(row.eAnswer);
        EXPECT_EQ(events.transitions, row.after) << toString(row.eAnswer);
        EXPECT_EQ(events.rig.ctl().flow(), row.eFlow) << toString(row.eAnswer);
        // Only this answer begins a new automatic calibration, so only here does the counter
        // matter.
        if (row.eAnswer == FailureAnswer::Retry)
            EXPECT_EQ(events.rig.ctl().autoRetry(), 0) << "a retry has all its attempts again";
    }
}

// The start itself must send no answer. The true answer goes out once, when the only camera is
// captured, and the key-started mark is dropped with it, so that later calibrations are not
// answered.
TEST(ControlEvents, KeyStartedCalibrationIsAnsweredWhenItsCaptureEnds)
{
    EventRig events(1);
    QSignalSpy answers(&events.rig.ctl(), &TrackingController::resultKeySendToPJStart);
    events.rig.ctl().keyAction(kKeyManualCalibrationAnswered);
    EXPECT_TRUE(events.rig.ctl().keyStarted());
    EXPECT_EQ(answers.count(), 0);
    events.rig.ctl().controlEvent(ControlEvent::ManualCaptured, 0);
    ASSERT_EQ(answers.count(), 1);
    EXPECT_TRUE(answers.at(0).at(0).toBool());
    EXPECT_FALSE(events.rig.ctl().keyStarted());
}

TEST(ControlEvents, DisplayChangeOfScreenZeroWaitsThenReSenses)
{
    EventRig events(1);
    events.storeCalibration();
    events.rig.screens.set({QRect(0, 0, 1920, 1080)});
    // Forgets the waits of the start-up, so that the wait found below belongs to the display
    // change.
    events.rig.sleeper.clear();
    events.rig.ctl().controlEvent(ControlEvent::DisplayChange, 0);
    const std::vector<int> waits = events.rig.sleeper.waits();
    // Looks for the wait anywhere in the list, so other pauses may come before or after it.
    EXPECT_NE(std::find(waits.begin(), waits.end(), TrackingController::kDisplayChangeWaitMs), waits.end());
    EXPECT_EQ(events.transitions, (std::vector<Transition>{{0, L, -1}}));
    // The controller has to hold the new rectangle by the time it asks for sensing.
    EXPECT_EQ(events.rig.ctl().calibration().screenRect(0), QRect(0, 0, 1920, 1080));
}

TEST(ControlEvents, ArrivalWithADifferentCountReconnects)
{
    EventRig events(1);
    // The projector now lists no module while the controller still holds one. This difference is
    // what triggers the reconnection, and since nothing is left to open, it ends disconnected with
    // an empty configuration.
    events.rig.sim().module(0).unplug();
    events.rig.ctl().controlEvent(ControlEvent::DevicesChanged, 0);
    EXPECT_FALSE(events.rig.ctl().connected());
    EXPECT_EQ(events.rig.config().count(), 0);
    EXPECT_TRUE(events.transitions.empty());
}

TEST(ControlEvents, EventsNeedingCamerasDoNothingWhileDisconnected)
{
    EventRig events(1);
    events.storeCalibration();
    // Suspending closes the connection, while the calibration stored before it remains. The same
    // ReSense on a connected camera would ask for learning.
    events.rig.ctl().controlEvent(ControlEvent::Suspend, 0);
    EXPECT_FALSE(events.rig.ctl().connected());
    events.rig.ctl().controlEvent(ControlEvent::ReSense, 0);
    events.rig.ctl().controlEvent(ControlEvent::DisplayChange, 0);
    EXPECT_TRUE(events.transitions.empty());
}

// ---- key actions

struct KeyRow {
    const char* pName;
    int nModules;
    unsigned nKey;
    std::optional<Transition> expected;
    // The answers sent before keyAction returns, in order. An empty list covers both keys that
    // want no answer and those answered only when the calibration ends.
    std::vector<bool> answers;
    // True while an answer is still owed to the projector.
    bool bKeyStartedAfter;
};

void PrintTo(const KeyRow& row, std::ostream* pOut)
{
    *pOut << row.pName;
}

class KeyActionTable : public ::testing::TestWithParam<KeyRow> {};

// The list of requests needs no clearing here: the rig stores no calibration, so its start-up
// asked for nothing.
TEST_P(KeyActionTable, StartsTheCalibrationAndAnswersTheProjector)
{
    const KeyRow& row = GetParam();
    EventRig events(row.nModules);
    QSignalSpy answers(&events.rig.ctl(), &TrackingController::resultKeySendToPJStart);
    events.rig.ctl().keyAction(row.nKey);
    std::vector<bool> seen;
    // Each entry of the spy is one emission's argument list, and its first argument is the answer.
    for (const QList<QVariant>& args : answers)
        seen.push_back(args.at(0).toBool());
    EXPECT_EQ(seen, row.answers);
    if (row.expected)
        EXPECT_EQ(events.transitions, std::vector<Transition>{*row.expected});
    else
        EXPECT_TRUE(events.transitions.empty());
    EXPECT_EQ(events.rig.ctl().keyStarted(), row.bKeyStartedAfter);
}

// With two cameras the answered manual key is told no at once, yet the calibration starts all the
// same, so nothing is owed afterwards. With one camera the answer is held back. An unknown key
// does nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyActionTable,
    ::testing::Values(KeyRow{"Manual", 1, kKeyManualCalibration, Transition{0, L, -1}, {}, false},
                      KeyRow{"Auto", 1, kKeyAutoCalibration, Transition{0, A, -1}, {}, false},
                      KeyRow{"ManualAnsweredOneCamera", 1, kKeyManualCalibrationAnswered,
                             Transition{0, L, -1}, {}, true},
                      KeyRow{"ManualAnsweredTwoCameras", 2, kKeyManualCalibrationAnswered,
                             Transition{0, L, -1}, {false}, false},
                      KeyRow{"AutoAnsweredOneCamera", 1, kKeyAutoCalibrationAnswered,
                             Transition{0, A, -1}, {}, true},
                      KeyRow{"Unknown", 1, 3044, std::nullopt, {}, false}),
    [](const auto& info) { return std::string(info.param.pName); });

// Two keys are pressed but one answer is expected: the answered key is refused with false, while
// the plain key is dropped silently.
TEST(KeyActions, WithoutCamerasTheAnsweredKeysSayNo)
{
    EventRig events(1);
    events.rig.ctl().controlEvent(ControlEvent::Suspend, 0);
    QSignalSpy answers(&events.rig.ctl(), &TrackingController::resultKeySendToPJStart);
    events.rig.ctl().keyAction(kKeyAutoCalibrationAnswered);
    events.rig.ctl().keyAction(kKeyManualCalibration);
    ASSERT_EQ(answers.count(), 1);
    EXPECT_FALSE(answers.at(0).at(0).toBool());
    EXPECT_TRUE(events.transitions.empty());
}

TEST(KeyActions, MountingKeysSetBothFlagsAndTogglesFlip)
{
    EventRig events(1);
    ConfigStore& config = events.rig.config();
    // Neighbouring rows differ in one flag only, so a key that set just one flag and left the
    // other alone could go unnoticed for that step; both flags are therefore compared after each
    // key.
    const struct {
        unsigned nKey;
        bool bCeiling, bRear;
    } rows[] = {{kKeyMountFloorFront, false, false},
                {kKeyMountFloorRear, false, true},
                {kKeyMountCeilingRear, true, true},
                {kKeyMountCeilingFront, true, false}};
    for (const auto& row : rows) {
        events.rig.ctl().keyAction(row.nKey);
        EXPECT_EQ(config.checkCeiling(), row.bCeiling) << row.nKey;
        EXPECT_EQ(config.checkRear(), row.bRear) << row.nKey;
    }
    // Read first, so the test checks the toggle and does not depend on the setting's default.
    const bool bSave = config.trackingSave();
    events.rig.ctl().keyAction(kKeyToggleSaveTracking);
    EXPECT_EQ(config.trackingSave(), !bSave);
    // Toggling the saving must not touch tracking itself, which is still on until its own key is
    // pressed.
    EXPECT_TRUE(events.rig.ctl().trackingEnabled());
    events.rig.ctl().keyAction(kKeyToggleTracking);
    EXPECT_FALSE(events.rig.ctl().trackingEnabled());
    events.rig.ctl().keyAction(kKeyToggleTracking);
    EXPECT_TRUE(events.rig.ctl().trackingEnabled());
}

// ---- state entries

TEST(StateChange, StatesOutsideOneToSixLeaveTheControllerIdle)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    // The values just below and just above the valid range of 1 to 6.
    for (int eNext : {0, 7}) {
        rig.ctl().threadStateChange(0, static_cast<WorkerState>(eNext), -1);
        EXPECT_EQ(rig.ctl().state(), WorkerState::Idle) << eNext;
        EXPECT_FALSE(rig.ctl().workerRunning()) << eNext;
    }
}

TEST(StateChange, TableOfTheNamedCameraGoesOutBeforeTheState)
{
    ControllerRig rig(2);
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    // A reference into the learner's own matrix, so filling it changes what the next table is
    // built from.
    cv::Mat& blockMax = rig.ctl().learner().blockMax();
    blockMax.setTo(20);
    // Builds the table of camera 1 only, and in the controller's memory: the module has not
    // received it yet.
    rig.ctl().learner().buildThresholdTable(1, {});

    // With -1 as the table, nothing is sent, and the module's map of camera 1 stays empty.
    rig.ctl().threadStateChange(0, WorkerState::Idle, -1);
    EXPECT_EQ(rig.sim().projector().command("truth map 1"), "ok enabled=0");
    // The state names camera 0 and the table names camera 1. Only camera 1 may receive it, with
    // every block enabled, and it goes out even though the state Idle starts no worker.
    rig.ctl().threadStateChange(0, WorkerState::Idle, 1);
    EXPECT_EQ(rig.sim().projector().command("truth map 0"), "ok enabled=0");
    EXPECT_EQ(rig.sim().projector().command("truth map 1"), "ok enabled=" + std::to_string(kBlockCount));
}

// The module modes a state entry sends, by the pen/touch setting and the
// running procedure.
struct EntryModeRow {
    const char* pName;
    int nModules;
    int nPenTouchMode;
    ControlEvent eEvent;  // raised after the start-up (stored calibration)
    int nParam;
    std::vector<ModuleMode> sent;  // in order; Stop lines left out
};

void PrintTo(const EntryModeRow& row, std::ostream* pOut)
{
    *pOut << row.pName;
}

// Reads the modes back from the link's log lines, in the order they were sent. Stop is left out,
// so that rows list only the modes that start something.
std::vector<ModuleMode> modesSent(const LogCapture& log)
{
    std::vector<ModuleMode> modes;
    for (const std::string& line : log.lines()) {
        const std::size_t at = line.find(" mode ");
        // rfind with position 0 matches only at the start of the line, so other log lines that
        // merely contain the word are skipped.
        if (line.rfind("link: camera ", 0) != 0 || at == std::string::npos)
            continue;
        // The searched text is six characters long, so the number starts at at + 6. In "link:
        // camera 0 mode 3" the match is at 14 and the number at 20. stoi stops at the first
        // character that is no digit, but throws if no number follows.
        const auto eMode = static_cast<ModuleMode>(std::stoi(line.substr(at + 6)));
        if (eMode != ModuleMode::Stop)
            modes.push_back(eMode);
    }
    return modes;
}

class EntryModeTable : public ::testing::TestWithParam<EntryModeRow> {};

// Uses the plain rig, with the real state slot connected, so the event really enters its state and
// sends the module its mode.
TEST_P(EntryModeTable, SendsTheModeOfTheStateAndTheSetting)
{
    const EntryModeRow& row = GetParam();
    ControllerRig rig(row.nModules);
    // Comes before the calibration is stored. With one in place, the start-up would already enter
    // learning and start a worker.
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    EventRig::storeCalibrationOf(rig);
    rig.config().setPenTouchMode(row.nPenTouchMode);
    // Opened after the set-up, so the modes sent while connecting do not count.
    LogCapture log;
    rig.ctl().controlEvent(row.eEvent, row.nParam);
    // Ends the worker before the log is read, so no further line can arrive during the comparison.
    rig.ctl().stopWorker();
    EXPECT_EQ(modesSent(log), row.sent);
}

// Tracking sends its mode to each camera, hence two entries for two modules. Learning addresses
// only the camera named, so the two-camera manual row expects a single mode.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryModeTable,
    ::testing::Values(
        EntryModeRow{"PenSensing", 1, kPenTouchModePen, ControlEvent::ReSense, 0, {ModuleMode::Learning}},
        EntryModeRow{"FingerSensing", 1, kPenTouchModeFinger, ControlEvent::ReSense, 0, {ModuleMode::FingerLearning}},
        // The manual calibration learns for the pen even in finger mode.
        EntryModeRow{"FingerManualRequest", 1, kPenTouchModeFinger, ControlEvent::ManualCalibration, 0,
                     {ModuleMode::Learning}},
        EntryModeRow{"FingerManualNextCamera", 2, kPenTouchModeFinger, ControlEvent::ManualNextCamera, 0,
                     {ModuleMode::Learning}},
        EntryModeRow{"PenTracking", 1, kPenTouchModePen, ControlEvent::SensingDone, 0, {ModuleMode::PenTracking}},
        EntryModeRow{"FingerTracking", 2, kPenTouchModeFinger, ControlEvent::SensingDone, 0,
                     {ModuleMode::FingerTracking, ModuleMode::FingerTracking}},
        // A stored value that is neither: no tracking mode is guessed.
        EntryModeRow{"UnknownPenTouchModeTwo", 1, 2, ControlEvent::SensingDone, 0, {}},
        EntryModeRow{"UnknownPenTouchModeNegative", 1, -1, ControlEvent::SensingDone, 0, {}}),
    [](const auto& info) { return std::string(info.param.pName); });

// The engineer's views: a register change while the output kind stays, a
// restart with the other output when it changes.
TEST(StateChange, EngineerViewsSendTheirOwnModes)
{
    struct Row {
        bool bStartRaw;
        int nView;
        ModuleMode eSent;
    };
    const Row rows[] = {
        {true, 0, ModuleMode::ViewAlignmentRegisters},
        {true, 1, ModuleMode::ViewAutoCalibrationRegisters},
        {true, 2, ModuleMode::ViewPenRegisters},
        {true, 3, ModuleMode::ViewFingerRegisters},
        {true, 4, ModuleMode::PenTracking},
        {true, 5, ModuleMode::FingerTracking},
        {false, 0, ModuleMode::AlignmentGrey},
        {false, 1, ModuleMode::AutoCalibration},
        {false, 2, ModuleMode::ViewPenGrey},
        {false, 3, ModuleMode::ViewFingerGrey},
        {false, 4, ModuleMode::ViewPenRegisters},
        {false, 5, ModuleMode::ViewFingerRegisters},
    };
    // One controller serves all rows. Each row starts the alignment afresh and stops its worker at
    // the end, so the output kind of one row does not carry over to the next.
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    for (const Row& row : rows) {
        rig.ctl().startAlignment(0, row.bStartRaw);
        // Begins after startAlignment, which sends a mode of its own. Only the change of view is
        // compared.
        LogCapture log;
        rig.ctl().setAlignmentViewMode(0, row.nView, true);
        EXPECT_EQ(modesSent(log), std::vector<ModuleMode>{row.eSent})
            << (row.bStartRaw ? "grey" : "spots") << " view " << row.nView;
        rig.ctl().stopWorker();
    }
}

// Entering tracking with the nine-point model drops the camera regions; the
// sixteen-point model keeps them.
TEST(StateChange, TrackingWithTheNinePointModelResetsTheRegions)
{
    for (const int nCalibAction : {2, 3}) {
        ControllerRig rig;
        rig.ctl().controlEvent(ControlEvent::StartUp, 0);
        rig.config().setLensSelect(0);
        rig.config().setCalibAction(nCalibAction);
        const RoiRect region{5, 6, 100, 80};
        // cameraRoi gives a writable reference, so a region that differs from the default can be
        // put in place before tracking is entered.
        static_cast<HandlerHost&>(rig.ctl()).cameraRoi(0) = region;
        rig.ctl().threadStateChange(0, WorkerState::Tracking, -1);
        rig.ctl().stopWorker();
        // Reset: the whole frame.
        EXPECT_EQ(rig.ctl().regionOfInterest(0) == RoiRect{}, nCalibAction == 2) << nCalibAction;
        EXPECT_EQ(rig.ctl().regionOfInterest(0) == region, nCalibAction == 3) << nCalibAction;
    }
}

TEST(StateChange, TouchInjectionComesFromThePointerSide)
{
    ControllerRig rig;
    EXPECT_FALSE(rig.ctl().touchInjectionAvailable());
    // Set before the new controller is made. The recording pointer belongs to the rig, so the
    // setting is still there when makeController replaces the controller.
    rig.pointer.bTouch = true;
    rig.makeController();
    EXPECT_TRUE(rig.ctl().touchInjectionAvailable());
}

// ---- the fixed frame

struct FrameRow {
    double w, h;
    FixedFrame expected;
};

// The screen is scaled to fit 1280 x 800 with its shape kept, and centred along the side that does
// not fill. For 1920 x 1080 the height is 1280 * 1080 / 1920 = 720, which leaves 40 above. For
// 1024 x 768 the width is about 1066.67, which leaves about 106.67 at the left.
TEST(FixedFrameRule, PlacesScreenZeroInTheReferenceFrame)
{
    const FrameRow rows[] = {
        {1280, 800, {0, 0, 1280, 800}},
        {1920, 1200, {0, 0, 1280, 800}},
        {1920, 1080, {0, 400.0 - 1280.0 * 1080 / 1920 / 2, 1280, 1280.0 * 1080 / 1920}},
        {1024, 768, {(1280.0 - 800.0 * 1024 / 768) / 2, 0, 800.0 * 1024 / 768, 800}},
    };
    for (const FrameRow& row : rows) {
        const FixedFrame f = computeFixedFrame(row.w, row.h);
        // The expected values are written as expressions and not as rounded decimals, because this
        // comparison tolerates only a few units in the last place.
        EXPECT_DOUBLE_EQ(f.x0, row.expected.x0) << row.w << "x" << row.h;
        EXPECT_DOUBLE_EQ(f.y0, row.expected.y0) << row.w << "x" << row.h;
        EXPECT_DOUBLE_EQ(f.w0, row.expected.w0) << row.w << "x" << row.h;
        EXPECT_DOUBLE_EQ(f.h0, row.expected.h0) << row.w << "x" << row.h;
    }
}

}  // namespace
