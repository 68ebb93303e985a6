// The controller driving the virtual projector: start-up with and without a
// stored calibration, the calibration chains with stand-in handlers, where
// the calibration is kept (module user area or param.ini), stopping a worker
// stuck in a read, unplug and replug, suspend and resume, alignment images.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include "controller-rig.h"
#include "test-threads.h"

using namespace slate;
using namespace slate::test;

namespace {

using Transition = std::tuple<int, WorkerState, int>;

// Every (camera, state, table) the controller asked for, in order.
struct TransitionLog {
    explicit TransitionLog(TrackingController& ctl)
    {
        QObject::connect(&ctl, &TrackingController::callChangeNextThreadState, &ctl,
                         [this](int d, WorkerState s, int t) { all.emplace_back(d, s, t); });
    }
    std::vector<Transition> all;
};

std::vector<std::string> filtered(const std::vector<std::string>& log, const std::string& strPrefix)
{
    std::vector<std::string> out;
    for (const std::string& s : log)
        if (s.rfind(strPrefix, 0) == 0)
            out.push_back(s);
    return out;
}

}  // namespace

TEST(ControllerSim, StartUpWithoutStoredCalibrationAsksForOne)
{
    ControllerRig rig;
    TransitionLog transitions(rig.ctl());
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);

    EXPECT_TRUE(rig.ctl().connected());
    EXPECT_EQ(rig.config().count(), 1);
    EXPECT_EQ(rig.config().firmwareVersion(0), "1.23");
    EXPECT_TRUE(rig.ctl().needCalibration());
    EXPECT_TRUE(transitions.all.empty());
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
    EXPECT_EQ(rig.ui.log, (std::vector<std::string>{"register"}));
}

// Event 10 to tracking with one module; the calibration lands in the
// module's user area, and a new controller on a restarted projector goes
// straight to sensing and tracking with it.
TEST(ControllerSim, AutomaticCalibrationIsKeptInTheModuleAndUsedAfterARestart)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    ASSERT_TRUE(rig.ctl().needCalibration());

    TransitionLog transitions(rig.ctl());
    QSignalSpy saves(&rig.ctl(), &TrackingController::callSaveFirmwareParam);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    ASSERT_TRUE(rig.tracks());

    EXPECT_EQ(transitions.all, (std::vector<Transition>{{0, WorkerState::AutoCalibration, -1},
                                                         {0, WorkerState::Learning, -1},
                                                         {0, WorkerState::Tracking, 0}}));
    EXPECT_EQ(saves.count(), 1);
    EXPECT_TRUE(rig.ctl().calibration().fitted());
    EXPECT_EQ(rig.window().log(),
              (std::vector<std::string>{"prepare 0 0", "grid 1", "show", "paint 1", "paint 3", "hide",
                                        "prepare 0 1", "show", "hide"}));
    // The module holds the table the sensing pass learned.
    EXPECT_NE(rig.sim().projector().command("truth map 0"), "ok enabled=0");
    EXPECT_FALSE(QFile::exists(rig.config().paramFilePath()));

    const std::array<CalPoint, kCalibPointCount> points = rig.config().camera(0).USImage;
    const RoiRect region = rig.config().roiRect(0);
    rig.stopController();
    rig.startProjector(controllerScenario(1));
    rig.makeController();
    TransitionLog restarted(rig.ctl());
    ASSERT_TRUE(rig.startUpToTracking());

    EXPECT_FALSE(rig.ctl().needCalibration());
    EXPECT_EQ(restarted.all, (std::vector<Transition>{{0, WorkerState::Learning, -1}, {0, WorkerState::Tracking, 0}}));
    EXPECT_EQ(rig.config().calibAction(), 3);
    EXPECT_EQ(rig.config().cornerCount(0), 16);
    EXPECT_EQ(rig.config().roiRect(0), region);
    EXPECT_EQ(rig.ctl().regionOfInterest(0), region);
    for (int k = 0; k < kCalibPointCount; ++k) {
        // The module keeps whole camera pixels.
        EXPECT_NEAR(rig.config().imagePoint(0, k).x, points[k].x, 0.5) << k;
        EXPECT_NEAR(rig.config().imagePoint(0, k).y, points[k].y, 0.5) << k;
    }
    EXPECT_TRUE(rig.ctl().calibration().fitted());
}

