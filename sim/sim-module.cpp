/*
 * Simulates one camera module behind its USB bridge, as a set of driver-like calls over a clock.
 * updateLocked moves the module to a given time: it starts frames, renders and encodes them,
 * spreads their bytes over the readout and hands them to the receive buffer, from which read takes
 * them. Written bytes are parsed into packets, run by the firmware, and their effects applied to
 * the frame schedule. Time is moved either by the calling methods through syncLocked or by a
 * thread inside runPacer, which then takes over that job. One mutex guards the shared state, and
 * methods ending in Locked expect it to be held.
 */
#include "sim-module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>

namespace slate::sim {

namespace {

constexpr int kReadoutTenths = 9;  // vertical blanking takes the rest of the period
constexpr FT_UCHAR kDefaultLatencyMs = 16;
constexpr FT_ULONG kDefaultTransferBytes = 4096;
constexpr FT_ULONG kMinTransferBytes = 64;
constexpr FT_ULONG kMaxTransferBytes = 65536;
constexpr FT_ULONG kMaxBaudRate = 12'000'000;
// Waits reach at least this far past the time just read, so an event that is already due cannot
// turn a wait loop into a busy spin.
constexpr std::int64_t kMinWaitStepNs = 1000;
constexpr char kEepromFileName[] = "eeprom.bin";
// Charged as lost for a spot frame that is skipped before encoding, since its real length is known
// only after encoding.
constexpr std::size_t kSkippedSpotFrameBytes = 10;
// Widens the margin in placeSpotsLocked, so a spot centred just outside the image is still
// rendered when its blur may reach inside.
constexpr double kMaxRadiusScale = 2.0;
constexpr double kBlurPartOfRadius = 0.5;   // of a spot's radius at the screen centre's distance
// Share of a gain step that remains after each settling frame; settledResponseLocked raises it to
// the number of frames so far.
constexpr double kGainSettleRemainder = 0.3;
// When the device thread is further behind than this many periods, updateLocked skips frames
// instead of rendering them.
constexpr std::int64_t kMaxLagPeriods = 2;  // of a gain step left after each frame
constexpr std::int64_t kMinStallNs = 2'000'000;
constexpr double kHandRightMm = 60.0;
constexpr double kHandDownMm = 75.0;
constexpr double kHandHeightMm = 35.0;
constexpr double kHandHalfWidthMm = 45.0;
constexpr double kHandHalfHeightMm = 60.0;
constexpr double kMinCurtainMm = 20.0;
// Floor for a finger's projected radius, so a far finger does not shrink to nothing.
constexpr double kMinFingerRadiusPx = 0.3;

constexpr std::int64_t kEpisodeGapPeriods = 2;  // losses closer than this make one episode

}  // namespace

// A value outside the enum falls through the switch and gives the question mark.
const char* toString(DropCause eCause)
{
    switch (eCause) {
    case DropCause::BufferFull: return "buffer-full";
    case DropCause::NotOpen: return "not-open";
    case DropCause::Flushed: return "flushed";
    case DropCause::Purged: return "purged";
    }
    return "?";
}

const char* toString(StreamKind eKind)
{
    return eKind == StreamKind::Grey ? "grey" : "spots";
}

// Members are initialised in the order the class declares them, so the period must be declared
// before the readout, the serial before the EEPROM and the optics before the renderer. At 60
// frames per second and no clock error the period is 16,666,667 ns and the readout 15,000,000 ns.
// Both are held at 1 or more because later code divides by them. The added index and 1 give each
// module its own random sequence and keep the state from being zero for seed 0.
Module::Module(int nIndex, const ModuleScenario& scenario, std::shared_ptr<Clock> pClock, Scene& scene,
               std::string strStateFolder, bool bFreshState)
    : m_nIndex(nIndex),
      m_scenario(scenario),
      m_strSerial(moduleSerial(scenario, nIndex)),
      m_nLocation(moduleLocation(scenario, nIndex)),
      m_pClock(std::move(pClock)),
      m_scene(scene),
      m_optics(scenario),
      m_strStateFolder(std::move(strStateFolder)),
      m_nPeriodNs(std::max<std::int64_t>(1, std::llround(1e9 / scenario.dFrameRate / (1.0 + scenario.effects.dClockPpm * 1e-6)))),
      m_nReadoutNs(std::max<std::int64_t>(1, m_nPeriodNs * kReadoutTenths / 10)),
      m_bPlugged(scenario.bPlugged),
      m_firmware(scenario.nFirmwareMajor, scenario.nFirmwareMinor),
      m_eeprom(BridgeEeprom::makeDefault(scenario, m_strSerial)),
      m_rx(static_cast<std::size_t>(scenario.nRxBufferBytes)),
      m_nRandomState(scenario.nSeed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(nIndex) + 1),
      m_renderer(scenario, m_optics)
{
    // A fresh start skips the load, and the save further down then replaces the stored file with
    // the factory image.
    if (!m_strStateFolder.empty() && !bFreshState) {
        std::ifstream file(std::filesystem::path(m_strStateFolder) / kEepromFileName, std::ios::binary);
        if (file) {
            std::string strBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            BridgeEeprom stored = m_eeprom;
            // A truncated or foreign file is ignored; the module then starts
            // from its factory image.
            if (stored.loadBytes(strBytes))
                m_eeprom = stored;
        }
    }
    // Comes after the load, so the scenario's wrong checksum applies to a stored image as well as
    // to the factory one.
    if (scenario.bChecksumWrong)
        m_eeprom.corruptChecksum();
    // Nobody else can use the object yet; the lock is taken to meet the precondition of the Locked
    // methods.
    std::lock_guard lock(m_mutex);
    persistEepromLocked();
    powerOnLocked(m_pClock->nowNs());
}

// This sets the stop flag and wakes the thread but does not wait for runPacer to return, so the
// owner of that thread has to join it before the module is destroyed.
Module::~Module()
{
    stopPacer();
}

std::string Module::description()
{
    return locked([&] { return m_eeprom.description(); });
}

bool Module::isPlugged()
{
    return locked([&] { return m_bPlugged; });
}

bool Module::isOpen()
{
    return locked([&] { return m_nOpenSession != 0; });
}

// Resets what loses its state with the power. Statistics, pending faults, session numbers and the
// EEPROM live on. The epoch set here anchors the sensor's free-running clock, to which
// applyEffectsLocked aligns the first frame of a stream.
void Module::powerOnLocked(std::int64_t nNowNs)
{
    m_firmware.powerOn();
    m_parser.reset();
    m_nEpochNs = nNowNs;
    m_nUpdatedNs = nNowNs;
    m_bInFlight = false;
    m_frameBytes.clear();
    m_rx.clear();
    m_nFrameIndex = 0;
    m_nSpotStreamSinceNs = -1;
    m_nLatencyMs = kDefaultLatencyMs;
}

void Module::plug()
{
    std::lock_guard lock(m_mutex);
    // A second plug must not power-cycle a running camera.
    if (m_bPlugged)
        return;
    m_bPlugged = true;
    powerOnLocked(m_pClock->nowNs());
    m_cv.notify_all();
    wakeDeviceLocked();
}

void Module::unplug()
{
    std::lock_guard lock(m_mutex);
    if (!m_bPlugged)
        return;
    // Must run while the module still counts as plugged: updateLocked does nothing once the flag
    // is off, and the bytes up to this moment would go unaccounted.
    syncLocked();
    m_bPlugged = false;
    // The session is remembered as lost, so its holder gets an I/O error instead of an invalid
    // handle until it calls close.
    if (m_nOpenSession != 0)
        m_lostSessions.insert(m_nOpenSession);
    m_nOpenSession = 0;
    m_bInFlight = false;
    m_rx.clear();
    // A read blocked in its wait wakes up, checks its session again and returns the error.
    m_cv.notify_all();
    wakeDeviceLocked();
}

// Suppose session 3 is open and the module is unplugged: calls with 3 then give FT_IO_ERROR,
// close(3) gives it once more and forgets the session, and later calls with 3 give
// FT_INVALID_HANDLE. Plugging in again does not revive it. Session 0 stands for no session and
// does not pass the first test.
FT_STATUS Module::checkSession(Session nSession) const
{
    if (nSession != 0 && nSession == m_nOpenSession && m_bPlugged)
        return FT_OK;
    if (m_lostSessions.count(nSession) != 0)
        return FT_IO_ERROR;
    return FT_INVALID_HANDLE;
}

// One session at a time; a second open is refused while the first lasts. Session numbers count
// upwards, so a stale number does not match a later session. Timeouts and transfer size start
// afresh here, while the latency timer keeps its value until the next power-on.
FT_STATUS Module::open(Session& nSession)
{
    std::lock_guard lock(m_mutex);
    if (!m_bPlugged)
        return FT_DEVICE_NOT_FOUND;
    if (m_nOpenSession != 0)
        return FT_DEVICE_NOT_OPENED;
    // Without a device thread, this settles the time before the open first, so those bytes count
    // as lost for want of a session instead of landing in the new session's buffer.
    syncLocked();
    m_nOpenSession = ++m_nLastSession;
    nSession = m_nOpenSession;
    m_nReadTimeoutMs = 0;
    m_nWriteTimeoutMs = 0;
    m_nInTransferBytes = kDefaultTransferBytes;
    m_rx.clear();
    return FT_OK;
}

// Closing does not stop the camera. A stream that is running goes on, and its frames count as
// not-open losses until the next open.
FT_STATUS Module::close(Session nSession)
{
    std::lock_guard lock(m_mutex);
    if (m_lostSessions.erase(nSession) != 0)
        return FT_IO_ERROR;
    if (const FT_STATUS nStatus = checkSession(nSession))
        return nStatus;
    // Runs before the session is cleared, so bytes due by now are still credited to it.
    syncLocked();
    m_nOpenSession = 0;
    m_rx.clear();
    m_cv.notify_all();
    return FT_OK;
}

// Bytes of the current frame read out by the given time, linear over the readout and rounded down.
// With 1000 bytes over 9,000,000 ns, 4,500,000 ns after the start gives 500. Times before the
// start give 0, times past the readout the whole frame.
std::size_t Module::producedBy(std::int64_t nTimeNs) const
{
    if (nTimeNs <= m_nFrameStartNs)
        return 0;
    const std::int64_t nElapsed = std::min(nTimeNs - m_nFrameStartNs, m_nReadoutNs);
    const auto nSize = static_cast<std::int64_t>(m_frameBytes.size());
    return static_cast<std::size_t>(nElapsed * nSize / m_nReadoutNs);
}

// Inverse of producedBy, rounded up so that at the returned time the byte really is there. With 7
// bytes over 100 ns, byte 3 is due at 43 ns, where producedBy gives 3; rounding down to 42 ns
// would give 2. An empty frame counts as one byte to avoid dividing by zero.
std::int64_t Module::timeProduced(std::size_t nBytes) const
{
    const auto nSize = static_cast<std::int64_t>(std::max<std::size_t>(1, m_frameBytes.size()));
    const auto nCount = static_cast<std::int64_t>(nBytes);
    return m_nFrameStartNs + (nCount * m_nReadoutNs + nSize - 1) / nSize;
}

std::int64_t Module::latencyNs() const
{
    return static_cast<std::int64_t>(m_nLatencyMs) * kNsPerMs;
}

// Moves bytes that are read out but not yet handed over into the receive buffer. What the buffer
// does not take is lost, not retried: if 1000 of 4096 bytes are kept, 3096 are counted as lost and
// m_nDelivered still advances by 4096.
void Module::deliverLocked(std::size_t nBytes, std::int64_t nAtNs)
{
    nBytes = std::min(nBytes, m_nProduced - m_nDelivered);
    if (nBytes == 0)
        return;
    std::size_t nKept = 0;
    if (m_nOpenSession != 0)
        nKept = m_rx.push(m_frameBytes.data() + m_nDelivered, nBytes);
    m_stats.nBytesDelivered += nKept;
    countLossLocked(m_nOpenSession != 0 ? DropCause::BufferFull : DropCause::NotOpen, nBytes - nKept, nAtNs);
    m_nDelivered += nBytes;
    m_nLastDeliveryNs = nAtNs;
}

// For bytes that belong to no frame, such as version answers and garbage on an idle stream. They
// bypass the transfer size and the latency timer and leave the frame counters alone.
void Module::deliverDirectLocked(const std::uint8_t* pData, std::size_t nLength)
{
    const std::size_t nKept = m_nOpenSession != 0 ? m_rx.push(pData, nLength) : 0;
    m_stats.nBytesDelivered += nKept;
    countLossLocked(m_nOpenSession != 0 ? DropCause::BufferFull : DropCause::NotOpen, nLength - nKept,
                    std::max(m_nUpdatedNs, m_pClock->nowNs()));
}

// Books lost bytes twice: in the totals, and as an episode that joins losses of the same cause and
// stream kind lying close together. At a period of 16,666,667 ns, a loss 30 ms after the last one
// extends the episode and one 40 ms after it opens a new one.
void Module::countLossLocked(DropCause eCause, std::uint64_t nBytes, std::int64_t nAtNs)
{
    if (nBytes == 0)
        return;
    // Bytes that found no room or no session count as dropped; those removed by a flush or purge
    // count as discarded.
    const bool bLost = eCause == DropCause::BufferFull || eCause == DropCause::NotOpen;
    (bLost ? m_stats.nBytesDropped : m_stats.nBytesDiscarded) += nBytes;
    const StreamKind eKind = m_firmware.isImageOutput() ? StreamKind::Grey : StreamKind::Spots;
    m_stats.nBytesByCause[static_cast<int>(eCause)][static_cast<int>(eKind)] += nBytes;
    // The newest episode is the only candidate, so a loss of another cause in between splits a run
    // in two.
    if (!m_dropEpisodes.empty()) {
        DropEpisode& last = m_dropEpisodes.back();
        if (last.eCause == eCause && last.eKind == eKind && nAtNs - last.nLastNs <= kEpisodeGapPeriods * m_nPeriodNs) {
            last.nBytes += nBytes;
            last.nLastNs = std::max(last.nLastNs, nAtNs);
            return;
        }
    }
    // Once the list is full, new episodes are not recorded, but the totals above keep growing and
    // the last episode can still be extended.
    if (m_dropEpisodes.size() < kMaxDropEpisodes)
        m_dropEpisodes.push_back({eCause, eKind, nAtNs, nAtNs, nBytes, m_nLastReadNs, m_nFrameIndex});
}

// Brings the module up to the clock before a method looks at or changes its state. With a device
// thread this does nothing, because that thread alone then moves the time here.
void Module::syncLocked()
{
    if (!m_bDeviceThread)
        updateLocked(m_pClock->nowNs());
}

void Module::wakeDeviceLocked()
{
    m_deviceCv.notify_all();
}

// Steps from one bridge transfer to the next up to nUntilNs. Take 10,000 bytes over 15 ms with
// 4096-byte transfers and a 16 ms latency timer: transfers fall at 6,144,000 and 12,288,000 ns
// after the start. The remaining 1808 bytes would have to wait past the readout, so the flush at
// the frame's end in updateLocked delivers them.
void Module::produceLocked(std::int64_t nUntilNs)
{
    for (;;) {
        const std::size_t nTarget = producedBy(nUntilNs);
        std::int64_t nChunkNs = kForeverNs;
        if (m_nDelivered + m_nInTransferBytes <= m_frameBytes.size())
            nChunkNs = timeProduced(m_nDelivered + m_nInTransferBytes);
        // The latency timer flushes a partial transfer once data has waited
        // for it since the last transfer.
        const std::int64_t nPendingSinceNs = std::max(m_nLastDeliveryNs, timeProduced(m_nDelivered + 1));
        const std::int64_t nLatencyNs = m_nDelivered < m_frameBytes.size() ? nPendingSinceNs + latencyNs()
                                                                          : kForeverNs;
        const std::int64_t nEventNs = afterStall(std::min(nChunkNs, nLatencyNs));
        // Nothing is handed over before the target time, so just the readout progress is noted. It
        // must not go backwards, hence the maximum.
        if (nEventNs > nUntilNs) {
            m_nProduced = std::max(m_nProduced, nTarget);
            return;
        }
        // deliverLocked hands over no more than m_nProduced allows, so the count has to reach the
        // event's time first.
        m_nProduced = std::max(m_nProduced, producedBy(nEventNs));
        // An event moved by a stall no longer equals nChunkNs, so it takes the second branch and
        // hands over everything that piled up meanwhile.
        if (nEventNs == nChunkNs)
            deliverLocked(m_nInTransferBytes, nEventNs);
        else
            deliverLocked(m_nProduced - m_nDelivered, nEventNs);
        m_nLastDeliveryNs = nEventNs;
    }
}

// An xorshift generator with a multiplied output, of which the top byte is used. Its state must
// not be zero, or it would stay zero. Jitter and stalls draw from frameDraw instead, so injected
// garbage does not shift them.
std::uint8_t Module::nextRandomByte()
{
    m_nRandomState ^= m_nRandomState >> 12;
    m_nRandomState ^= m_nRandomState << 25;
    m_nRandomState ^= m_nRandomState >> 27;
    return static_cast<std::uint8_t>((m_nRandomState * 0x2545F4914F6CDD1Dull) >> 56);
}

// Builds the next frame's bytes in full at its start; produceLocked then releases them over the
// readout. The frame number goes up first, because the stall draw, the renderer and the spot
// encoder use the new one.
void Module::startFrameLocked(std::int64_t nStartNs, bool bReceivable)
{
    ++m_nFrameIndex;
    ++m_stats.nFramesStarted;
    const bool bImage = m_firmware.isImageOutput();
    if (!bImage && m_nIndex == 0 && m_nSpotStreamSinceNs >= 0)
        m_scene.noteSpotStream(m_nSpotStreamSinceNs, nStartNs);

    // When both faults are pending, the short frame goes first and the long one waits for a later
    // frame.
    const bool bShort = m_faults.nShortFrames > 0;
    const bool bLong = !bShort && m_faults.nLongFrames > 0;
    if (bShort)
        --m_faults.nShortFrames;
    if (bLong)
        --m_faults.nLongFrames;

    // Garbage goes ahead of the frame in the same buffer, so it shares the readout. It also makes
    // the buffer non-empty, which keeps the frame from being skipped below.
    m_frameBytes.clear();
    for (; m_faults.nGarbageBytes > 0; --m_faults.nGarbageBytes)
        m_frameBytes.push_back(nextRandomByte());

    if (!bReceivable && m_frameBytes.empty()) {
        // Nobody can receive this frame: skip the rendering, keep the count.
        countLossLocked(m_nOpenSession != 0 ? DropCause::BufferFull : DropCause::NotOpen,
                        bImage ? kFrameMarker.size() + kFrameBytes : kSkippedSpotFrameBytes, nStartNs);
        // m_bInFlight is still false here, so updateLocked goes straight on to the next frame
        // time.
        return;
    }

    const std::vector<ScreenSpot> spots = m_scene.spotsAt(nStartNs);
    placeSpotsLocked(spots);
    FrameTiming timing;
    timing.nStartNs = nStartNs;
    timing.nPeriodNs = m_nPeriodNs;
    // Has to compare before setPicture, after which the two pointers would be equal and the change
    // time would not be passed on.
    if (m_pPicture != m_renderer.picture())
        timing.nPictureChangedNs = m_nPictureChangedNs;
    m_renderer.setPicture(m_pPicture);
    m_renderer.render(settledResponseLocked(), m_cameraSpots, m_occluders, m_nFrameIndex, timing, m_frameImage);
    planStallLocked(nStartNs);
    m_stats.nLastFrameStartNs = nStartNs;
    ++m_stats.nFramesRendered;
    if (bImage) {
        appendGreyFrame(m_frameImage.ptr<std::uint8_t>(), m_frameBytes);
    } else {
        // The encoder takes over the threshold map only when a cell was written since the last
        // encoded spot frame.
        if (m_nEncodedMapVersion != m_firmware.mapVersion()) {
            m_spotEncoder.setMap(m_firmware.thresholdMap());
            m_nEncodedMapVersion = m_firmware.mapVersion();
        }
        // The encoder gets the low 16 bits of the frame number, so frame 65,537 is sent as 1.
        m_spotEncoder.append(m_frameImage.ptr<std::uint8_t>(), static_cast<std::uint16_t>(m_nFrameIndex & 0xFFFF),
                             m_frameBytes);
    }
    // Trimming or repeating the last byte after encoding leaves the rest of the frame intact. The
    // readout time stays the same, so the bytes are just spread a little differently.
    if (bShort)
        m_frameBytes.pop_back();
    if (bLong)
        m_frameBytes.push_back(m_frameBytes.back());

    m_bInFlight = true;
    m_nFrameStartNs = nStartNs;
    m_nProduced = 0;
    m_nDelivered = 0;
}

// Turns the scene's screen spots into camera spots with their brightness, size and motion, and
// into the hands that cover parts of the view. Spots that do not project, or that lie well outside
// the image, are left out.
void Module::placeSpotsLocked(const std::vector<ScreenSpot>& spots)
{
    const Effects& e = m_scenario.effects;
    m_cameraSpots.clear();
    m_occluders.clear();
    // With a larger radius of 3, spots up to 7 pixels outside the image are kept.
    const double dMargin = std::max(m_scenario.dPenRadius, m_scenario.dFingerRadius) * kMaxRadiusScale + 1;
    const double dExposure = sensorResponse(m_firmware.registers()).dIntegration;
    // Keyed by kind and id, so a pen and a finger with the same number are kept apart.
    std::map<std::pair<SpotKind, int>, PointD> seen;
    for (const ScreenSpot& spot : spots) {
        // The camera sees the emitter (or the lit fingertip) in front of the
        // surface, not the touched point.
        double dCamX = 0.0;
        double dCamY = 0.0;
        if (!m_optics.cameraFromEmitter(spot.dX, spot.dY, e.dPenHeightMm, dCamX, dCamY))
            continue;
        if (dCamX < -dMargin || dCamY < -dMargin || dCamX > kCameraWidth + dMargin
            || dCamY > kCameraHeight + dMargin)
            continue;
        CameraSpot cam{dCamX, dCamY, spot.eKind == SpotKind::Finger};
        if (e.bSpotFalloff && cam.bFinger) {
            // A finger is lit by the light curtain, a fan of infrared a few
            // millimetres in front of the surface from a unit above the
            // screen: its light falls as 1 / distance from the unit. The
            // finger is a lit surface the camera resolves, so its image is as
            // bright near as far; only its size follows the camera distance.
            const double dCurtainMm = std::max(kMinCurtainMm, m_optics.curtainDistanceMm(spot.dX, spot.dY, m_scenario.dCurtainAboveMm));
            // The monitor's centre is the reference with scale 1. If it lies 400 mm from the
            // curtain unit, a finger at 200 mm gets a peak scale of 2.
            const double dCentreMm = m_optics.curtainDistanceMm(m_optics.monitor().nX + m_optics.monitor().nWidth / 2.0,
                                                                m_optics.monitor().nY + m_optics.monitor().nHeight / 2.0,
                                                                m_scenario.dCurtainAboveMm);
            cam.dPeakScale = dCentreMm / dCurtainMm;
            const double dPx = 1.0 / m_optics.mmPerPixel();
            // The lit band: the finger's width across, the curtain's depth in
            // front of the surface (the camera sees that side on).
            double dAx = 0.0, dAy = 0.0, dBx = 0.0, dBy = 0.0;
            const double dHalfDepthMm = 0.5 * m_scenario.dFingerLitHeightMm;
            // The radius is the geometric mean of the two projected half axes, which keeps the
            // area of the ellipse: 4 and 1 pixels give 2. If either point does not project, the
            // radius is left unset here.
            if (m_optics.cameraFromEmitter(spot.dX + 0.5 * m_scenario.dFingerWidthMm * dPx, spot.dY, e.dPenHeightMm, dAx, dAy)
                && m_optics.cameraFromEmitter(spot.dX, spot.dY, e.dPenHeightMm + dHalfDepthMm, dBx, dBy))
                cam.dRadiusPx = std::max(kMinFingerRadiusPx, std::sqrt(std::hypot(dAx - dCamX, dAy - dCamY) * std::hypot(dBx - dCamX, dBy - dCamY)));
        } else if (e.bSpotFalloff) {
            // Energy falls with the square of the distance; the image is the
            // lens blur widened by the emitter's own size, which shrinks.
            const double k = m_optics.referenceDistanceMm() / std::max(1.0, m_optics.distanceMm(spot.dX, spot.dY));
            // At the reference distance k is 1 and both scales are 1. At twice the distance k is
            // 0.5, the radius scale is the root of 0.4375, about 0.66, and the peak scale is 0.25
            // / 0.4375, about 0.57.
            cam.dRadiusScale = std::sqrt(kBlurPartOfRadius * kBlurPartOfRadius + (1 - kBlurPartOfRadius * kBlurPartOfRadius) * k * k);
            // Dividing by the squared radius scale keeps the spot's total light at k * k, however
            // wide the blur spreads it.
            cam.dPeakScale = k * k / (cam.dRadiusScale * cam.dRadiusScale);
        }
        // The setting is an exponent: 1 applies the lens's relative illumination as it is, smaller
        // values weaken it.
        if (e.dVignetting > 0)
            cam.dPeakScale *= std::pow(m_optics.relativeIllumination(dCamX, dCamY), e.dVignetting);
        const auto key = std::pair(spot.eKind, spot.nId);
        if (e.bMotionBlur) {
            const auto it = m_lastSpots.find(key);
            if (it != m_lastSpots.end()) {
                // It moved since the last frame: the exposure saw the last
                // part of that path.
                cam.dFromX = dCamX + (it->second.dX - dCamX) * dExposure;
                // The smear starts at the point the spot had reached when the exposure began.
                // Going from 100 to 110 with an exposure share of 0.2, it starts at 108.
                cam.dFromY = dCamY + (it->second.dY - dCamY) * dExposure;
            }
        }
        seen[key] = {dCamX, dCamY};
        m_cameraSpots.push_back(cam);
        if (e.bHand && spot.eKind == SpotKind::Pen)
            addHandLocked(spot);
    }
    // Replaces the old positions as a whole, so a spot missing from this frame is forgotten and
    // does not draw a smear from its old place when it returns.
    m_lastSpots = std::move(seen);
}

// Adds the hand as an ellipse in camera pixels. The centre and one point on each half axis are
// projected, which gives the two lengths and, from the first axis, the rotation in degrees. If one
// of the three does not project, no hand is added.
void Module::addHandLocked(const ScreenSpot& pen)
{
    // A right hand holding the pen: below and right of the tip, a few
    // centimetres in front of the surface.
    const double dPx = 1.0 / m_optics.mmPerPixel();
    // dPx is screen pixels per millimetre: at 0.25 mm per pixel it is 4, so 60 mm becomes 240
    // pixels.
    const double dHx = pen.dX + kHandRightMm * dPx;
    const double dHy = pen.dY + kHandDownMm * dPx;
    double dCx = 0.0;
    double dCy = 0.0;
    double dAx = 0.0;
    double dAy = 0.0;
    double dBx = 0.0;
    double dBy = 0.0;
    if (!m_optics.cameraFromEmitter(dHx, dHy, kHandHeightMm, dCx, dCy)
        || !m_optics.cameraFromEmitter(dHx + kHandHalfWidthMm * dPx, dHy, kHandHeightMm, dAx, dAy)
        || !m_optics.cameraFromEmitter(dHx, dHy + kHandHalfHeightMm * dPx, kHandHeightMm, dBx, dBy))
        return;
    m_occluders.push_back({dCx, dCy, std::hypot(dAx - dCx, dAy - dCy), std::hypot(dBx - dCx, dBy - dCy),
                           std::atan2(dAy - dCy, dAx - dCx) * 180 / M_PI});
}

// Each call advances the settling by one frame, so it must be called once per rendered frame. With
// two settling frames, a step from gain 1 to 2 yields 1.7, then 1.91, then 2.
SensorResponse Module::settledResponseLocked()
{
    // A new analogue gain reaches the pixels over a frame or two.
    SensorResponse response = sensorResponse(m_firmware.registers());
    const int nFrames = m_scenario.effects.nGainSettleFrames;
    if (nFrames <= 0) {
        m_settle.dCurrent = response.dGain;
        return response;
    }
    // A new target in the middle of settling starts from the gain reached so far, not from the old
    // target. Without a positive current gain there is nothing to settle from, and the new gain
    // applies at once.
    if (response.dGain != m_settle.dTarget) {
        m_settle.dFrom = m_settle.dCurrent > 0 ? m_settle.dCurrent : response.dGain;
        m_settle.dTarget = response.dGain;
        m_settle.nFrames = 0;
    }
    ++m_settle.nFrames;
    m_settle.dCurrent = m_settle.nFrames > nFrames
        ? m_settle.dTarget
        : m_settle.dTarget + (m_settle.dFrom - m_settle.dTarget) * std::pow(kGainSettleRemainder, m_settle.nFrames);
    response.dGain = m_settle.dCurrent;
    return response;
}

// Hashes seed, frame number and salt into a random-looking value without keeping any state, so
// asking again for the same frame gives the same answer. The salt separates uses: 1 to 3 belong to
// the stall, 4 and 5 to the jitter. A new use needs its own salt.
std::uint64_t Module::frameDraw(std::uint64_t nSalt) const
{
    std::uint64_t n = m_scenario.nSeed * 0xA24BAED4963EE407ull + m_nFrameIndex * 0x9FB21C651E98DF25ull + nSalt;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
    return n ^ (n >> 31);
}

void Module::planStallLocked(std::int64_t nStartNs)
{
    // Now and then the host controller does not poll the bridge for a few
    // milliseconds; the bytes wait in the bridge and then come at once.
    m_nStallFromNs = m_nStallToNs = -1;
    // Turns a rate per minute into a chance per frame: 6 per minute at 60 frames per second is 1
    // in 600.
    const double dPerFrame = m_scenario.effects.dUsbStallsPerMinute / 60.0 / m_scenario.dFrameRate;
    // Shifting by 11 leaves 53 random bits, and the division maps them to a value from 0 up to,
    // but not including, 1.
    if (dPerFrame <= 0 || (frameDraw(1) >> 11) / 9007199254740992.0 >= dPerFrame)
        return;
    const double dU = (frameDraw(2) >> 11) / 9007199254740992.0;
    const double dV = (frameDraw(3) >> 11) / 9007199254740992.0;
    // The stall begins between 10 and 40 percent into the readout, which for 15 ms is 1.5 to 6 ms
    // after the start.
    m_nStallFromNs = nStartNs + static_cast<std::int64_t>(m_nReadoutNs * (0.1 + 0.3 * dU));
    const std::int64_t nLongest = std::llround(m_scenario.effects.dUsbStallMaxMs * 1e6);
    // Cut so that it ends at least 1 ns before the readout does, which keeps it from delaying the
    // flush at the frame's end.
    const std::int64_t nLength = std::min<std::int64_t>(kMinStallNs + static_cast<std::int64_t>(dV * nLongest),
                                                        nStartNs + m_nReadoutNs - 1 - m_nStallFromNs);
    m_nStallToNs = m_nStallFromNs + std::max<std::int64_t>(0, nLength);
    ++m_stats.nUsbStalls;
}

// Moves an event inside the stall to its end and leaves others alone. The end itself is outside
// the range, so a moved event is not moved again. With no stall both limits are -1 and the range
// is empty.
std::int64_t Module::afterStall(std::int64_t nEventNs) const
{
    return nEventNs >= m_nStallFromNs && nEventNs < m_nStallToNs ? m_nStallToNs : nEventNs;
}

// A normally distributed offset made from two uniform draws by the Box-Muller method.
std::int64_t Module::jitterNs() const
{
    const double dSigma = m_scenario.effects.dFrameJitterUs * 1000.0;
    if (dSigma <= 0)
        return 0;
    // The added 1 keeps the value above zero, where the logarithm would be infinite.
    const double dU1 = ((frameDraw(4) >> 11) + 1.0) / 9007199254740993.0;
    const double dU2 = (frameDraw(5) >> 11) / 9007199254740992.0;
    const double dGauss = std::sqrt(-2.0 * std::log(dU1)) * std::cos(2 * M_PI * dU2);
    // The second limit is a third of the blanking. With a period of 16,666,667 ns and a readout of
    // 15,000,000 ns that is about 555,555 ns, so a late frame followed by an early one still does
    // not overlap it.
    const double dLimit = std::min(3 * dSigma, (m_nPeriodNs - m_nReadoutNs) / 3.0);
    return static_cast<std::int64_t>(std::clamp(dGauss * dSigma, -dLimit, dLimit));
}

// Runs the module up to nNowNs: finish the frame in flight, then start each frame that has come
// due. It stops at a frame still being read out, or when no further frame is due.
void Module::updateLocked(std::int64_t nNowNs)
{
    if (!m_bPlugged)
        return;
    // Simulated time does not run backwards, even if a caller passes a clock value taken before
    // another thread's update.
    nNowNs = std::max(nNowNs, m_nUpdatedNs);
    for (;;) {
        if (m_bInFlight) {
            const std::int64_t nEndNs = m_nFrameStartNs + m_nReadoutNs;
            produceLocked(std::min(nNowNs, nEndNs));
            // Bytes are still to come, so the frame stays in flight and a later call carries on
            // from here.
            if (m_nProduced < m_frameBytes.size())
                break;
            // The firmware flushes the bridge at the end of every frame.
            deliverLocked(m_nProduced - m_nDelivered, nEndNs);
            m_bInFlight = false;
        }
        if (!m_firmware.isStreaming() || m_nNextFrameNs > nNowNs)
            break;
        // With a 10 ms period and a lag of 35 ms, three frames are skipped and the next one starts
        // 5 ms late. The frame number moves on by three as well, so the receiver can see the gap.
        if (m_bDeviceThread && nNowNs - m_nNextFrameNs > kMaxLagPeriods * m_nPeriodNs) {
            // The machine cannot render at the frame rate: the frames the
            // device thread is late for are skipped, so it never holds the
            // lock for a catch-up that outruns the clock.
            const std::int64_t nLate = (nNowNs - m_nNextFrameNs) / m_nPeriodNs;
            m_nNextFrameNs += nLate * m_nPeriodNs;
            m_nFrameIndex += static_cast<std::uint64_t>(nLate);
            m_stats.nFramesSkippedLate += static_cast<std::uint64_t>(nLate);
        }
        // The frame clock ticks with a little jitter about its own rate.
        const std::int64_t nStartNs = std::max(m_nNextFrameNs + jitterNs(), m_nUpdatedNs);
        // Counted from the time without jitter, so the offsets do not add up to a drift of the
        // frame rate.
        m_nNextFrameNs += m_nPeriodNs;
        // A full buffer that nobody has read from since the last frame, or
        // that stays full past this frame's readout, receives nothing of it.
        const bool bNobodyReads = m_nLastReadNs == m_nReadAtFrameStartNs;
        // Has to follow the comparison above, which asks whether a read began since the previous
        // frame.
        m_nReadAtFrameStartNs = m_nLastReadNs;
        // A full buffer alone does not rule the frame out, since a reader may still make room
        // during the readout.
        const bool bReceivable = m_nOpenSession != 0
            && !(m_rx.freeSpace() == 0 && (bNobodyReads || nStartNs + m_nReadoutNs <= nNowNs));
        startFrameLocked(nStartNs, bReceivable);
    }
    m_nUpdatedNs = nNowNs;
}

// Tells the waiting loops when updateLocked next has something to do. It repeats the timing rules
// of produceLocked, so a change to either has to be made in both, or waiters wake too late or for
// nothing.
std::int64_t Module::nextEventLocked() const
{
    if (!m_bPlugged)
        return kForeverNs;
    if (m_bInFlight) {
        std::int64_t nNext = m_nFrameStartNs + m_nReadoutNs;
        if (m_nDelivered + m_nInTransferBytes <= m_frameBytes.size())
            nNext = std::min(nNext, timeProduced(m_nDelivered + m_nInTransferBytes));
        nNext = std::min(nNext, std::max(m_nLastDeliveryNs, timeProduced(m_nDelivered + 1)) + latencyNs());
        return afterStall(nNext);
    }
    return m_firmware.isStreaming() ? m_nNextFrameNs : kForeverNs;
}

void Module::discardReceivedLocked()
{
    // What the bridge holds goes; the frame being read out goes on.
    syncLocked();
    const std::int64_t nNowNs = std::max(m_nUpdatedNs, m_pClock->nowNs());
    // Counted before clearing, as the size is gone afterwards.
    countLossLocked(DropCause::Purged, m_rx.size(), nNowNs);
    m_rx.clear();
    if (m_bInFlight) {
        // Bytes read out but not yet transferred also sit in the bridge. Marking them delivered
        // makes the rest of the frame continue behind them.
        countLossLocked(DropCause::Purged, m_nProduced - m_nDelivered, nNowNs);
        m_nDelivered = m_nProduced;
    }
}

// Gives up the rest of the current frame, including bytes not yet read out. What already reached
// the receive buffer stays there for the reader.
void Module::dropInFlightLocked()
{
    if (!m_bInFlight)
        return;
    countLossLocked(DropCause::Flushed, m_frameBytes.size() - m_nDelivered, std::max(m_nUpdatedNs, m_pClock->nowNs()));
    m_bInFlight = false;
}

void Module::applyEffectsLocked(const FirmwareEffects& effects, std::int64_t nNowNs)
{
    if (effects.bStreamStarted) {
        // The sensor runs free; the first frame is the next one its clock starts.
        const std::int64_t nSince = nNowNs - m_nEpochNs;
        // Rounds up to the next tick since power-on: with a 10 ms period and a start 23 ms after
        // the epoch this is tick 3, at 30 ms.
        const std::int64_t nTicks = (nSince + m_nPeriodNs - 1) / m_nPeriodNs;
        // A frame still being read out from an earlier stream holds the new one back until a full
        // period after its start, so that two frames do not overlap.
        m_nNextFrameNs = std::max(m_nEpochNs + nTicks * m_nPeriodNs, m_bInFlight ? m_nFrameStartNs + m_nPeriodNs : 0);
    }
    if (effects.bFlush)
        dropInFlightLocked();
    for (int i = 0; i < effects.nVersionRequests; ++i) {
        const std::uint8_t answer[2] = {m_firmware.versionMajor(), m_firmware.versionMinor()};
        // Goes straight to the receive buffer, so an answer can land between the bytes of a frame
        // being read out.
        deliverDirectLocked(answer, sizeof answer);
    }
    // Remembers when the present run of spot output began. Further packets leave the time alone;
    // stopping the stream or switching to images clears it.
    const bool bSpots = m_firmware.isStreaming() && !m_firmware.isImageOutput();
    if (!bSpots)
        m_nSpotStreamSinceNs = -1;
    else if (m_nSpotStreamSinceNs < 0)
        m_nSpotStreamSinceNs = nNowNs;
}

// Copies what has arrived and waits for the rest until the request is complete or the timeout is
// over; a timeout still returns FT_OK with the shorter count. The mutex is released during each
// wait, so the session has to be checked again after it.
FT_STATUS Module::read(Session nSession, void* pBuffer, FT_DWORD nToRead, FT_DWORD* pRead)
{
    if (!pRead || (!pBuffer && nToRead > 0))
        return FT_INVALID_PARAMETER;
    std::unique_lock lock(m_mutex);
    if (const FT_STATUS nStatus = checkSession(nSession))
        return nStatus;
    *pRead = 0;
    ++m_stats.nReads;
    std::int64_t nNowNs = m_pClock->nowNs();
    // updateLocked compares this time from frame to frame to see whether anybody is reading.
    m_nLastReadNs = nNowNs;
    if (m_faults.nStallMs > 0) {
        // A hung transfer: the call blocks past any timeout, then returns empty.
        const std::int64_t nEndNs = nNowNs + static_cast<std::int64_t>(m_faults.nStallMs) * kNsPerMs;
        // Cleared before the wait, so the fault hits one read.
        m_faults.nStallMs = 0;
        // A loop, because a notification can end the wait before the stall is over.
        while (m_pClock->nowNs() < nEndNs) {
            m_pClock->waitUntil(lock, m_cv, nEndNs);
            if (const FT_STATUS nStatus = checkSession(nSession))
                return nStatus;
        }
        syncLocked();
        return FT_OK;
    }
    // A read timeout of 0 waits for the whole request, as the driver does.
    const std::int64_t nDeadlineNs =
        m_nReadTimeoutMs == 0 ? kForeverNs : nNowNs + static_cast<std::int64_t>(m_nReadTimeoutMs) * kNsPerMs;
    auto* pOut = static_cast<std::uint8_t*>(pBuffer);
    std::size_t nDone = 0;
    for (;;) {
        // With its own thread the module fills the buffer; a read only copies.
        if (!m_bDeviceThread)
            updateLocked(nNowNs);
        // The driver moves arriving data into the caller's buffer, so a
        // request larger than the receive buffer still completes.
        nDone += m_rx.pop(pOut + nDone, nToRead - nDone);
        // Tested after the copy, so data that is already there is returned even when the deadline
        // has passed, and a request for 0 bytes returns at once.
        if (nDone == nToRead || nNowNs >= nDeadlineNs) {
            *pRead = static_cast<FT_DWORD>(nDone);
            m_stats.nBytesRead += nDone;
            return FT_OK;
        }
        // Without a device thread nobody else moves the time, so the read itself has to wake for
        // the next event. With one, the thread signals m_cv when bytes arrive.
        std::int64_t nNextNs = m_bDeviceThread ? nDeadlineNs : std::min(nDeadlineNs, nextEventLocked());
        if (nNextNs != kForeverNs)
            nNextNs = std::max(nNextNs, nNowNs + kMinWaitStepNs);
        m_pClock->waitUntil(lock, m_cv, nNextNs);
        if (const FT_STATUS nStatus = checkSession(nSession))
            return nStatus;
        nNowNs = m_pClock->nowNs();
    }
}

// Commands take effect before the call returns. A packet cut off at the end of the buffer stays in
// the parser and is completed by a later write.
FT_STATUS Module::write(Session nSession, const void* pBuffer, FT_DWORD nToWrite, FT_DWORD* pWritten)
{
    if (!pWritten || (!pBuffer && nToWrite > 0))
        return FT_INVALID_PARAMETER;
    return withSession(nSession, [&]() -> FT_STATUS {
        *pWritten = 0;
        ++m_stats.nWrites;
        const std::int64_t nNowNs = std::max(m_pClock->nowNs(), m_nUpdatedNs);
        // Bytes up to now have to be produced under the old mode before a packet may change it.
        syncLocked();
        // An injected failure refuses the whole write: nothing reaches the parser, and the written
        // count stays 0.
        if (m_faults.nFailWrites > 0) {
            --m_faults.nFailWrites;
            return FT_IO_ERROR;
        }
        std::vector<Packet> packets;
        m_parser.feed(static_cast<const std::uint8_t*>(pBuffer), nToWrite, packets);
        for (const Packet& packet : packets) {
            // Fresh effects for each packet, applied before the next one runs, so the order within
            // one write is kept.
            FirmwareEffects effects;
            m_firmware.execute(packet, effects);
            applyEffectsLocked(effects, nNowNs);
        }
        *pWritten = nToWrite;
        // Readers may have a version answer waiting, and the device thread may have a new next
        // frame time.
        m_cv.notify_all();
        wakeDeviceLocked();
        return FT_OK;
    });
}

FT_STATUS Module::resetDevice(Session nSession)
{
    return withSession(nSession, [&]() -> FT_STATUS {
        // Resets the bridge only; the camera behind it keeps running.
        discardReceivedLocked();
        // Drops a half-received packet, so the next write is parsed from a packet boundary.
        m_parser.reset();
        return FT_OK;
    });
}

FT_STATUS Module::purge(Session nSession, FT_ULONG nMask)
{
    return withSession(nSession, [&]() -> FT_STATUS {
        // Unknown bits are refused before anything is discarded. The transmit bit is accepted
        // without effect, because write runs its packets at once and leaves no queue.
        if (nMask & ~(FT_PURGE_RX | FT_PURGE_TX))
            return FT_INVALID_PARAMETER;
        if (nMask & FT_PURGE_RX)
            discardReceivedLocked();
        return FT_OK;
    });
}

FT_STATUS Module::setTimeouts(Session nSession, FT_ULONG nReadMs, FT_ULONG nWriteMs)
{
    return withSession(nSession, [&]() -> FT_STATUS {
        // A read takes its deadline on entry, so a new value applies from the next read on.
        m_nReadTimeoutMs = nReadMs;
        m_nWriteTimeoutMs = nWriteMs;
        return FT_OK;
    });
}

FT_STATUS Module::setBaudRate(Session nSession, FT_ULONG nBaud)
{
    return withSession(nSession, [&]() -> FT_STATUS {
        if (nBaud == 0 || nBaud > kMaxBaudRate)
            return FT_INVALID_BAUD_RATE;
        // FIFO mode ignores the rate; it is kept for completeness.
        m_nBaudRate = nBaud;
        return FT_OK;
    });
}

// Counts what has reached the receive buffer. Bytes still waiting for a full transfer or the
// latency timer are not included.
FT_STATUS Module::getQueueStatus(Session nSession, FT_DWORD* pBytes)
{
    if (!pBytes)
        return FT_INVALID_PARAMETER;
    return withSession(nSession, [&]() -> FT_STATUS {
        syncLocked();
        *pBytes = static_cast<FT_DWORD>(m_rx.size());
        return FT_OK;
    });
}

FT_STATUS Module::setUsbParameters(Session nSession, FT_ULONG nInBytes, FT_ULONG /*nOutBytes*/)
{
    return withSession(nSession, [&]() -> FT_STATUS {
        // Sizes run from 64 to 65,536 in steps of 64; 100, for example, is refused.
        if (nInBytes < kMinTransferBytes || nInBytes > kMaxTransferBytes || nInBytes % kMinTransferBytes != 0)
            return FT_INVALID_PARAMETER;
        // Bytes up to now are still cut into transfers of the old size. The device thread is then
        // woken, since its next event may come earlier or later.
        syncLocked();
        m_nInTransferBytes = nInBytes;
        wakeDeviceLocked();
        return FT_OK;
    });
}

FT_STATUS Module::getLatencyTimer(Session nSession, FT_UCHAR* pMs)
{
    if (!pMs)
        return FT_INVALID_PARAMETER;
    return withSession(nSession, [&]() -> FT_STATUS {
        *pMs = m_nLatencyMs;
        return FT_OK;
    });
}

FT_STATUS Module::setLatencyTimer(Session nSession, FT_UCHAR nMs)
{
    return withSession(nSession, [&]() -> FT_STATUS {
        // The timer accepts 1 to 255 ms; zero is refused and the old value stays.
        if (nMs == 0)
            return FT_INVALID_PARAMETER;
        syncLocked();
        m_nLatencyMs = nMs;
        wakeDeviceLocked();
        return FT_OK;
    });
}

FT_STATUS Module::setFlowControl(Session nSession, FT_WORD /*nFlow*/, FT_UCHAR /*nXon*/, FT_UCHAR /*nXoff*/)
{
    std::lock_guard lock(m_mutex);
    return checkSession(nSession);
}

FT_STATUS Module::eeUaSize(Session nSession, FT_DWORD* pSize)
{
    if (!pSize)
        return FT_INVALID_PARAMETER;
    return withSession(nSession, [&]() -> FT_STATUS {
        *pSize = static_cast<FT_DWORD>(m_eeprom.userAreaSize());
        return FT_OK;
    });
}

FT_STATUS Module::eeUaWrite(Session nSession, const FT_UCHAR* pData, FT_DWORD nLength)
{
    if (!pData && nLength > 0)
        return FT_INVALID_PARAMETER;
    return withSession(nSession, [&]() -> FT_STATUS {
        // Compared before the cast to int, so a huge length cannot turn negative.
        if (nLength > static_cast<FT_DWORD>(m_eeprom.userAreaSize()))
            return FT_INVALID_PARAMETER;
        m_eeprom.writeUserArea(pData, static_cast<int>(nLength));
        // Saved at once, so user data survives a restart that uses the same state folder.
        persistEepromLocked();
        return FT_OK;
    });
}

FT_STATUS Module::eeUaRead(Session nSession, FT_UCHAR* pData, FT_DWORD nLength, FT_DWORD* pRead)
{
    if (!pRead || (!pData && nLength > 0))
        return FT_INVALID_PARAMETER;
    return withSession(nSession, [&]() -> FT_STATUS {
        *pRead = 0;
        // The injected failure comes before the length check, so it uses up one count even for a
        // request that would be refused.
        if (m_faults.nFailEepromReads > 0) {
            --m_faults.nFailEepromReads;
            return FT_EEPROM_READ_FAILED;
        }
        if (nLength > static_cast<FT_DWORD>(m_eeprom.userAreaSize()))
            return FT_INVALID_PARAMETER;
        m_eeprom.readUserArea(pData, static_cast<int>(nLength));
        *pRead = nLength;
        return FT_OK;
    });
}

FT_STATUS Module::eeRead(Session nSession, FT_PROGRAM_DATA* pData)
{
    if (!pData)
        return FT_INVALID_PARAMETER;
    return withSession(nSession, [&]() -> FT_STATUS {
        if (m_faults.nFailEepromReads > 0) {
            --m_faults.nFailEepromReads;
            return FT_EEPROM_READ_FAILED;
        }
        // The caller marks a prepared record with these two values; without them the record is
        // left untouched.
        if (pData->Signature1 != 0x00000000u || pData->Signature2 != 0xFFFFFFFFu)
            return FT_INVALID_PARAMETER;
        m_eeprom.fillProgramData(*pData);
        return FT_OK;
    });
}

FT_STATUS Module::readEE(Session nSession, FT_DWORD nWord, FT_WORD* pValue)
{
    if (!pValue)
        return FT_INVALID_PARAMETER;
    return withSession(nSession, [&]() -> FT_STATUS {
        if (m_faults.nFailEepromReads > 0) {
            --m_faults.nFailEepromReads;
            return FT_EEPROM_READ_FAILED;
        }
        if (nWord >= static_cast<FT_DWORD>(kEepromWords))
            return FT_INVALID_PARAMETER;
        *pValue = m_eeprom.word(static_cast<int>(nWord));
        return FT_OK;
    });
}

// Writes the raw word and leaves the checksum as it is. After changing a configuration word, the
// caller also has to write word 127 to match, or the image no longer verifies.
FT_STATUS Module::writeEE(Session nSession, FT_DWORD nWord, FT_WORD nValue)
{
    return withSession(nSession, [&]() -> FT_STATUS {
        if (nWord >= static_cast<FT_DWORD>(kEepromWords))
            return FT_INVALID_PARAMETER;
        m_eeprom.setWord(static_cast<int>(nWord), nValue);
        persistEepromLocked();
        return FT_OK;
    });
}

// Saves the EEPROM image to the state folder; with no folder set it lives in memory alone. A
// failure is reported on stderr and does not stop the module, which goes on with the image in
// memory.
void Module::persistEepromLocked()
{
    if (m_strStateFolder.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder(m_strStateFolder);
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // Written aside and renamed, so a kill never leaves half an EEPROM.
    const fs::path target = folder / kEepromFileName;
    const fs::path temp = folder / (std::string(kEepromFileName) + ".tmp");
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        const std::string strBytes = m_eeprom.toBytes();
        file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
        if (!file) {
            std::fprintf(stderr, "virtual projector: cannot write %s\n", temp.c_str());
            return;
        }
    }
    // The stream's block has ended, so the file is closed and its data handed to the system before
    // the rename.
    fs::rename(temp, target, ec);
    if (ec)
        std::fprintf(stderr, "virtual projector: cannot store %s: %s\n", target.c_str(), ec.message().c_str());
}

// Replaces the pending value instead of adding to it, and zero or less cancels it. The other fault
// setters with a count work the same way.
void Module::stallNextRead(int nMs)
{
    locked([&] { m_faults.nStallMs = std::max(0, nMs); });
}

void Module::failWrites(int nCount)
{
    locked([&] { m_faults.nFailWrites = std::max(0, nCount); });
}

// On a running stream, amounts add up until the next frame carries them. On an idle one the bytes
// arrive at once, or count as lost if no session is open.
void Module::injectGarbage(int nBytes)
{
    std::lock_guard lock(m_mutex);
    if (nBytes <= 0)
        return;
    syncLocked();
    if (m_firmware.isStreaming()) {
        m_faults.nGarbageBytes += nBytes;  // ahead of the next frame
        return;
    }
    std::vector<std::uint8_t> garbage(static_cast<std::size_t>(nBytes));
    for (std::uint8_t& nByte : garbage)
        nByte = nextRandomByte();
    deliverDirectLocked(garbage.data(), garbage.size());
    m_cv.notify_all();
}

void Module::shortFrames(int nCount)
{
    locked([&] { m_faults.nShortFrames = std::max(0, nCount); });
}

void Module::longFrames(int nCount)
{
    locked([&] { m_faults.nLongFrames = std::max(0, nCount); });
}

// Changes the stored image itself, so clearFaults does not undo it and it outlasts a restart from
// the same state folder.
void Module::corruptChecksum()
{
    std::lock_guard lock(m_mutex);
    m_eeprom.corruptChecksum();
    persistEepromLocked();
}

void Module::failEepromReads(int nCount)
{
    locked([&] { m_faults.nFailEepromReads = std::max(0, nCount); });
}

void Module::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults = Faults{};
}

