#include "pen-sim-frames.h"

#include <cmath>

#include "calibration-mapping.h"
#include "calibration-points.h"
#include "tracking-reception.h"

namespace slate::test {

namespace {

constexpr int kBlockCols = 160;
constexpr int kBlockRows = 121;
constexpr std::int64_t kFrameMs = 17;  // a little over one frame at 60 fps
// Blocks that let the sensor noise of the dark screen through, for stray
// specks (some 30 runs a frame with the projector's defaults).
constexpr std::uint8_t kSpeckBlockThreshold = 21;
// No divisor of the 160 columns, so the low blocks shift from row to row instead of forming
// vertical lines: index 154 is row 0, column 154, and the next, 161, is row 1, column 1.
constexpr int kSpeckBlockStride = 7;

}  // namespace

sim::Scenario realisticScenario()
{
    sim::Scenario scenario;
    scenario.bCapture = false;
    return scenario;
}

void startPenStream(sim::test::SimRig& rig, FT_HANDLE hDevice)
{
    rig.uploadMap(hDevice, std::vector<std::uint8_t>(kBlockCols * kBlockRows, kPenBlockThreshold));
    rig.startSpots(hDevice);
}

void streamFrames(sim::test::SimRig& rig, FT_HANDLE hDevice, int nFrames,
                  const std::function<bool(std::uint8_t)>& onByte)
{
    constexpr std::int64_t kReadMs = 2;
    int nSeen = 0;
    while (nSeen < nFrames) {
        // The count is tested only between reads, so onByte also gets the rest of the chunk in
        // which the last frame ended. Nothing but its true results ends the outer loop.
        for (std::uint8_t b : rig.readFor(hDevice, kReadMs))
            nSeen += onByte(b);
    }
}

std::vector<SpotFrameBytes> splitSpotFrames(const std::vector<std::uint8_t>& stream)
{
    std::vector<SpotFrameBytes> frames;
    RecordParser parser;
    std::size_t nStart = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (feedRecordByte(parser, stream[i]) == RecordKind::EndOfFrame) {
            frames.emplace_back(stream.begin() + long(nStart), stream.begin() + long(i) + 1);
            // The next frame starts right after the end record, so the pieces join up without a
            // gap and each keeps its own end record.
            nStart = i + 1;
        }
    }
    return frames;
}

std::vector<SpotFrameBytes> recordSpotFrames(const PenRecording& recording)
{
    // Its hot pixels and stray reflections included.
    sim::test::SimRig rig(realisticScenario());
    const FT_HANDLE hDevice = rig.open();
    std::vector<std::uint8_t> map(kBlockCols * kBlockRows, kPenBlockThreshold);
    if (recording.bSpecks) {
        for (std::size_t i = 0; i < map.size(); i += kSpeckBlockStride)
            map[i] = kSpeckBlockThreshold;
    }
    rig.uploadMap(hDevice, map);
    rig.startSpots(hDevice);

    const sim::RectI& monitor = rig.module().optics().monitor();
    sim::Scene& scene = rig.projector().scene();
    std::vector<std::uint8_t> stream;
    // One frame more than asked: the first may have started before the pens.
    for (int f = 0; f <= recording.nFrames + 1; ++f) {
        for (int p = 0; p < recording.nPens; ++p) {
            // Each pen on its own line across the screen, some 9 px a frame,
            // the pens a quarter of the way apart.
            const double t = double(f) / double(recording.nFrames + 1);
            // Pens 0 to 3 start at 0, 0.25, 0.5 and 0.75 and each moves on by 0.2, so none reaches
            // the start of the next. Pen 3 ends at 0.95, which is 0.15 + 0.7 * 0.95 = 81.5 % of
            // the monitor's width.
            const double dAlong = 0.25 * p + 0.2 * t;
            const double dX = monitor.nX + monitor.nWidth * (0.15 + 0.7 * dAlong);
            const double dY = monitor.nY + monitor.nHeight * (0.2 + 0.6 * (p + 0.5) / 4.0) +
                              40.0 * std::sin(6.0 * t + p);
            scene.spotDown(sim::SpotKind::Pen, p + 1, dX, dY);
        }
        const std::vector<std::uint8_t> bytes = rig.readFor(hDevice, kFrameMs);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    std::vector<SpotFrameBytes> frames = splitSpotFrames(stream);
    if (!frames.empty())
        frames.erase(frames.begin());
    // Trimmed after the first frame is dropped; the other way round a full recording would come
    // out one frame short.
    if (int(frames.size()) > recording.nFrames)
        frames.resize(std::size_t(recording.nFrames));
    return frames;
}

void calibrateFromGroundTruth(CalibrationContext& ctx, const sim::Optics& optics, int nDevNum,
                              double dSeenAtHeightMm)
{
    ConfigStore& config = ctx.config();
    config.setLensSelect(2);
    config.setCalibAction(3);
    config.setCheckCeiling(false);
    config.setCheckRear(false);
    config.setFixedFrame(false);
    // The points are where the camera sees the pen itself: the mapping needs
    // no emitter plane on top.
    config.setParallaxCorrection(false);
    if (config.count() <= nDevNum)
        config.setCount(nDevNum + 1);
    const sim::RectI& monitor = optics.monitor();
    ctx.setScreenRect(nDevNum, QRect(monitor.nX, monitor.nY, monitor.nWidth, monitor.nHeight));
    buildPatternPoints(ctx, kPrepareAfterAuto);
    for (int i = 0; i < kCalibPointCount; ++i) {
        const CalPoint pattern = config.patternPoint(nDevNum, i);
        double dCamX = 0.0;
        double dCamY = 0.0;
        optics.cameraFromEmitter(pattern.x + monitor.nX, pattern.y + monitor.nY, dSeenAtHeightMm,
                                 dCamX, dCamY);
        config.setImagePoint(nDevNum, i, float(dCamX), float(dCamY));
    }
    fitCalibration(ctx, nDevNum);
}

}  // namespace slate::test
