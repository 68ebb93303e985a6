#pragma once
// TrackingController: the tracking engine's controller. It owns the projector
// link, runs one worker task on Qt's global thread pool that reads the camera
// modules, and changes state only through the numbered control events.
//
// Threads: the controller lives on the GUI thread; every slot, event and
// module command runs there. The worker only reads the modules and runs the
// state's frame handler. What the worker reports (control events, the
// automatic-calibration stop, alignment images) goes through one queue to
// the GUI thread, in order, so every controller field has one writer. The
// run flags and the flags the worker's dispatch reads are atomics.

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QString>

#include "calibration-context.h"
#include "display-metrics.h"
#include "link-projector.h"
#include "platform-library.h"
#include "platform-sleeper.h"
#include "pointer-output.h"
#include "settings-config-store.h"
#include "tracking-autocal.h"
#include "tracking-controller-seams.h"
#include "tracking-reception.h"
#include "tracking-spot-seam.h"
#include "tracking-threshold.h"

namespace slate {

class LinkNotifier;

// The worker's states.
enum TrackingState : int {
    kStateIdle = 0,
    kStateAlignment = 1,
    kStateManualCapture = 2,
    kStateAutoCalibration = 3,
    kStateTracking = 4,
    kStateLearning = 5,
    kStateLightPenCheck = 6,
};

// Flow codes: which procedure is running.
enum Flow : int {
    kFlowNone = 0,
    kFlowManualRequested = 1,
    kFlowManualNextCamera = 2,
    kFlowManualCapture = 3,
    kFlowManualDone = 4,
    // 5, 6, 7: the automatic calibration's phases (kFlowAutoBlack...).
    kFlowAutoDone = 8,
    kFlowSensing = 9,
    kFlowSensingNextCamera = 10,
};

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

// Where screen 0 (w x h) sits in the 1280 x 800 frame.
FixedFrame computeFixedFrame(double dWidth, double dHeight);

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
    // Null: the real handlers of states 1 to 3.
    std::function<std::unique_ptr<StateHandlers>(HandlerHost&, ProjectorLink&, ConfigStore&)>
        makeHandlers;
};

class TrackingController : public QObject, public HandlerHost {
    Q_OBJECT

public:
    static constexpr int kStopPollMs = 100;
    static constexpr int kStopPolls = 30;
    static constexpr int kDisplayChangeWaitMs = 4000;
    static constexpr int kKeyAnswerWaitMs = 300;
    static constexpr int kIdleSpinMs = 1;

    TrackingController(ConfigStore* pConfig, TextProvider* pLang, ControllerParts parts);
    ~TrackingController() override;

    // ---- Part of the main window's and dialogs' command set
    void stopWorker();
    void closeDevices();
    void setWhiteboardWindow(quintptr target, bool bIntel);
    int state() const { return eState.load(); }
    bool connected() const { return bConnected.load(); }
    bool needCalibration() const { return bNeedCalibration; }
    void setNeedCalibration(bool b) { bNeedCalibration = b; }
    void deleteMessageBox();
    // A module the program holds open no longer answers: it was unplugged
    // and maybe plugged back while nobody looked. Asked only while the
    // worker is idle, which is when the GUI thread may use the modules.
    bool modulesLost();
    // The mounting flags of the one module go to its user area, or with the
    // calibration into param.ini where the user area cannot hold them.
    void saveModuleFlags();

    bool controlEvent(int nEventNo, int nParam);
    void startAlignment(int nDevNum, bool bRaw);
    void requestReSense(int nDevNum);
    void requestManualCalibration();
    void requestAutoCalibration();
    void setPenMode();
    void setFingerMode();
    void startLightPenCheck();
    void stopAlignmentIfCalibrated();
    void keyAction(unsigned nKeyActionNo);
    void setAlignmentViewMode(int nDevNum, int eMode, bool bModeChange);
    void writeSensorRegister(int nDevNum, QString strAddr, QString strValue);

    // ---- read by the tracking dispatch on the worker thread
    bool trackingEnabled() const { return bTrackingEnabled.load(); }
    // "Windows 8 or later": contacts can be injected as touches.
    bool touchInjectionAvailable() const { return bTouchRoute.load(); }
    bool intel() const { return bIntel.load(); }
    quintptr whiteboardWindow() const { return hTargetWnd.load(); }