// Long bridge strings leave the user area too small for the block: the
// calibration is kept in param.ini, for this module only, and a restart
// tracks from it without asking for a new one.
TEST(ControllerSim, AUserAreaTooSmallKeepsTheCalibrationInParamIni)
{
    const std::string strScenario = controllerScenario(
        1, "Manufacturer = Projector Camera Modules Co Ltd\n"
           "Description = Interactive Projector Infrared Camera Module With A Long Name\n");
    RigOptions options = scriptedOptions(1, false);
    options.strScenario = strScenario;
    ControllerRig rig(options);
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    ASSERT_TRUE(rig.ctl().needCalibration());
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    ASSERT_TRUE(QFile::exists(rig.config().paramFilePath()));
    const RoiRect region = rig.config().roiRect(0);
    const CalPoint corner = rig.config().imagePoint(0, 15);

    rig.stopController();
    rig.startProjector(strScenario);
    rig.makeController(false);
    ASSERT_TRUE(rig.startUpToTracking());
    EXPECT_FALSE(rig.ctl().needCalibration());
    EXPECT_EQ(rig.config().roiRect(0), region);
    EXPECT_NEAR(rig.config().imagePoint(0, 15).x, corner.x, 0.5);  // whole pixels in the file
    EXPECT_TRUE(rig.ctl().calibration().fitted());

    // Another module on this computer: the file is not its calibration.
    rig.stopController();
    rig.startProjector(controllerScenario(1, "Serial = OTHER001\nManufacturer = Projector Camera Modules Co Ltd\n"
                                             "Description = Interactive Projector Infrared Camera Module With A Long Name\n"));
    rig.makeController(false);
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    EXPECT_TRUE(rig.ctl().needCalibration());
}

// Two modules: both calibrated in turn, the result in param.ini with both
// serials; a restarted controller tracks both cameras from it.
TEST(ControllerSim, TwoModulesKeepTheirCalibrationInParamIni)
{
    ControllerRig rig(2);
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    ASSERT_EQ(rig.config().count(), 2);
    ASSERT_TRUE(rig.ctl().needCalibration());

    TransitionLog transitions(rig.ctl());
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    ASSERT_TRUE(rig.tracks());
    EXPECT_EQ(transitions.all, (std::vector<Transition>{{0, WorkerState::AutoCalibration, -1},
                                                         {0, WorkerState::Learning, -1},
                                                         {1, WorkerState::AutoCalibration, 0},
                                                         {1, WorkerState::Learning, -1},
                                                         {1, WorkerState::Tracking, 1}}));

    ASSERT_TRUE(QFile::exists(rig.config().paramFilePath()));
    QSettings param(rig.config().paramFilePath(), QSettings::IniFormat);
    EXPECT_EQ(param.value("Configuration/SerialNumber1").toString(), "CTL00001");
    EXPECT_EQ(param.value("Configuration/SerialNumber2").toString(), "CTL00002");
    EXPECT_EQ(param.value("Configuration/CornerCount2").toInt(), 16);
    EXPECT_EQ(param.value("USImage_1/No5.X").toInt(), qRound(rig.config().imagePoint(1, 5).x));

    // Every dispatch waited for both cameras' frames.
    const RecordingSpotSeam::Seen seen = rig.spots.seen();
    for (int nCameras : seen.dispatchCameras)
        ASSERT_EQ(nCameras, 2);
    EXPECT_LE(std::abs(seen.nFrames[0] - seen.nFrames[1]), 1);

    rig.startProjector(controllerScenario(2));
    rig.makeController(false);
    TransitionLog restarted(rig.ctl());
    ASSERT_TRUE(rig.startUpToTracking());
    EXPECT_FALSE(rig.ctl().needCalibration());
    EXPECT_EQ(restarted.all, (std::vector<Transition>{{0, WorkerState::Learning, -1},
                                                       {1, WorkerState::Learning, 0},
                                                       {1, WorkerState::Tracking, 1}}));
}