// Compares the pointers, not the pixels: setting the same image object again keeps the old change
// time. The next rendered frame picks the picture up.
void Module::setPicture(std::shared_ptr<const cv::Mat> pPicture)
{
    std::lock_guard lock(m_mutex);
    if (pPicture != m_pPicture)
        m_nPictureChangedNs = m_pClock->nowNs();
    m_pPicture = std::move(pPicture);
}

// Tells whether the screen's picture is bright enough for this camera to be worth supplying. A
// gain of 2 with a visible response of 3 gives 6 and passes the threshold of 5. It uses the gain
// set in the registers, not the one still settling.
bool Module::pictureMatters()
{
    constexpr double kVisibleLevels = 5.0;
    std::lock_guard lock(m_mutex);
    if (!m_bPlugged || !m_firmware.isStreaming())
        return false;
    const SensorResponse response = sensorResponse(m_firmware.registers());
    return response.dGain * response.dVisible >= kVisibleLevels;
}

// This and the getters below return copies made under the lock, which the caller can examine while
// the module runs on.
RegisterFile Module::registers()
{
    return locked([&] { return m_firmware.registers(); });
}

// The log can hold up to 100,000 entries, so each call may copy that many.
std::vector<RegisterWrite> Module::writeLog()
{
    return locked([&] { return m_firmware.writeLog(); });
}