    // ---- state for the windows and tests
    int flow() const override { return eFlow.load(); }
    int lastEvent() const { return nLastEvent; }
    int autoRetry() const { return nAutoRetry; }
    bool keyStarted() const { return bKeyStarted; }
    bool rawAlignment() const { return bRawAlignment; }
    bool outputSpotsNow() const { return bRunOutputNow.load(); }
    bool outputSpotsWanted() const { return bRunOutputWanted.load(); }
    bool workerRunning() const { return bRunning.load(); }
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
    void callChangeNextThreadState(int nDevNum, int eNextState, int nSendWPixelThDevNum);

public slots:
    void calDlgWorkingDone(int devNum);
    void stopAutoCalibration(int nDevNum);
    void failAutoCalibration(int nDevNum);
    void threadStateChange(int nDevNum, int eNextState, int nSendWPixelThDevNum);
    void FirmwareSave_Param();

private:
    // What the worker hands to the GUI thread.
    struct WorkerNote {
        enum Kind { ControlEvent, AutoCalibrationStop, AlignImage } eKind = ControlEvent;
        int nFirst = 0;
        int nSecond = 0;
        QImage image;
        unsigned nGeneration = 0;
    };

    Q_INVOKABLE void takeWorkerNotes();
    void postWorkerNote(WorkerNote note);

    // HandlerHost (worker thread)
    void raiseControlEvent(int nEventNo, int nParam) override;
    void autoCalibrationStop(int nDevNum) override;
    void alignImage(const QImage& image) override;
    void setFlow(int eNewFlow) override { eFlow.store(eNewFlow); }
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
    int cameraCount() const;
    void sendModeToAll(int nCode);

    // ---- worker
    void startWorker(int nDevNum, int eNewState);
    // Clears bRun, polls bRunning, then waits for the task to end.
    void haltWorker();
    // Runs fn with the worker halted; restarts it in the state it had.
    void withWorkerPaused(const std::function<void()>& fn);
    static void workerMain(TrackingController* pSelf);
    void workerLoop();
    void workerAlignment();
    void workerTracking();
    void workerPieceLoop(const GreyImageHandler& handler);
    void resetCameraState(int nDevNum);

    // ---- control events (tracking-control-events.cpp)
    // The table's "stop": the worker is halted and waited for.
    void stop() { haltWorker(); }
    void goToState(int nDevNum, int eNextState, int nTable);
    void fixedFrameDecision(bool bSecondForm);
    void prepareCalibration(int nKind, int nDevNum);
    bool storedCalibrationValid() const;
    // One module whose user area cannot hold the block keeps it in param.ini.
    void loadSingleModuleParamFile();
    void offerManualCalibration(int nDevNum);
    void displayChange();

    // Fields, in the order of the design.
    std::unique_ptr<ProjectorLink> pLink;
    ConfigStore* pConfig;
    TextProvider* pLang;
    int nLastEvent = 0;
    std::atomic<int> eFlow{kFlowNone};
    QFutureWatcher<void> workerFuture;
    QElapsedTimer timerSense;
    QElapsedTimer timerCapture;
    std::atomic<int> eState{kStateIdle};
    std::atomic<bool> bRun{false};
    std::atomic<bool> bRunning{false};
    int nDevNum = 0;
    int nMonitorCount = 0;
    FrameAssembler m_frame;
    std::array<ReceptionState, kCameraCount> m_reception{};
    std::atomic<bool> bRunOutputNow{false};
    std::atomic<bool> bRunOutputWanted{false};
    std::atomic<bool> bOutputSwitching{false};
    std::array<std::atomic<bool>, kCameraCount> bFrameReady{};
    FixedFrame m_fixedFrame;
    bool bKeyStarted = false;
    std::atomic<quintptr> hTargetWnd{0};
    std::atomic<bool> bConnected{false};
    int nAutoRetry = 0;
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
    LinkReadFn m_read;
    std::vector<std::uint8_t> m_drainBuffer;  // the worker's

    // Worker -> GUI queue. The generation tells notes of a stopped pass
    // from those of the running one.
    std::mutex m_notesMutex;
    std::deque<WorkerNote> m_notes;
    std::atomic<unsigned> m_nGeneration{0};
};

}  // namespace slate