// The detection never finds the dots: four attempts with the retry count
// handed to the state entry, then the box says the dots were not found;
// "by hand" starts the manual calibration, which runs through to tracking.
TEST(ControllerSim, FailedDetectionRetriesThenOffersManualCalibration)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ui.eFailureAnswer = FailureAnswer::CalibrateByHand;
    rig.handlers().eAuto = ScriptedHandlers::AutoOutcome::NotFound;
    TransitionLog transitions(rig.ctl());

    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));

    EXPECT_EQ(filtered(rig.handlers().log(), "enter"),
              (std::vector<std::string>{"enter 3 camera 0 retry 0", "enter 3 camera 0 retry 1",
                                        "enter 3 camera 0 retry 2", "enter 3 camera 0 retry 3",
                                        "enter 2 camera 0"}));
    EXPECT_EQ(rig.ui.boxes(), (std::vector<std::string>{"box FEEDBACK/FB2 [FEEDBACK/FB5|FEEDBACK/FB4]"}));
    EXPECT_EQ(transitions.all, (std::vector<Transition>{{0, WorkerState::AutoCalibration, -1},
                                                         {0, WorkerState::AutoCalibration, -1},
                                                         {0, WorkerState::AutoCalibration, -1},
                                                         {0, WorkerState::AutoCalibration, -1},
                                                         {0, WorkerState::Learning, -1},
                                                         {0, WorkerState::ManualCapture, 0},
                                                         {0, WorkerState::Learning, -1},
                                                         {0, WorkerState::Tracking, 0}}));
    EXPECT_EQ(rig.ctl().autoRetry(), 0);
    EXPECT_EQ(rig.config().calibAction(), 2);
}

TEST(ControllerSim, DeclinedManualCalibrationLeavesTheControllerIdle)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.handlers().eAuto = ScriptedHandlers::AutoOutcome::NotFound;
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitFor([&] { return !rig.ui.boxes().empty(); }));
    rig.waitFor([] { return false; }, 200);
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
    EXPECT_EQ(rig.ui.log.back(), "delete box");
}

TEST(ControllerSim, UnplugAndReplugLeaveAWorkingController)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));

    rig.sim().module(0).unplug();
    rig.ctl().controlEvent(ControlEvent::DevicesChanged, 0);
    EXPECT_FALSE(rig.ctl().connected());
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
    EXPECT_EQ(rig.config().count(), 0);

    rig.sim().module(0).plug();
    rig.ctl().controlEvent(ControlEvent::DevicesChanged, 0);
    EXPECT_TRUE(rig.ctl().connected());
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    EXPECT_TRUE(rig.tracks());
    EXPECT_EQ(rig.sim().overlaps(), 0);
}

// Unplugged and plugged back while nobody looked (the GUI thread was busy):
// the count is what it was, but the handle is dead.
TEST(ControllerSim, AReplugThatLeftTheCountAsItWasStillReconnects)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    rig.ctl().stopWorker();
    EXPECT_FALSE(rig.ctl().modulesLost());

    rig.sim().module(0).unplug();
    rig.sim().module(0).plug();
    EXPECT_TRUE(rig.ctl().modulesLost());
    rig.ctl().controlEvent(ControlEvent::DevicesChanged, 0);
    EXPECT_TRUE(rig.ctl().connected());
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    EXPECT_TRUE(rig.tracks());
    EXPECT_EQ(rig.sim().overlaps(), 0);
}

TEST(ControllerSim, SuspendAndResumeLeaveAWorkingController)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    const int nReleases = rig.spots.seen().nReleases;

    rig.ctl().controlEvent(ControlEvent::Suspend, 0);
    EXPECT_FALSE(rig.ctl().connected());
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
    EXPECT_EQ(rig.spots.seen().nReleases, nReleases + 1);

    rig.ctl().controlEvent(ControlEvent::Resume, 0);
    EXPECT_TRUE(rig.ctl().connected());
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    EXPECT_TRUE(rig.tracks());
    EXPECT_EQ(rig.sim().overlaps(), 0);
}

// Grey view, then the engineer's switch to the spot-run view and back.
TEST(ControllerSim, AlignmentImagesInGreyAndSpotViews)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    QSignalSpy images(&rig.ctl(), &TrackingController::updateAlignImage);

    rig.ctl().startAlignment(0, true);
    ASSERT_TRUE(rig.waitFor([&] { return images.count() >= 3; }));
    EXPECT_FALSE(rig.ctl().outputSpotsNow());
    EXPECT_EQ(images.last().at(0).value<QImage>().size(), QSize(640, 480));

    rig.ctl().setAlignmentViewMode(0, 4, true);
    EXPECT_TRUE(rig.ctl().outputSpotsWanted());
    ASSERT_TRUE(rig.waitFor([&] { return rig.ctl().outputSpotsNow(); }));
    const int nGrey = rig.handlers().alignImages();
    ASSERT_TRUE(rig.waitFor([&] { return rig.handlers().alignImages() >= nGrey + 3; }));

    rig.ctl().setAlignmentViewMode(0, 0, true);
    ASSERT_TRUE(rig.waitFor([&] { return !rig.ctl().outputSpotsNow(); }));
    rig.ctl().stopWorker();
    EXPECT_EQ(rig.sim().overlaps(), 0);
}

