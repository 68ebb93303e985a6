#pragma once
// The one in-memory home of every kept parameter and of the per-camera facts
// shared by the link, the tracking and the calibration. A plain data holder:
// setters store and do nothing else; saving is always an explicit call.

#include <array>
#include <atomic>
#include <cstdint>

#include <QString>

#include "platform-d2xx-types.h"
#include "settings-camera-geometry.h"
#include "settings-edition.h"
#include "settings-sensor-regs.h"

namespace slate {

inline constexpr int kCameraCount = 2;
inline constexpr int kCalibPointCount = 16;
inline constexpr int kSerialBytes = 16;
// The projected picture's width the wizard proposes: a common classroom board.
inline constexpr double kDefaultBoardWidthMm = 1770.0;
inline constexpr double kBoardWidthMinMm = 300.0;
inline constexpr double kBoardWidthMaxMm = 10000.0;

using SerialBytes = std::array<char, kSerialBytes>;

struct CalPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const CalPoint&) const = default;
};

struct RoiRect {
    int x = 0;
    int y = 0;
    int width = kFrameWidth;
    int height = kFrameHeight;
    bool operator==(const RoiRect&) const = default;
};

struct CameraRecord {
    bool bOpened = false;
    FT_HANDLE hDevice = nullptr;
    QString FirmwareVersion;
    SerialBytes DeviceSerial{};
    std::array<CalPoint, kCalibPointCount> USImage{};
    std::array<CalPoint, kCalibPointCount> USPattern{};
    RoiRect ROIRect{};
    int CornerCount = 0;
    SensorRegImage SensorRegs{};

    bool operator==(const CameraRecord&) const = default;
};

class ConfigStore {
public:
    // Loads config.ini from the edition's settings folder.
    explicit ConfigStore(Edition eEdition = buildEdition());
    // Same, with the settings folder given (tests, or a relocated install).
    // Outside the shared folder that folder is the user's own too.
    ConfigStore(Edition eEdition, const QString& strFolder);
    // Both folders given: strOwnFolder holds what only the user may choose.
    ConfigStore(Edition eEdition, const QString& strFolder, const QString& strOwnFolder);

    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    Edition edition() const { return m_eEdition; }
    const QString& folder() const { return m_strFolder; }

    // --- user settings
    int count() const { return m_nCount; }
    void setCount(int n) { m_nCount = n; }
    void incrementCount() { ++m_nCount; }
    // 1 or 2 for one or two modules, 0 for anything else.
    int cameraCountCode() const;

    bool startProgram() const { return m_bStart_Program; }
    void setStartProgram(bool b) { m_bStart_Program = b; }
    int radioServer() const { return m_nRadio_Server; }
    void setRadioServer(int n) { m_nRadio_Server = n; }
    int selectServer() const { return m_nSelect_Server; }
    void setSelectServer(int n) { m_nSelect_Server = n; }
    int languageId() const { return m_nLanguageID; }
    void setLanguageId(int n) { m_nLanguageID = n; }
    int penTouchMode() const { return m_nPen_Touch_Mode; }
    void setPenTouchMode(int n) { m_nPen_Touch_Mode = n; }
    int autoSensing() const { return m_nAuto_Sensing; }
    const QString& programLaunch() const { return m_strProgram_Launch; }
    void setProgramLaunch(const QString& s) { m_strProgram_Launch = s; }

    // --- sensor tuning
    int gainAlignment() const { return m_nGain_Alignment; }
    void setGainAlignment(int n) { m_nGain_Alignment = n; }
    int gainFinger() const { return m_nGain_Finger; }
    void setGainFinger(int n) { m_nGain_Finger = n; }
    int gainAutoCal() const { return m_nGain_AutoCal; }
    void setGainAutoCal(int n) { m_nGain_AutoCal = n; }
    int fingerThParA() const { return m_nFingerTh_parA; }
    void setFingerThParA(int n) { m_nFingerTh_parA = n; }
    int fingerThPlusB() const { return m_nFingerTh_plusB; }
    void setFingerThPlusB(int n) { m_nFingerTh_plusB = n; }
    // Engineer-mode "Reset": the tuning defaults, nothing saved.
    void resetSensorDefaults();
    // Set by the engineer mode on the GUI thread, read by the tracker on
    // the worker thread while it runs.
    bool trackingSave() const { return m_bTrackingSave.load(std::memory_order_relaxed); }
    void setTrackingSave(bool b) { m_bTrackingSave.store(b, std::memory_order_relaxed); }

