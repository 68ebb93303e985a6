#pragma once
// Recording stand-ins for everything the controller talks to besides the
// link: the user interface, pointer output, the tracking seam, the
// calibration window and the calibration-state handlers. The ones the worker
// calls are locked.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QRect>

#include "calibration-texts.h"
#include "display-metrics.h"
#include "platform-mouse.h"
#include "platform-pointer-window.h"
#include "platform-sleeper.h"
#include "test-screens.h"
#include "test-sleeper.h"
#include "platform-touch.h"
#include "platform-window-messages.h"
#include "pointer-output.h"
#include "tracking-controller-seams.h"
#include "tracking-reception.h"
#include "tracking-spot-seam.h"

namespace slate::test {

class MapTexts final : public TextProvider {
public:
    QString text(const QString& strGroup, const QString& strKey) const override
    {
        // Progress lines keep their numbers visible.
        if (strKey == "FB6" || strKey == "FB7")
            return strGroup + "/" + strKey + " %1/%2";
        return strGroup + "/" + strKey;
    }
};

// The calibration window's texts by their language keys.
class MapCalibTexts final : public CalibTexts {
public:
    // The index counts from 0 but the keys count from 1, so calibText(0) gives "CALIBRATION
    // WINDOW/CW1".
    QString calibText(int k) const override { return "CALIBRATION WINDOW/CW" + QString::number(k + 1); }
    bool isRightToLeft() const override { return false; }
};

using LogSleeper = RecordingSleeper;

class RecordingUi final : public ControllerUi {
public:
    void registerDeviceNotifications() override { log.push_back("register"); }
    bool showModalMessage(const QString& strText, const QString& strButton) override
    {
        log.push_back("box " + strText.toStdString() + " [" + strButton.toStdString() + "]");
        return bAnswerOk;
    }
    FailureAnswer showCalibrationFailure(const QString& strText, const QString& strByHand,
                                         const QString& strRetry) override
    {
        log.push_back("box " + strText.toStdString() + " [" + strByHand.toStdString() + "|"
                      + strRetry.toStdString() + "]");
        return eFailureAnswer;
    }
    void deleteMessageBox() override { log.push_back("delete box"); }
    void showProgress(const QString& strLine) override { log.push_back("progress " + strLine.toStdString()); }
    void showNotice(const QString& strText) override { log.push_back("notice " + strText.toStdString()); }
    void minimizeAndHideMainWindow() override { log.push_back("hide main"); }
    std::vector<std::string> boxes() const;

    bool bAnswerOk = false;
    FailureAnswer eFailureAnswer = FailureAnswer::Closed;
    std::vector<std::string> log;
};

class RecordingPointer final : public PointerControl {
public:
    bool touchInjectionAvailable() const override { return bTouch; }
    void setScreenSize(int nWidth, int nHeight) override { sizes.emplace_back(nWidth, nHeight); }

    bool bTouch = false;
    std::vector<std::pair<int, int>> sizes;
};

// Pointer platform for the controller's own pointer output: the mouse
// records what the worker sends (locked), nothing else is there.
class LockedMouse final : public MouseInput {
public:
    // The arguments of one send() call, kept unconverted so a test sees exactly what was passed
    // on.
    struct Input {
        int nX, nY;
        std::uint32_t nFlags;
    };
    bool isAvailable() const override { return true; }
    void send(int nX, int nY, std::uint32_t nFlags) override
    {
        std::lock_guard lock(m_mutex);
        m_inputs.push_back({nX, nY, nFlags});
    }
    // Returns a copy made under the lock, because a reference into the vector could dangle as soon
    // as the worker appends again.
    std::vector<Input> inputs() const
    {
        std::lock_guard lock(m_mutex);
        return m_inputs;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Input> m_inputs;
};

// Besides reporting itself unavailable, it makes every operation fail, so code that tries one
// without asking first still gets a consistent answer.
class AbsentMessenger final : public WindowMessenger {
public:
    bool isAvailable() const override { return false; }
    bool postMessage(WindowHandle, std::uint32_t, std::uint32_t, std::int32_t) override { return false; }
    bool isWindowVisible(WindowHandle) override { return false; }
    WindowHandle findTopLevelWindow(const char*) override { return kNoWindow; }
};

class AbsentTouch final : public TouchInjector {
public:
    bool isAvailable() const override { return false; }
    std::string unavailableReason() const override { return "test"; }
    void setDesktop(int, int, int, int) override {}
    void inject(const TouchContact*, int) override {}
};

class AbsentProbe final : public PointerWindowProbe {
public:
    WindowHandle windowUnderPointer() override { return kNoWindow; }
    // Returns false without writing to the output pointer, so the caller's variable keeps its
    // earlier value.
    bool penServiceProperty(WindowHandle, std::uint32_t*) override { return false; }
};

// backends() hands out pointers to these members. The object therefore has to stay in place and
// outlive whatever uses them.
struct MousePlatform {
    LockedMouse mouse;
    AbsentMessenger messenger;
    AbsentTouch touch;
    AbsentProbe probe;
    PointerBackends backends() { return {&mouse, &messenger, &touch, &probe}; }
};

// Parses the spot stream as the pen tracker would, and keeps what it saw.
class RecordingSpotSeam final : public SpotFrameSeam {
public:
    void resetCamera(int nDevNum) override;
    void trackByte(std::uint8_t nByte, int nDevNum, bool* pbFrameReady) override;
    void dispatchTouchSlots(int nCameraCount) override;
    void releaseAll() override;

