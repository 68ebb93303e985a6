#pragma once
// One camera module with its FT232H bridge. Everything the module sends is
// a function of the clock: frames start on the sensor's frame clock, their
// bytes leave during the readout (nine tenths of the frame period), reach
// the host in USB transfers of the configured size (or when the latency
// timer expires, or at the end of a frame, where the firmware flushes), and
// wait in a bounded receive buffer until the program reads them.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform-d2xx-types.h"
#include "sim-clock.h"
#include "sim-eeprom.h"
#include "sim-firmware.h"
#include "sim-optics.h"
#include "sim-ring.h"
#include "sim-scene.h"
#include "sim-sensor.h"

namespace slate::sim {

// Why bytes the module sent never reached the program.
enum class DropCause { BufferFull, NotOpen, Flushed, Purged };
constexpr int kDropCauses = 4;
const char* toString(DropCause eCause);

// What the module was sending when bytes were lost.
enum class StreamKind { Grey, Spots };
constexpr int kStreamKinds = 2;
const char* toString(StreamKind eKind);

// One run of lost bytes: consecutive losses of one cause and kind are merged.
struct DropEpisode {
    DropCause eCause = DropCause::BufferFull;
    StreamKind eKind = StreamKind::Grey;
    std::int64_t nFirstNs = 0;
    std::int64_t nLastNs = 0;
    std::uint64_t nBytes = 0;
    std::int64_t nLastReadNs = -1;  // the reader's last call before the episode began
    std::uint64_t nFrameIndex = 0;  // the first frame it hit
};

struct ModuleStats {
    std::uint64_t nFramesStarted = 0;
    std::uint64_t nFramesRendered = 0;  // frames nobody could receive are not rendered
    std::uint64_t nBytesDelivered = 0;  // into the receive buffer
    // Lost: receive buffer full, or device not open. What the program threw
    // away itself (flush command, purge, reset) is counted apart.
    std::uint64_t nBytesDropped = 0;
    std::uint64_t nBytesDiscarded = 0;
    std::uint64_t nBytesByCause[kDropCauses][kStreamKinds] = {};
    std::uint64_t nBytesRead = 0;
    std::uint64_t nReads = 0;
    std::uint64_t nWrites = 0;
    std::uint64_t nUsbStalls = 0;        // transfers held back by the host for a while
    std::uint64_t nFramesSkippedLate = 0;  // the machine could not render them in time (device thread)
    std::int64_t nLastFrameStartNs = -1;  // of the last frame rendered
};

class Module {
public:
    using Session = std::uint64_t;

    // strStateFolder empty: nothing is persisted.
    Module(int nIndex, const ModuleScenario& scenario, std::shared_ptr<Clock> pClock, Scene& scene,
           std::string strStateFolder, bool bFreshState);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    int index() const { return m_nIndex; }
    const std::string& serial() const { return m_strSerial; }
    std::uint32_t location() const { return m_nLocation; }
    std::string description();
    const ModuleScenario& scenario() const { return m_scenario; }
    const Optics& optics() const { return m_optics; }
    Clock& clock() { return *m_pClock; }

    bool isPlugged();
    bool isOpen();
    void plug();
    // Also mid-frame: the open handle then fails every call.
    void unplug();

