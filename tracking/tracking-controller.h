#pragma once
// TrackingController: the tracking engine's controller. It owns the projector
// link and the connection of the modules, has a WorkerRunner run the passes
// that read them (tracking-worker.cpp), and changes state only through the
// control events, which its CalibrationSequencer sequences; the requests of
// its callers are in tracking-controller-requests.cpp.
//
// Threads: the controller lives on the GUI thread; every slot, event and
// module command runs there. The worker only reads the modules and runs the
// state's frame handler. What the worker reports (control events, the
// automatic-calibration stop, alignment images) goes through the runner's
// notes to the GUI thread, in order, so every controller field has one
// writer. The flags the worker's dispatch reads are atomics.

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include "calibration-context.h"
#include "display-metrics.h"
#include "link-projector.h"
#include "platform-library.h"
#include "platform-sleeper.h"
#include "pointer-output.h"
#include "settings-config-store.h"
#include "tracking-autocal.h"
#include "tracking-calibration-sequencer.h"
#include "tracking-control-event.h"
#include "tracking-controller-seams.h"
#include "tracking-flow.h"
#include "tracking-reception.h"
#include "tracking-spot-seam.h"
#include "tracking-threshold.h"
#include "tracking-worker-runner.h"
#include "tracking-worker-state.h"