// A note the worker queued before a pause belongs to the pass that goes on
// after it: a register write in between must not drop it.
TEST(ControllerSim, APauseKeepsTheNotesOfThePassItResumes)
{
    ControllerRig rig;
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().startAlignment(0, true);
    ASSERT_TRUE(rig.waitForState(WorkerState::Alignment));
    TransitionLog transitions(rig.ctl());
    LogCapture log;

    static_cast<HandlerHost&>(rig.ctl()).raiseControlEvent(ControlEvent::ManualCapture, 0);
    rig.ctl().writeSensorRegister(0, "10", "20");
    ASSERT_TRUE(rig.waitForState(WorkerState::ManualCapture, 5000));

    EXPECT_EQ(transitions.all, (std::vector<Transition>{{0, WorkerState::ManualCapture, 0}}));
    EXPECT_FALSE(log.contains("dropped a note"));
    rig.ctl().stopWorker();
}

// ---- bounds: nothing waits for a module that does not answer

RigOptions quickBounds()
{
    RigOptions options;
    options.bounds.nReadStallMs = 400;
    options.bounds.nWatchIntervalMs = 50;
    options.bounds.nAutoCalibrationAttemptMs = 400;
    options.bounds.nLearningMs = 400;
    options.bounds.nReconnectDelayMs = 100;
    return options;
}

// Far below the 30 s stalls of these tests: the stall bound and the work
// around it, in a slow build too.
constexpr qint64 kGuiHeldAtMostMs = 2000 * kBuildSlowdown;

// The quick bounds, but the shipped learning bound: the tests that use it
// go through learning passes without testing them, and 11 frames in 400 ms
// is too tight for a sanitizer build on a busy machine.
RigOptions sanitizerProofBounds()
{
    RigOptions options = quickBounds();
    options.bounds.nLearningMs = StateBounds{}.nLearningMs;
    return options;
}

long notices(const ControllerRig& rig)
{
    return std::count_if(rig.ui.log.begin(), rig.ui.log.end(),
                         [](const std::string& s) { return s.rfind("notice ", 0) == 0; });
}

// A read that hangs for 4 s while the worker is stopped: the stop gives the
// module up once the read is older than the stall bound (closing it ends the
// read), the module gets no command while the worker is in the read, and the
// loss follows the stop: one notice, connected again.
TEST(ControllerBounds, StopWorkerGivesUpAStalledReadWithoutCommandingTheModule)
{
    RigOptions options = sanitizerProofBounds();
    options.bRealSleeps = true;
    ControllerRig rig(options);
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().startLightPenCheck();
    ASSERT_TRUE(rig.waitForState(WorkerState::LightPenCheck));
    ASSERT_TRUE(rig.waitFor([&] { return rig.sim().calls("FT_Read") > 50; }));
    LogCapture log;

    rig.sim().module(0).stallNextRead(4000);
    rig.waitFor([] { return false; }, 100);
    rig.sleeper.clear();
    const int nWritesBefore = rig.sim().calls("FT_Write");
    rig.ctl().stopWorker();

    EXPECT_FALSE(rig.ctl().workerRunning());
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
    EXPECT_FALSE(rig.ctl().connected());
    const std::vector<int> waits = rig.sleeper.waits();
    // The rig scales the bounds in a slow build.
    const int nPollsToTheBound = options.bounds.nReadStallMs * kBuildSlowdown / WorkerRunner::kStopPollMs;
    EXPECT_LE(waits.size(), std::size_t(nPollsToTheBound)) << "never the whole 3 s poll";
    EXPECT_EQ(waits, std::vector<int>(waits.size(), WorkerRunner::kStopPollMs));
    // Only the close met the read (it ends it); the module got no command.
    EXPECT_EQ(rig.sim().calls("FT_Write"), nWritesBefore);
    EXPECT_FALSE(log.contains("module lost")) << "not from inside the stop";

    ASSERT_TRUE(rig.waitFor([&] { return rig.ctl().connected(); }));
    EXPECT_EQ(log.count("module lost: a read has not come back"), 1);
    EXPECT_EQ(notices(rig), 1);
}

