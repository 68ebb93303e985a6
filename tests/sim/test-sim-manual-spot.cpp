// The pen as the manual calibration sees it: over generated installations
// (every lens and mounting, two screen sizes, every effect on) the program's
// capture rule takes the pen at every target of both layouts, measured on
// the grey frames the module sends; the pen mode keeps its small spot.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>

#include <opencv2/imgproc.hpp>

#include "calibration-layout.h"
#include "settings-config-store.h"
#include "sim-stream.h"
#include "test-sim-helpers.h"
#include "tracking-manual-capture.h"

namespace slate::sim {
namespace {

constexpr int kLearnFrames = 10;  // five skipped, five folded into the maximum, as the learning does
constexpr int kSettleFrames = 2;  // frames read out before the pen came and the settings took
constexpr int kCaptureFrames = 8;
constexpr int kSpotLevel = 88;
constexpr int kPenModeEvery = 4;

struct Install {
    int nLens = 0;
    Mount eMount = Mount::Floor;
    int nWidth = 1280;
    int nHeight = 800;
    std::uint64_t nSeed = 1;
};

enum class SensorMode { Pen, ManualCapture };

// The register values the program writes for the pen mode after an automatic
// calibration and for the manual capture.
void program(SimRig& rig, FT_HANDLE handle, SensorMode eMode)
{
    const bool bCapture = eMode == SensorMode::ManualCapture;
    rig.writeRegister(handle, 0x63, bCapture ? 0xF0 : 0x30);
    rig.writeRegister(handle, 0xA6, bCapture ? 0x24 : 0x20);
    for (std::uint8_t nTrim : {0x01, 0x02, 0x03})
        rig.writeRegister(handle, nTrim, bCapture ? 0x20 : 0x40);
    rig.writeRegister(handle, 0x00, 0x00);
    rig.writeRegister(handle, 0x10, 0x00);
    rig.writeRegister(handle, 0xAC, 0x7F);
    rig.writeRegister(handle, 0x8E, 0x4E);
}

std::vector<cv::Mat> greyFrames(SimRig& rig, FT_HANDLE handle, int nFrames)
{
    const auto payloads = test::splitGreyFrames(rig.readFor(handle, (nFrames + 1) * 1000 / 60 + 5));
    std::vector<cv::Mat> frames;
    for (const auto& payload : payloads)
        if (payload.size() == static_cast<std::size_t>(kFrameBytes) && int(frames.size()) < nFrames)
            frames.push_back(cv::Mat(kCameraHeight, kCameraWidth, CV_8UC1, const_cast<std::uint8_t*>(payload.data())).clone());
    return frames;
}

struct SpotSize {
    cv::Rect box;
    int nLit = 0;
};

SpotSize spotSize(const cv::Mat& frame, const cv::Mat& pixelMax)
{
    cv::Mat diff;
    cv::subtract(frame, pixelMax, diff);
    cv::Mat lit = diff > kSpotLevel;
    SpotSize size;
    size.nLit = cv::countNonZero(lit);
    if (size.nLit > 0)
        size.box = cv::boundingRect(lit);
    return size;
}

struct Outcome {
    int nTargets = 0;
    int nTaken = 0;
    std::string strMissed;
    double dMaxErrorPx = 0.0;  // the captured average against the emitter's true camera point
    int nPenModeDiffers = 0;   // targets where the pen mode's spot is not today's
    int nMinCaptureWidth = 1000;
};

Outcome captureEveryTarget(const Install& install)
{
    Scenario scenario;
    scenario.bCapture = false;
    ModuleScenario& m = scenario.modules[0];
    m.monitor = {0, 0, install.nWidth, install.nHeight};
    m.bMonitorGiven = true;
    m.nLensType = install.nLens;
    m.eMount = install.eMount;
    m.nSetupSeed = install.nSeed;
    Scenario plainPen = scenario;
    plainPen.modules[0].effects.dPenCharge = 0.0;  // the pen as it was drawn before it bloomed

    SimRig rig(scenario);
    SimRig plainRig(plainPen);
    FT_HANDLE handle = rig.open();
    FT_HANDLE plainHandle = plainRig.open();
    for (auto [pRig, h] : {std::pair(&rig, handle), std::pair(&plainRig, plainHandle)}) {
        pRig->projector().setScreenPicture(0, cv::Mat(install.nHeight / 8, install.nWidth / 8, CV_8UC1, cv::Scalar(0)));
        pRig->send(h, 0x06, 0, 0, 1);
        program(*pRig, h, SensorMode::Pen);
        pRig->send(h, 0x01, 0, 0, 1);
    }
    // The learning pass: the brightest picture without a pen.
    cv::Mat pixelMax(kCameraHeight, kCameraWidth, CV_8UC1, cv::Scalar(0));
    const std::vector<cv::Mat> learn = greyFrames(rig, handle, kLearnFrames);
    for (std::size_t i = kLearnFrames / 2; i < learn.size(); ++i)
        cv::max(pixelMax, learn[i], pixelMax);
    greyFrames(plainRig, plainHandle, 1);

    ConfigStore config(Edition::HALVARD);
    ManualCapture capture(&config);
    Outcome outcome;
    const Optics& optics = rig.module().optics();
    for (int nLayoutLens : {0, 1}) {
        const auto targets = windowTargets(install.nWidth, install.nHeight, kLayoutManual, nLayoutLens);
        const int nCount = targetGridSize(nLayoutLens, kLayoutManual) * targetGridSize(nLayoutLens, kLayoutManual);
        for (int k = 0; k < nCount; ++k) {
            const QPointF t = targets[static_cast<std::size_t>(k)];
            // The pen mode: today's small spot (at every fourth target).
            if (k % kPenModeEvery == 0) {
                for (auto [pRig, h] : {std::pair(&rig, handle), std::pair(&plainRig, plainHandle)})
                    pRig->projector().scene().spotDown(SpotKind::Pen, 1, t.x(), t.y());
                // The first frame may have been read out before the pen came.
                const std::vector<cv::Mat> pen = greyFrames(rig, handle, 3);
                const std::vector<cv::Mat> plain = greyFrames(plainRig, plainHandle, 3);
                if (pen.size() == plain.size() && !pen.empty()) {
                    const SpotSize a = spotSize(pen.back(), pixelMax);
                    const SpotSize b = spotSize(plain.back(), pixelMax);
                    // The two rigs are at other frames, so their noise
                    // differs: a rim pixel either way.
                    outcome.nPenModeDiffers += std::abs(a.box.width - b.box.width) > 1
                        || std::abs(a.box.height - b.box.height) > 1 || std::abs(a.nLit - b.nLit) > 2;
                }
                for (auto [pRig, h] : {std::pair(&rig, handle), std::pair(&plainRig, plainHandle)})
                    pRig->projector().scene().spotUp(SpotKind::Pen, 1);
            }

            // The manual capture: eight frames in a row, each passing the rule.
            program(rig, handle, SensorMode::ManualCapture);
            rig.projector().scene().spotDown(SpotKind::Pen, 1, t.x(), t.y());
            const std::vector<cv::Mat> frames = greyFrames(rig, handle, kSettleFrames + kCaptureFrames);
            rig.projector().scene().spotUp(SpotKind::Pen, 1);
            program(rig, handle, SensorMode::Pen);
            ++outcome.nTargets;
            int nGood = 0;
            double dSumX = 0.0;
            double dSumY = 0.0;
            for (std::size_t i = kSettleFrames; i < frames.size(); ++i) {
                QPointF spot;
                if (capture.findSpot(0, frames[i], pixelMax, spot) != ManualCapture::SpotSearch::Found)
                    break;
                outcome.nMinCaptureWidth = std::min(outcome.nMinCaptureWidth, std::max(spotSize(frames[i], pixelMax).box.width,
                                                                                        spotSize(frames[i], pixelMax).box.height));
                ++nGood;
                dSumX += spot.x();
                dSumY += spot.y();
            }
            if (nGood < kCaptureFrames) {
                outcome.strMissed += " (" + std::to_string(int(t.x())) + "," + std::to_string(int(t.y())) + ")";
                continue;
            }
            ++outcome.nTaken;
            double dCamX = 0.0;
            double dCamY = 0.0;
            optics.cameraFromEmitter(t.x(), t.y(), m.effects.dPenHeightMm, dCamX, dCamY);
            outcome.dMaxErrorPx = std::max(outcome.dMaxErrorPx, std::hypot(dSumX / nGood - dCamX, dSumY / nGood - dCamY));
        }
    }
    return outcome;
}

TEST(SimManualSpot, ThePenPassesTheCaptureRuleAtEveryTargetAndKeepsItsSmallSpotInPenMode)
{
    constexpr Mount kMounts[] = {Mount::Floor, Mount::Ceiling, Mount::Rear, Mount::CeilingRear};
    std::vector<Install> installs;
    for (int nLens = 0; nLens < 3; ++nLens)
        for (int nMount = 0; nMount < 4; ++nMount)
            for (int nSize = 0; nSize < 2; ++nSize)
                installs.push_back({nLens, kMounts[nMount], nSize ? 1920 : 1280, nSize ? 1080 : 800,
                                    static_cast<std::uint64_t>(1 + nLens * 8 + nMount * 2 + nSize)});
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // An instrumented run takes many seconds per installation: two stand for all.
    installs = {installs[0], installs[21]};
#endif
    // Two at a time: the CI machine has two cores.
    std::vector<Outcome> outcomes(installs.size());
    for (std::size_t i = 0; i < installs.size(); i += 2) {
        auto second = std::async(std::launch::async, [&, i] {
            if (i + 1 < installs.size())
                outcomes[i + 1] = captureEveryTarget(installs[i + 1]);
        });
        outcomes[i] = captureEveryTarget(installs[i]);
        second.get();
    }
    for (std::size_t i = 0; i < installs.size(); ++i) {
        const Install& install = installs[i];
        const Outcome& outcome = outcomes[i];
        std::printf("lens %d mount %d %dx%d seed %llu: %d/%d taken, narrowest capture spot %d px, worst capture %.2f px\n",
                    install.nLens, static_cast<int>(install.eMount), install.nWidth, install.nHeight,
                    static_cast<unsigned long long>(install.nSeed), outcome.nTaken, outcome.nTargets,
                    outcome.nMinCaptureWidth, outcome.dMaxErrorPx);
        EXPECT_EQ(outcome.nTaken, outcome.nTargets) << "seed " << install.nSeed << " missed" << outcome.strMissed;
        EXPECT_EQ(outcome.nPenModeDiffers, 0) << "seed " << install.nSeed;
        EXPECT_LT(outcome.dMaxErrorPx, 0.5) << "seed " << install.nSeed;
    }
}

}  // namespace
}  // namespace slate::sim