namespace slate {

class LinkNotifier;

// Key actions of the projector keys.
inline constexpr unsigned kKeyToggleSaveTracking = 3039;
inline constexpr unsigned kKeyManualCalibration = 3040;
inline constexpr unsigned kKeyManualCalibrationAnswered = 3041;
inline constexpr unsigned kKeyAutoCalibration = 3042;
inline constexpr unsigned kKeyAutoCalibrationAnswered = 3043;
inline constexpr unsigned kKeyMountFloorFront = 3045;
inline constexpr unsigned kKeyMountFloorRear = 3046;
inline constexpr unsigned kKeyMountCeilingRear = 3047;
inline constexpr unsigned kKeyMountCeilingFront = 3048;
inline constexpr unsigned kKeyToggleTracking = 3051;

// The stored pen/touch mode.
inline constexpr int kPenTouchModePen = 0;
inline constexpr int kPenTouchModeFinger = 1;

struct ControllerParts {
    // Null: the system's D2XX library.
    std::unique_ptr<LibraryLoader> pLoader;
    LinkNotifier* pNotifier = nullptr;
    // The link's protocol waits and the controller's own.
    Sleeper* pSleeper = &systemSleeper();
    const ScreenProvider* pScreens = &qtScreenProvider();
    ControllerUi* pUi = nullptr;
    // Pointer output the controller makes and owns, with the pen tracker
    // behind the tracking seam; the backends outlive the controller.
    const PointerBackends* pPointerBackends = nullptr;
    // Or seams of the caller's (tests): used when given.
    PointerControl* pPointer = nullptr;
    SpotFrameSeam* pSpotFrames = nullptr;
    std::unique_ptr<CalibrationSurface> pCalibWindow;
    // Null: the real handlers of the alignment and calibration states.
    std::function<std::unique_ptr<StateHandlers>(HandlerHost&, ProjectorLink&, ConfigStore&)>
        makeHandlers;
    StateBounds bounds;
};

class TrackingController : public QObject,
                           public HandlerHost,
                           private WorkerRunner::Owner,
                           private CalibrationSequencer::Host {
    Q_OBJECT

public:
    static constexpr int kDisplayChangeWaitMs = 4000;
    static constexpr int kAutoAttempts = CalibrationSequencer::kAutoAttempts;
    // Connections of a lost module before it tracks again.
    static constexpr int kReconnectAttempts = 3;

    TrackingController(ConfigStore* pConfig, TextProvider* pLang, ControllerParts parts);
    ~TrackingController() override;

    // ---- Part of the main window's and dialogs' command set
    void stopWorker() override;
    void closeDevices();
    void setWhiteboardWindow(quintptr target, bool bIntel);
    WorkerState state() const { return m_pRunner->state(); }
    bool connected() const override { return bConnected.load(); }
    bool needCalibration() const { return bNeedCalibration; }
    void setNeedCalibration(bool b) { bNeedCalibration = b; }
    void deleteMessageBox() override;
    // A module the program holds open no longer answers: it was unplugged
    // and maybe plugged back while nobody looked. Asked only while the
    // worker is idle, which is when the GUI thread may use the modules.
    bool modulesLost();
    // The mounting flags of the one module go to its user area, or with the
    // calibration into param.ini where the user area cannot hold them.
    void saveModuleFlags();

    // False for a value outside the event table: logged as a bug, nothing
    // done.
    bool controlEvent(ControlEvent eEvent, int nParam);
    void startAlignment(int nDevNum, bool bRaw);
    void requestReSense(int nDevNum);
    void requestManualCalibration();
    void requestAutoCalibration();
    void setPenMode();
    void setFingerMode();
    void startLightPenCheck();
    void stopAlignmentIfCalibrated();
    void keyAction(unsigned nKeyActionNo);
    void setAlignmentViewMode(int nDevNum, int nView, bool bModeChange);
    void writeSensorRegister(int nDevNum, QString strAddr, QString strValue);

    // ---- read by the tracking dispatch on the worker thread
    bool trackingEnabled() const { return bTrackingEnabled.load(); }
    // "Windows 8 or later": contacts can be injected as touches.
    bool touchInjectionAvailable() const { return bTouchRoute.load(); }
    bool intel() const { return bIntel.load(); }
    quintptr whiteboardWindow() const { return hTargetWnd.load(); }

    // ---- state for the windows and tests
    Flow flow() const override { return m_pSequencer->flow(); }
    ControlEvent lastEvent() const { return m_pSequencer->lastEvent(); }
    int autoRetry() const { return m_pSequencer->autoRetry(); }
    bool keyStarted() const { return m_pSequencer->keyStarted(); }
    bool rawAlignment() const { return bRawAlignment; }
    bool outputSpotsNow() const { return bRunOutputNow.load(); }
    bool outputSpotsWanted() const { return bRunOutputWanted.load(); }
    bool workerRunning() const { return m_pRunner->running(); }
    const RoiRect& regionOfInterest(int nDevNum) const { return roi[nDevNum]; }
    CalibrationContext& calibration() override { return m_calibration; }
    ProjectorLink& link() { return *pLink; }
    ThresholdLearner& learner() { return m_learner; }
    StateHandlers& stateHandlers() { return *m_pHandlers; }

signals:
    void callSaveFirmwareParam();
    void resultKeySendToPJStart(bool bWait);
    void updateAlignImage(QImage sImage);
    void callAutoCalibrationStop(int nDevNum);
    void callAutoCalibrationFail(int nDevNum);
    void callChangeNextThreadState(int nDevNum, slate::WorkerState eNextState, int nSendWPixelThDevNum);

public slots:
    void calDlgWorkingDone(int devNum);
    void stopAutoCalibration(int nDevNum);
    void failAutoCalibration(int nDevNum);
    void threadStateChange(int nDevNum, slate::WorkerState eNextState, int nSendWPixelThDevNum);
    void FirmwareSave_Param();

private slots:
    // The pattern phase's progress line, on the GUI thread.
    void reportAutoPatternProgress();

private:
    // WorkerRunner::Owner
    bool modulesReadable() const override { return bConnected.load(); }
    void runPass(WorkerState eState, int nDevNum) override;
    void takeNote(const WorkerNote& note) override;
    void readStalled() override;
    void stateOverdue(WorkerState eState, int nDevNum) override;
    void abandonHungRead() override;

    // HandlerHost (worker thread)
    void raiseControlEvent(ControlEvent eEvent, int nParam) override;
    void autoCalibrationStop(int nDevNum) override;
    void alignImage(const QImage& image) override;
    void setFlow(Flow eNewFlow) override;
    CalibrationSurface* calibWindow() override { return pCalibrationWindow.get(); }
    RoiRect& cameraRoi(int nDevNum) override { return roi[nDevNum]; }
    const cv::Mat& learnedPixelMax() const override { return m_learner.pixelMax(); }

    void makePointerOutput(const PointerBackends& backends);

    // ---- connection (tracking-controller.cpp)
    bool connectCameras();
    bool reconnectCameras();
    void openCameras(int nCount);
    void connectionCheck();
    void updateScreenRecords();
    void sendModeToAll(ModuleMode eMode);

    // ---- worker (the passes in tracking-worker.cpp)
    void startWorker(int nDevNum, WorkerState eNewState);
    void withWorkerPaused(const std::function<void()>& fn) { m_pRunner->withPaused(fn); }
    void workerAlignment();
    void workerTracking();
    void workerPieceLoop(const GreyImageHandler& handler);
    void resetCameraState(int nDevNum);

    // ---- CalibrationSequencer::Host (tracking-controller-requests.cpp); its
    // stopWorker, deleteMessageBox and connected are the public ones
    void haltWorker() override { m_pRunner->halt(); }
    void goToState(int nDevNum, WorkerState eNextState, int nTable) override;
    void connectionEvent(ControlEvent eEvent) override;
    int cameraCount() const override;
    bool storedCalibrationValid() const override;
    FailureAnswer askAfterFailedCalibration(CalibrationFailure eWhy, bool bKeyStarted) override;
    void answerProjectorKey(bool bDone) override { emit resultKeySendToPJStart(bDone); }
    void saveCalibration() override { emit callSaveFirmwareParam(); }
    void autoCalibrationFailed(int nDevNum) override { emit callAutoCalibrationFail(nDevNum); }
    // The module stopped answering (a read stall, refused commands, no
    // frames): its handles are closed, which also ends a read that hangs,
    // and it is connected again as on a replug: at once the first time, then
    // after a wait, kReconnectAttempts times in all before it tracks again;
    // after that it is left closed until a replug changes the count. An
    // unplugged one is connected by its arrival, or by the wait's end when
    // it came back unseen.
    void moduleLost(const char* pWhy) override;
    // nListed: the modules listed at the loss.
    void scheduleReconnect(int nListed);
    // The wait for a lost module is over: connected if it is listed.
    void retryLostModule();
    void connectAgain();
    // Closes the open modules' handles once (a read that hangs on them
    // ends); the store keeps them until the worker pass has ended.
    void closeModuleHandles();
    bool commandsRefusedSinceStateEntry() const override;
    int lastDetectionResult() const override;
    bool lastDetectionFoundScreen() const override;
    void autoCalibrationProgress(Flow ePhase, int nAttempt) override;
    void screenSizeChanged(int nWidth, int nHeight) override;
    void sleepMs(int nMs) override { m_pSleeper->sleepMs(nMs); }

    // One module whose user area cannot hold the block keeps it in param.ini.
    void loadSingleModuleParamFile();
    void displayChange();

    // Fields, in the order of the design.
    std::unique_ptr<ProjectorLink> pLink;
    ConfigStore* pConfig;
    TextProvider* pLang;
    QElapsedTimer timerSense;
    QElapsedTimer timerCapture;
    int nMonitorCount = 0;
    FrameAssembler m_frame;
    std::array<ReceptionState, kCameraCount> m_reception{};
    std::atomic<bool> bRunOutputNow{false};
    std::atomic<bool> bRunOutputWanted{false};
    std::atomic<bool> bOutputSwitching{false};
    std::array<std::atomic<bool>, kCameraCount> bFrameReady{};
    std::atomic<quintptr> hTargetWnd{0};
    std::atomic<bool> bConnected{false};
    std::atomic<bool> bTrackingEnabled{true};
    bool bNeedCalibration = false;
    std::atomic<bool> bIntel{false};
    bool bRawAlignment = true;
    std::atomic<bool> bTouchRoute{false};
    std::unique_ptr<CalibrationSurface> pCalibrationWindow;
    std::array<RoiRect, kCameraCount> roi{};

    CalibrationContext m_calibration;
    ThresholdLearner m_learner;
    Sleeper* m_pSleeper;
    const ScreenProvider* m_pScreens;
    ControllerUi* m_pUi;
    PointerControl* m_pPointer;
    SpotFrameSeam* m_pSpotFrames;
    std::unique_ptr<StateHandlers> m_pHandlers;
    std::unique_ptr<PointerOutput> m_pPointerOutput;
    std::unique_ptr<PointerControl> m_pOwnedPointer;
    std::unique_ptr<SpotFrameSeam> m_pOwnedSpotFrames;
    int m_nWorkerCameras = 0;  // camera count the worker serves, set at its start
    GreyImageHandler m_manualHandler;  // the passes' grey-image handlers
    GreyImageHandler m_autoHandler;
    GreyImageHandler m_learnHandler;
    unsigned m_nRefusedAtEntry = 0;  // the link's refused packets when the state began
    int m_nLostInARow = 0;  // losses since the module last tracked
    bool m_bLostNoticeShown = false;
    bool m_bHandlesClosed = false;  // closed, not yet forgotten by the store
    bool m_bLossPending = false;    // a hung read gave the module up; its loss follows
    QTimer m_reconnectRetry;
    bool m_bLeftClosed = false;  // lost too often; waits for a replug
    std::vector<std::uint8_t> m_drainBuffer;  // the worker's
    SpotStreamCalls m_spotCalls;  // the worker's, with the runner's timed read
    std::unique_ptr<CalibrationSequencer> m_pSequencer;
    std::unique_ptr<WorkerRunner> m_pRunner;
};

}  // namespace slate