// A read that hangs for far longer than the bound: the module is closed,
// which ends the read, and connected again; the pen is back long before the
// stall would have ended.
TEST(ControllerBounds, AReadStallIsALostModuleThatIsConnectedAgain)
{
    ControllerRig rig(quickBounds());
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    LogCapture log;

    rig.sim().module(0).stallNextRead(30000);
    ASSERT_TRUE(rig.waitFor([&] { return notices(rig) > 0; }, 15000));
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking, 15000));
    EXPECT_TRUE(rig.tracks());
    EXPECT_EQ(notices(rig), 1);
    EXPECT_EQ(rig.ui.log.back(), "notice CONTROLLER/CT1");
    EXPECT_TRUE(log.contains("module lost: a read has not come back"));
    EXPECT_TRUE(rig.ctl().connected());
}

// The longest the GUI thread went without serving its events while alive.
class GuiGapMeter {
public:
    GuiGapMeter()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_nLongestMs = std::max(m_nLongestMs, m_since.restart());
        });
        m_since.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_nLongestMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_nLongestMs = 0;
};

// The same hung read, but the next read after it is armed is the one a state
// entry's mode change would make, and the attempt's deadline either comes
// after the stall watch (as with the shipped bounds) or during the stall
// (the halt then finds the pass in the read). Neither blocks the GUI thread,
// and the stall is still a lost module that is connected again.
TEST(ControllerBounds, AReadStallAtAModeChangeLeavesTheGuiServedAndReconnects)
{
    struct Row {
        const char* pWhen;
        int nAttemptMs;
    };
    for (const Row& row : {Row{"watch first", 5000}, Row{"deadline in the stall", 400}}) {
        RigOptions options = sanitizerProofBounds();
        options.bounds.nAutoCalibrationAttemptMs = row.nAttemptMs;
        ControllerRig rig(options);
        rig.ctl().controlEvent(ControlEvent::StartUp, 0);
        rig.ctl().requestAutoCalibration();
        ASSERT_TRUE(rig.waitForState(WorkerState::Tracking)) << row.pWhen;
        rig.ctl().stopWorker();
        LogCapture log;
        GuiGapMeter gaps;

        rig.sim().module(0).stallNextRead(30000);
        rig.ctl().requestAutoCalibration();
        ASSERT_TRUE(rig.waitFor([&] { return notices(rig) > 0; }, 15000)) << row.pWhen;
        ASSERT_TRUE(rig.waitForState(WorkerState::Tracking, 15000)) << row.pWhen;
        EXPECT_TRUE(rig.tracks()) << row.pWhen;
        EXPECT_EQ(notices(rig), 1) << row.pWhen;
        EXPECT_EQ(log.count("module lost: a read has not come back"), 1) << row.pWhen;
        EXPECT_TRUE(rig.ctl().connected()) << row.pWhen;
        // Far below the 30 s of the stall: no call on the GUI thread waited for it.
        EXPECT_LT(gaps.longestMs(), kGuiHeldAtMostMs) << row.pWhen;
    }
}

// A module whose read hangs as it is connected: the version query gives it
// up within the stall bound, a failed connect with the one notice, and the
// module is connected again and calibrates.
TEST(ControllerBounds, AReadStallAtConnectIsAFailedConnectThatIsTriedAgain)
{
    ControllerRig rig(sanitizerProofBounds());
    LogCapture log;
    rig.sim().module(0).stallNextRead(30000);
    QElapsedTimer startUp;
    startUp.start();
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    EXPECT_LT(startUp.elapsed(), kGuiHeldAtMostMs);
    EXPECT_TRUE(log.contains("module lost: the firmware version has not come back"));
    EXPECT_EQ(notices(rig), 1);
    ASSERT_TRUE(rig.waitFor([&] { return rig.ctl().connected(); }));
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    EXPECT_TRUE(rig.tracks());
    EXPECT_EQ(notices(rig), 1);
}

// Refused writes while the automatic calibration starts: the step fails, it
// is never reported as a success, the module is connected again, one notice.
TEST(ControllerBounds, RefusedModeWritesFailTheStepAndReconnect)
{
    ControllerRig rig(quickBounds());
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    LogCapture log;

    rig.sim().module(0).failWrites(1000);
    rig.ctl().requestAutoCalibration();
    rig.waitFor([] { return false; }, 300);

    EXPECT_FALSE(log.contains("auto calibration success"));
    EXPECT_TRUE(log.contains("module lost: a mode change was refused"));
    EXPECT_EQ(notices(rig), 1);
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
    EXPECT_TRUE(rig.ctl().connected());
    EXPECT_EQ(rig.sim().overlaps(), 0);
}