    // --- threshold debug values
    int areaCountH() const { return m_nArea_Count_H; }
    void setAreaCountH(int n) { m_nArea_Count_H = n; }
    int areaCountL() const { return m_nArea_Count_L; }
    void setAreaCountL(int n) { m_nArea_Count_L = n; }
    int disValue() const { return m_nDIS_Value; }
    int pixThSkipF() const { return m_nPixTh_SkipF; }
    int pixThX() const { return m_nPixTh_X; }
    int pixThY() const { return m_nPixTh_Y; }

    // --- the pen's parallax after an automatic calibration (config.ini
    // [Pen_Parallax]): the emitter's height over the board and the board's
    // width turn into the height in board pixels; a height the pen check
    // measured (board pixels, 0 for none) takes their place.
    bool parallaxCorrection() const { return m_bParallaxCorrection; }
    void setParallaxCorrection(bool b) { m_bParallaxCorrection = b; }
    double emitterHeightMm() const { return m_dEmitterHeightMm; }
    void setEmitterHeightMm(double d) { m_dEmitterHeightMm = d; }
    double boardWidthMm() const { return m_dBoardWidthMm; }
    void setBoardWidthMm(double d) { m_dBoardWidthMm = d; }
    double measuredEmitterHeightPx() const { return m_dMeasuredEmitterHeightPx; }
    void setMeasuredEmitterHeightPx(double d) { m_dMeasuredEmitterHeightPx = d; }
    // --- network output (TUIO over UDP), off by default
    struct TuioSettings {
        bool bEnabled = false;
        QString strHost = QStringLiteral("127.0.0.1");
        int nPort = 3333;
    };
    const TuioSettings& tuio() const { return m_tuio; }
    void setTuioEnabled(bool b) { m_tuio.bEnabled = b; }
    // Touch input instead of the mouse: the user's own choice, kept in their
    // own config.ini, never in the shared one.
    bool touchInput() const { return m_bTouchInput; }
    void setTouchInput(bool b) { m_bTouchInput = b; }

    // --- calibration settings
    bool paramFileLoaded() const { return m_bParamFileLoaded; }
    void setParamFileLoaded(bool b) { m_bParamFileLoaded = b; }
    int lensSelect() const { return m_nLensSelect; }
    void setLensSelect(int n) { m_nLensSelect = n; }
    // Set by the wizard on the GUI thread, read by the tracker on the worker
    // thread while it runs.
    bool checkCeiling() const { return m_bCheckCeiling.load(std::memory_order_relaxed); }
    void setCheckCeiling(bool b) { m_bCheckCeiling.store(b, std::memory_order_relaxed); }
    bool checkRear() const { return m_bCheckRear.load(std::memory_order_relaxed); }
    void setCheckRear(bool b) { m_bCheckRear.store(b, std::memory_order_relaxed); }
    int calibAction() const { return m_nCalibAction; }
    void setCalibAction(int n) { m_nCalibAction = n; }
    bool fixedFrame() const { return m_bFixedFrame; }
    void setFixedFrame(bool b) { m_bFixedFrame = b; }
    // Serial numbers of the modules whose calibration param.ini holds.
    const SerialBytes& serialNumber(int nIndex) const { return m_SerialNumber[nIndex]; }

    // Whether the stored corner counts match the grid the settings expect,
    // for 1 or 2 cameras; false for any other number.
    bool isCalibrationComplete(int nCameras) const;

    // --- per-camera records (nDevNum 0 or 1)
    CameraRecord& camera(int nDevNum) { return m_Cameras[nDevNum]; }
    const CameraRecord& camera(int nDevNum) const { return m_Cameras[nDevNum]; }

    bool opened(int nDevNum) const { return m_Cameras[nDevNum].bOpened; }
    void setOpened(int nDevNum, bool b) { m_Cameras[nDevNum].bOpened = b; }
    FT_HANDLE deviceHandle(int nDevNum) const { return m_Cameras[nDevNum].hDevice; }
    void setDeviceHandle(int nDevNum, FT_HANDLE h) { m_Cameras[nDevNum].hDevice = h; }
    const QString& firmwareVersion(int nDevNum) const { return m_Cameras[nDevNum].FirmwareVersion; }
    void setFirmwareVersion(int nDevNum, const QString& s) { m_Cameras[nDevNum].FirmwareVersion = s; }
    const SerialBytes& deviceSerial(int nDevNum) const { return m_Cameras[nDevNum].DeviceSerial; }
    // Copies exactly 16 bytes.
    void setDeviceSerial(int nDevNum, const char* pSerial16);
    int cornerCount(int nDevNum) const { return m_Cameras[nDevNum].CornerCount; }
    void setCornerCount(int nDevNum, int n) { m_Cameras[nDevNum].CornerCount = n; }