    // Returned by value from seen(), so a test compares two snapshots instead of watching live
    // counters. ControllerRig::tracks() relies on nDispatches growing from one snapshot to the
    // next.
    struct Seen {
        int nFrames[2] = {0, 0};
        int nRunFrames[2] = {0, 0};  // frames with at least one run
        int nDispatches = 0;
        int nReleases = 0;
        std::vector<int> dispatchCameras;
        std::vector<int> resets;
    };
    Seen seen() const;

private:
    mutable std::mutex m_mutex;
    RecordParser m_parser[2];
    int m_nRuns[2] = {0, 0};
    Seen m_seen;
};

class RecordingCalibWindow final : public QObject, public CalibrationSurface {
    Q_OBJECT
public:
    QObject* object() override { return this; }
    void prepare(int nDevNum, int ePaint, bool bKeyStarted) override;
    void buildGrid(int nVariant) override;
    void showAndWait() override;
    void hideWindow() override;
    int pointIndex() const override { return m_nPoint.load(); }
    void setPointIndex(int nIndex) override { m_nPoint = nIndex; }
    // The increment is atomic, so it cannot lose an update made on another thread. No upper limit
    // is applied here; the caller decides when the points are used up.
    void nextPoint() override { ++m_nPoint; }
    bool setPaintState(int nCode) override;

    std::vector<std::string> log() const;
    bool visible() const { return m_bVisible.load(); }

signals:
    void calDlgWorkingDone(int devNum);

private:
    void add(std::string strLine);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::atomic<int> m_nPoint{0};
    std::atomic<bool> m_bVisible{false};
};

// The calibration-state handlers as far as the controller sees them: they
// count whole frames and, after a few, end the state the way the real ones
// do. Where points are needed they come from a ground-truth function
// (screen point -> camera point).
class ScriptedHandlers final : public StateHandlers {
public:
    enum class AutoOutcome { Found, NotFound };
    using TruthFn = std::function<bool(int nDevNum, double dX, double dY, double& dCamX, double& dCamY)>;

    // Both references are kept, not copied, so the host and the settings store must outlive the
    // handlers.
    ScriptedHandlers(HandlerHost& host, ConfigStore& config) : m_host(host), m_config(config) {}

    void enterAlignment(int nDevNum) override;
    void enterManualCapture(int nDevNum) override;
    void enterAutoCalibration(int nDevNum, int nAutoRetry) override;
    int lastDetectionResult() const override { return m_nResult.load(); }
    bool lastDetectionFoundScreen() const override { return bScreenSeen.load(); }
    void alignmentFrame(int nDevNum, const std::uint8_t* pData, int nLength, FrameAssembler& frame,
                        ReceptionState& reception) override;
    void alignmentByte(std::uint8_t nByte, int nDevNum) override;
    void alignmentOutputSwitched(int nDevNum, bool bSpots) override;
    void manualCaptureFrame(int nDevNum, const std::uint8_t* pData, int nLength, FrameAssembler& frame,
                            ReceptionState& reception) override;
    void autoCalibrationFrame(int nDevNum, const std::uint8_t* pData, int nLength, FrameAssembler& frame,
                              ReceptionState& reception) override;

    std::atomic<AutoOutcome> eAuto{AutoOutcome::Found};
    // A pattern that is not found was not found on a lit screen.
    std::atomic<bool> bScreenSeen{true};
    // A plain function object without a lock. Assign it before the handlers are put to use, as
    // ControllerRig does before handing them over.
    TruthFn truth;
    std::vector<std::string> log() const;
    int alignImages() const { return m_nAlignImages.load(); }

    static constexpr int kFramesPerStep = 3;

private:
    void add(std::string strLine);
    // Stores the 16 camera points of the automatic pattern (or the 9/16
    // manual targets) from the truth.
    bool storeTruePoints(int nDevNum, bool bAuto);

    HandlerHost& m_host;
    ConfigStore& m_config;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    int m_nFrames = 0;  // worker-owned while a state runs
    std::atomic<int> m_nResult{0};
    RecordParser m_parser;
    std::atomic<int> m_nAlignImages{0};
};

}  // namespace slate::test