// A module that keeps refusing is tried a bounded number of times, then
// left closed: an event with the count as it was (a poll held up by the
// connecting itself) does not start another round; a replug does.
TEST(ControllerBounds, AModuleThatKeepsRefusingIsTriedABoundedNumberOfTimes)
{
    ControllerRig rig(quickBounds());
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    LogCapture log;

    rig.sim().module(0).failWrites(100000);
    rig.ctl().requestReSense(0);
    const int nLosses = 1 + TrackingController::kReconnectAttempts;
    ASSERT_TRUE(rig.waitFor([&] { return log.contains("left closed"); }, 10000));
    rig.waitFor([] { return false; }, 500);
    rig.ctl().controlEvent(ControlEvent::DevicesChanged, -1);
    rig.waitFor([] { return false; }, 300);
    EXPECT_EQ(log.count("module lost: a mode change was refused"), nLosses);
    EXPECT_FALSE(rig.ctl().connected());
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
    EXPECT_EQ(notices(rig), 1);

    rig.sim().module(0).clearFaults();
    rig.sim().module(0).unplug();
    rig.ctl().controlEvent(ControlEvent::DevicesChanged, -1);
    rig.sim().module(0).plug();
    rig.ctl().controlEvent(ControlEvent::DevicesChanged, -1);
    EXPECT_TRUE(rig.ctl().connected());
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    EXPECT_TRUE(rig.tracks());
}

// Unplugged while a state began and plugged back before the count poll saw
// it go: the listed count is what it was. The module is connected again by
// the arrival event, or without one by the retry.
class LostWhileUnplugged : public ::testing::TestWithParam<bool> {};

TEST_P(LostWhileUnplugged, TheModuleIsConnectedWhenItComesBack)
{
    const bool bArrivalEvent = GetParam();
    ControllerRig rig(quickBounds());
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    LogCapture log;

    rig.sim().module(0).unplug();
    rig.ctl().requestReSense(0);
    ASSERT_TRUE(log.contains("the module is gone"));
    EXPECT_FALSE(rig.ctl().connected());
    rig.sim().module(0).plug();
    if (bArrivalEvent) {
        rig.ctl().controlEvent(ControlEvent::DevicesChanged, -1);
        EXPECT_TRUE(rig.ctl().connected());
    }
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking, 10000));
    EXPECT_TRUE(rig.tracks());
    EXPECT_EQ(rig.config().count(), 1);
    EXPECT_EQ(rig.sim().overlaps(), 0);
}

INSTANTIATE_TEST_SUITE_P(ControllerBounds, LostWhileUnplugged, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ArrivalEvent") : std::string("NoEventSeen");
                         });

// Frames that never complete: every attempt ends at its bound and counts as
// failed; after the last one the manual calibration is offered.
TEST(ControllerBounds, AnAutomaticCalibrationWithoutFramesEndsWithinItsAttempts)
{
    RigOptions options = quickBounds();
    options.bRealHandlers = true;
    ControllerRig rig(options);
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    TransitionLog transitions(rig.ctl());

    rig.sim().module(0).shortFrames(1000000);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitFor([&] { return !rig.ui.boxes().empty(); }, 20000));
    EXPECT_EQ(std::count(transitions.all.begin(), transitions.all.end(),
                         Transition{0, WorkerState::AutoCalibration, -1}),
              TrackingController::kAutoAttempts);
    EXPECT_EQ(rig.ui.boxes(), (std::vector<std::string>{"box FEEDBACK/FB1 [FEEDBACK/FB5|FEEDBACK/FB4]"}));
    EXPECT_EQ(rig.ctl().state(), WorkerState::Idle);
}

// Frames that never complete during sensing: the pass ends at its bound and
// the module is connected again.
TEST(ControllerBounds, ALearningPassWithoutFramesEndsAtItsBound)
{
    ControllerRig rig(quickBounds());
    rig.ctl().controlEvent(ControlEvent::StartUp, 0);
    rig.ctl().requestAutoCalibration();
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
    LogCapture log;

    rig.sim().module(0).shortFrames(1000000);
    rig.ctl().requestReSense(0);
    ASSERT_TRUE(rig.waitFor([&] { return notices(rig) > 0; }, 15000));
    EXPECT_TRUE(log.contains("module lost: the learning pass got no frames"));
    rig.sim().module(0).clearFaults();
    rig.ctl().controlEvent(ControlEvent::DevicesChanged, -1);
    ASSERT_TRUE(rig.waitForState(WorkerState::Tracking));
}