    CalPoint imagePoint(int nDevNum, int i) const { return m_Cameras[nDevNum].USImage[i]; }
    void setImagePoint(int nDevNum, int i, float x, float y) { m_Cameras[nDevNum].USImage[i] = {x, y}; }
    CalPoint patternPoint(int nDevNum, int i) const { return m_Cameras[nDevNum].USPattern[i]; }
    void setPatternPoint(int nDevNum, int i, float x, float y) { m_Cameras[nDevNum].USPattern[i] = {x, y}; }
    // The sum is formed in double precision, then stored as float.
    void addImagePointX(int nDevNum, int i, double dx);
    void addImagePointY(int nDevNum, int i, double dy);
    // All 16 image and pattern points to (0, 0); corner count and region stay.
    void clearCalibrationPoints(int nDevNum);

    const RoiRect& roiRect(int nDevNum) const { return m_Cameras[nDevNum].ROIRect; }
    void setRoiRect(int nDevNum, int x, int y, int width, int height)
    {
        m_Cameras[nDevNum].ROIRect = {x, y, width, height};
    }

    SensorRegImage& sensorRegs(int nDevNum) { return m_Cameras[nDevNum].SensorRegs; }
    const SensorRegImage& sensorRegs(int nDevNum) const { return m_Cameras[nDevNum].SensorRegs; }

    // Exchanges the two records as a whole.
    void swapCameraRecords();

    // --- config.ini (settings-config-file.cpp)
    QString configFilePath() const;
    QString paramFilePath() const;
    // config.ini in the user's own folder: Program_Launch lives there, since
    // a program named in the shared file would run as every user.
    QString ownConfigFilePath() const;
    void loadConfig();
    void saveDeviceCount() const;
    void saveConfiguration() const;
    void savePenTouchMode() const;
    void saveSensorParameters() const;
    void savePenParallax() const;
    void saveTuio() const;
    void saveTouchInput() const;

    // Modules (by serial) already told that their memory cannot hold the
    // calibration; kept in the user's own folder, so the notice comes once
    // per module and not at every start.
    bool userAreaNoticeGiven(const SerialBytes& serial) const;
    void rememberUserAreaNotice(const SerialBytes& serial) const;

    // --- param.ini (settings-param-file.cpp): the two-camera calibration
    // Records the connected modules' serials, then writes every key.
    void saveParamFile();
    // Mounting flags, corner counts, serials, then loadCalibrationPoints().
    void loadParamFile();
    // CalibAction, both cameras' points and regions; nothing without a file.
    void loadCalibrationPoints();
    // Swaps the records when the two stored modules are connected the other
    // way round.
    void fixCameraOrder();
    // param.ini's serial for camera d is the connected module's.
    bool storedSerialMatches(int d) const;

private:
    void initialise();
    // What only the user may choose, from the user's own config.ini.
    void loadOwnSettings();

    Edition m_eEdition;
    QString m_strFolder;
    QString m_strOwnFolder;

    int m_nCount = 0;
    bool m_bStart_Program = false;
    int m_nRadio_Server = 0;
    int m_nSelect_Server = 0;
    int m_nLanguageID = 0;
    int m_nPen_Touch_Mode = 0;
    int m_nAuto_Sensing = 0;
    int m_nGain_Alignment = 31;
    int m_nGain_Finger = 0;
    int m_nGain_AutoCal = 15;
    int m_nFingerTh_parA = 100;
    int m_nFingerTh_plusB = 96;
    std::atomic<bool> m_bTrackingSave{false};
    int m_nArea_Count_H = 21;
    int m_nArea_Count_L = 213;
    int m_nDIS_Value = 1;
    int m_nPixTh_SkipF = 1;
    int m_nPixTh_X = 4;
    int m_nPixTh_Y = 8;
    bool m_bParamFileLoaded = false;
    int m_nLensSelect = 2;
    std::atomic<bool> m_bCheckCeiling{true};
    std::atomic<bool> m_bCheckRear{false};
    QString m_strProgram_Launch;
    int m_nCalibAction = 0;
    bool m_bFixedFrame = false;
    bool m_bParallaxCorrection = true;
    double m_dEmitterHeightMm = 0.0;  // the edition's pen, set by the constructor
    double m_dBoardWidthMm = kDefaultBoardWidthMm;
    double m_dMeasuredEmitterHeightPx = 0.0;
    std::array<SerialBytes, kCameraCount> m_SerialNumber{};
    std::array<CameraRecord, kCameraCount> m_Cameras{};
    TuioSettings m_tuio;
    bool m_bTouchInput = false;
};

}  // namespace slate
