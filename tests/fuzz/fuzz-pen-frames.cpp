// Spot-run streams into the pen tracker, as a device might send them: the
// first byte chooses one or two cameras, the rest go to the cameras in turn.
// At every end of frame the blobs put together from the runs are those of
// one contour search over the whole image, the spot image is clear again,
// and every slot holds nothing or a point on its camera's screen.

#include <vector>

#include <opencv2/core.hpp>

#include "calibration-context.h"
#include "calibration-radial.h"
#include "fuzz-target.h"
#include "tracking-pen.h"

using namespace slate;

namespace {

const QRect kScreens[kCameraCount] = {QRect(0, 0, 640, 480), QRect(640, 0, 640, 480)};

struct Rig {
    // A folder that does not exist: the settings are the defaults.
    ConfigStore config{Edition::HALVARD, QStringLiteral("/nonexistent/slatework-fuzz")};
    CalibrationContext calibration{config};
    PenTracker tracker{calibration};
    // The same stream for camera 0, painted and kept as runs by hand.
    RecordParser parser;
    cv::Mat spot = cv::Mat::zeros(kFrameHeight, kFrameWidth, CV_8UC1);
    std::vector<LitRun> runs;
    PenBlobFinder finder;

    Rig()
    {
        config.setCheckCeiling(false);
        config.setCheckRear(false);
        for (int d = 0; d < kCameraCount; ++d) {
            calibration.setScreenRect(d, kScreens[d]);
            // Camera pixel (x, y) maps to the screen's (x, y).
            calibration.models(d).setSixteenPointParameters(RadialCalib::startingParameters(0xFF, 0xFF));
        }
    }

    void shadowByte(std::uint8_t nByte)
    {
        switch (feedRecordByte(parser, nByte)) {
        case RecordKind::Run: {
            const cv::Rect lit = paintRunRecord(parser, spot);
            if (!lit.empty() && int(runs.size()) < kMaxLitRuns)
                runs.push_back({std::int16_t(lit.y), std::int16_t(lit.x),
                                std::int16_t(lit.x + lit.width - 1)});
            break;
        }
        case RecordKind::EndOfFrame: {
            PenBlob fromRuns[kMaxPenCandidates];
            PenBlob inWhole[kMaxPenCandidates];
            const int n = finder.find(runs.data(), int(runs.size()), fromRuns, kMaxPenCandidates);
            FUZZ_CHECK(finder.findInWindow(spot, cv::Rect(0, 0, kFrameWidth, kFrameHeight), inWhole,
                                           kMaxPenCandidates) == n);
            for (int i = 0; i < n; ++i)
                FUZZ_CHECK(fromRuns[i].box == inWhole[i].box && fromRuns[i].dX == inWhole[i].dX &&
                           fromRuns[i].dY == inWhole[i].dY);
            spot.setTo(0);
            runs.clear();
            break;
        }
        case RecordKind::None:
            break;
        }
    }

    void checkFrame(int d)
    {
        FUZZ_CHECK(cv::countNonZero(tracker.spotImage(d)) == 0);
        for (const TouchSlot& slot : tracker.touchSlots(d)) {
            FUZZ_CHECK(slot.nAction >= kTouchNone && slot.nAction <= kTouchReplaced);
            if (slot.nAction == kTouchNone)
                FUZZ_CHECK(slot.nX == 0 && slot.nY == 0);
            else
                FUZZ_CHECK(kScreens[d].contains(slot.nX, slot.nY));
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static Rig rig;
    if (nSize == 0)
        return 0;
    const int nCameras = (pData[0] & 1) ? 2 : 1;
    rig.config.setCount(nCameras);
    for (int d = 0; d < kCameraCount; ++d)
        rig.tracker.resetCamera(d);
    rig.parser.reset();
    rig.spot.setTo(0);
    rig.runs.clear();

    for (std::size_t i = 1; i < nSize; ++i) {
        const int d = nCameras == 2 ? int(i % 2) : 0;
        bool bReady = false;
        rig.tracker.trackByte(pData[i], d, &bReady);
        if (d == 0)
            rig.shadowByte(pData[i]);
        if (bReady)
            rig.checkFrame(d);
    }
    return 0;
}