    // The bridge, one call per D2XX entry point taking a handle.
    FT_STATUS open(Session& nSession);
    FT_STATUS close(Session nSession);
    FT_STATUS read(Session nSession, void* pBuffer, FT_DWORD nToRead, FT_DWORD* pRead);
    FT_STATUS write(Session nSession, const void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten);
    FT_STATUS resetDevice(Session nSession);
    FT_STATUS purge(Session nSession, FT_ULONG nMask);
    FT_STATUS setTimeouts(Session nSession, FT_ULONG nReadMs, FT_ULONG nWriteMs);
    FT_STATUS setBaudRate(Session nSession, FT_ULONG nBaud);
    FT_STATUS getQueueStatus(Session nSession, FT_DWORD* pBytes);
    FT_STATUS setUsbParameters(Session nSession, FT_ULONG nInBytes, FT_ULONG nOutBytes);
    FT_STATUS getLatencyTimer(Session nSession, FT_UCHAR* pMs);
    FT_STATUS setLatencyTimer(Session nSession, FT_UCHAR nMs);
    FT_STATUS setFlowControl(Session nSession, FT_WORD nFlow, FT_UCHAR nXon, FT_UCHAR nXoff);
    FT_STATUS eeUaSize(Session nSession, FT_DWORD* pSize);
    FT_STATUS eeUaWrite(Session nSession, const FT_UCHAR* pData, FT_DWORD nLength);
    FT_STATUS eeUaRead(Session nSession, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead);
    FT_STATUS eeRead(Session nSession, FT_PROGRAM_DATA* pData);
    FT_STATUS readEE(Session nSession, FT_DWORD nWord, FT_WORD* pValue);
    FT_STATUS writeEE(Session nSession, FT_DWORD nWord, FT_WORD nValue);

    // Faults, each for the next occasion(s).
    void stallNextRead(int nMs);
    void failWrites(int nCount);
    void injectGarbage(int nBytes);
    void shortFrames(int nCount);
    void longFrames(int nCount);
    void corruptChecksum();
    void failEepromReads(int nCount);
    void clearFaults();

    // The screen picture the module looks at (8-bit grey of its monitor).
    void setPicture(std::shared_ptr<const cv::Mat> pPicture);
    // Whether the projected picture shows in what the module sends now; the
    // capture samples faster then.
    bool pictureMatters();

    // Ground truth and state for tests and the control channel.
    RegisterFile registers();
    std::vector<RegisterWrite> writeLog();
    // Packets the firmware refused, as a real module would.
    std::vector<RejectedPacket> rejectLog();
    ThresholdMap thresholdMap();
    bool isStreaming();
    OutputMode outputMode();
    BridgeEeprom eeprom();
    ModuleStats stats();
    std::uint64_t frameIndex();
    // Brings the wire up to the clock (tests with a stepped clock use it
    // to let time pass without reading).
    void advanceToNow();

    // Real-time pacing: renders frames when they start even while nobody
    // reads. Runs until stopPacer().
    void runPacer();
    void stopPacer();
    // Whether the module's own thread produces the stream (then reads only copy).
    bool hasDeviceThread();
    // The first runs of lost bytes since power-on (at most kMaxDropEpisodes).
    std::vector<DropEpisode> dropEpisodes();
    static constexpr std::size_t kMaxDropEpisodes = 64;

private:
    struct Faults {
        int nStallMs = 0;
        int nFailWrites = 0;
        int nGarbageBytes = 0;
        int nShortFrames = 0;
        int nLongFrames = 0;
        int nFailEepromReads = 0;
    };

    template <typename Fn>
    auto locked(Fn fn)
    {
        std::lock_guard lock(m_mutex);
        return fn();
    }
    FT_STATUS checkSession(Session nSession) const;
    // Runs fn under the lock when the session is the open one.
    template <typename Fn>
    FT_STATUS withSession(Session nSession, Fn fn)
    {
        std::lock_guard lock(m_mutex);
        if (const FT_STATUS nStatus = checkSession(nSession))
            return nStatus;
        return fn();
    }
    void updateLocked(std::int64_t nNowNs);
    void startFrameLocked(std::int64_t nStartNs, bool bReceivable);
    void produceLocked(std::int64_t nUntilNs);
    std::size_t producedBy(std::int64_t nTimeNs) const;
    std::int64_t timeProduced(std::size_t nBytes) const;
    void deliverLocked(std::size_t nBytes, std::int64_t nAtNs);
    void deliverDirectLocked(const std::uint8_t* pData, std::size_t nLength);
    void countLossLocked(DropCause eCause, std::uint64_t nBytes, std::int64_t nAtNs);
    // Brings the wire up to now where no device thread does it.
    void syncLocked();
    void wakeDeviceLocked();
    std::int64_t nextEventLocked() const;
    std::int64_t latencyNs() const;
    void powerOnLocked(std::int64_t nNowNs);
    void applyEffectsLocked(const FirmwareEffects& effects, std::int64_t nNowNs);
    void dropInFlightLocked();
    // Spots as the camera sees them this frame (parallax, distance, blur),
    // and the hands that hide the screen.
    void placeSpotsLocked(const std::vector<ScreenSpot>& spots);
    void addHandLocked(const ScreenSpot& pen);
    SensorResponse settledResponseLocked();
    std::uint64_t frameDraw(std::uint64_t nSalt) const;
    void planStallLocked(std::int64_t nStartNs);
    std::int64_t afterStall(std::int64_t nEventNs) const;
    std::int64_t jitterNs() const;
    void discardReceivedLocked();
    void persistEepromLocked();
    std::uint8_t nextRandomByte();