std::vector<RejectedPacket> Module::rejectLog()
{
    return locked([&] { return m_firmware.rejectLog(); });
}

ThresholdMap Module::thresholdMap()
{
    return locked([&] { return m_firmware.thresholdMap(); });
}

bool Module::isStreaming()
{
    return locked([&] { return m_firmware.isStreaming(); });
}

OutputMode Module::outputMode()
{
    return locked([&] { return m_firmware.outputMode(); });
}

BridgeEeprom Module::eeprom()
{
    return locked([&] { return m_eeprom; });
}

ModuleStats Module::stats()
{
    return locked([&] { return m_stats; });
}

// Includes frames that were skipped, so it can be larger than the number of frames rendered.
std::uint64_t Module::frameIndex()
{
    std::lock_guard lock(m_mutex);
    return m_nFrameIndex;
}

// Moves the time even while a device thread runs, unlike syncLocked.
void Module::advanceToNow()
{
    std::lock_guard lock(m_mutex);
    updateLocked(m_pClock->nowNs());
}

// Body of the device thread; returns after stopPacer. While it runs, the other methods leave the
// time to it, and the mutex is free during its waits.
void Module::runPacer()
{
    std::unique_lock lock(m_mutex);
    // A stop that came before the thread got going is honoured here. Nothing in this code clears
    // the flag again, so a stopped module is not paced a second time.
    if (m_bStopPacer)
        return;
    m_bDeviceThread = true;
    while (!m_bStopPacer) {
        const std::uint64_t nDeliveredBefore = m_stats.nBytesDelivered;
        const std::int64_t nNowNs = m_pClock->nowNs();
        updateLocked(nNowNs);
        // Readers are woken when bytes actually reached the buffer, not after each update.
        if (m_stats.nBytesDelivered != nDeliveredBefore)
            m_cv.notify_all();
        std::int64_t nNextNs = nextEventLocked();
        if (nNextNs != kForeverNs)
            nNextNs = std::max(nNextNs, nNowNs + kMinWaitStepNs);
        // Waits on its own condition, which wakeDeviceLocked signals when a command, a setting or
        // plugging changes the next event.
        m_pClock->waitUntil(lock, m_deviceCv, nNextNs);
    }
    // From here on the calling methods move the time themselves again.
    m_bDeviceThread = false;
}

void Module::stopPacer()
{
    std::lock_guard lock(m_mutex);
    m_bStopPacer = true;
    m_cv.notify_all();
    m_deviceCv.notify_all();
}

bool Module::hasDeviceThread()
{
    return locked([&] { return m_bDeviceThread; });
}

std::vector<DropEpisode> Module::dropEpisodes()
{
    return locked([&] { return m_dropEpisodes; });
}

}  // namespace slate::sim