    const int m_nIndex;
    const ModuleScenario m_scenario;
    const std::string m_strSerial;
    const std::uint32_t m_nLocation;
    std::shared_ptr<Clock> m_pClock;
    Scene& m_scene;
    const Optics m_optics;
    const std::string m_strStateFolder;
    const std::int64_t m_nPeriodNs;
    const std::int64_t m_nReadoutNs;

    std::mutex m_mutex;
    std::condition_variable m_cv;        // readers and other waiting callers
    std::condition_variable m_deviceCv;  // the device thread
    bool m_bStopPacer = false;
    bool m_bDeviceThread = false;
    std::int64_t m_nLastReadNs = -1;
    std::int64_t m_nReadAtFrameStartNs = -2;  // m_nLastReadNs when the last frame started
    std::vector<DropEpisode> m_dropEpisodes;

    bool m_bPlugged = true;
    std::int64_t m_nEpochNs = 0;   // the sensor's frame clock starts at power-on
    std::int64_t m_nUpdatedNs = 0;
    Session m_nOpenSession = 0;
    Session m_nLastSession = 0;
    std::set<Session> m_lostSessions;  // open when the module was unplugged

    // Host-side settings of the open handle.
    FT_ULONG m_nReadTimeoutMs = 0;
    FT_ULONG m_nWriteTimeoutMs = 0;
    FT_ULONG m_nBaudRate = 9600;
    FT_ULONG m_nInTransferBytes = 4096;
    FT_UCHAR m_nLatencyMs = 16;

    Firmware m_firmware;
    PacketParser m_parser;
    BridgeEeprom m_eeprom;
    ByteRing m_rx;

    bool m_bInFlight = false;
    std::vector<std::uint8_t> m_frameBytes;
    std::int64_t m_nFrameStartNs = 0;
    std::size_t m_nProduced = 0;
    std::size_t m_nDelivered = 0;
    std::int64_t m_nLastDeliveryNs = 0;
    std::int64_t m_nNextFrameNs = 0;
    std::uint64_t m_nFrameIndex = 0;
    std::int64_t m_nSpotStreamSinceNs = -1;

    Faults m_faults;
    ModuleStats m_stats;
    std::uint64_t m_nRandomState;

    SensorRenderer m_renderer;
    SpotEncoder m_spotEncoder;
    std::uint64_t m_nEncodedMapVersion = ~0ull;
    std::shared_ptr<const cv::Mat> m_pPicture;
    cv::Mat m_frameImage;
    std::vector<CameraSpot> m_cameraSpots;
    std::vector<CameraOccluder> m_occluders;
    std::map<std::pair<SpotKind, int>, PointD> m_lastSpots;  // camera points of the last frame
    std::int64_t m_nPictureChangedNs = -1;
    std::int64_t m_nStallFromNs = -1;
    std::int64_t m_nStallToNs = -1;
    struct GainSettle {
        double dFrom = 0.0;
        double dTarget = 0.0;
        double dCurrent = 0.0;
        int nFrames = 0;
    } m_settle;
};

}  // namespace slate::sim
