// The pen tracker on the virtual projector's spot stream, mapped through a
// calibration fitted from its ground truth.
#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "pen-sim-frames.h"
#include "test-tempdir.h"
#include "tracking-pen.h"

using namespace slate;

namespace {

struct PenOnSim : ::testing::Test {
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    CalibrationContext calibration{config};
    PenTracker tracker{calibration};
    sim::test::SimRig rig{test::realisticScenario()};
    FT_HANDLE hDevice = rig.open();

    PenOnSim()
    {
        config.setCount(1);
        // As a manual calibration with this pen records it (parallax in).
        test::calibrateFromGroundTruth(calibration, rig.module().optics(), 0,
                                       rig.module().scenario().effects.dPenHeightMm);
        test::startPenStream(rig, hDevice);
    }

    void trackFrames(int nFrames)
    {
        test::streamFrames(rig, hDevice, nFrames, [this](std::uint8_t b) {
            bool bReady = false;
            tracker.trackByte(b, 0, &bReady);
            return bReady;
        });
    }
};

}  // namespace

TEST_F(PenOnSim, TrackedPointIsWhereThePenTouches)
{
    struct Case {
        double dX, dY;
    };
    // Across the screen, out to the outermost targets.
    const Case cases[] = {{960, 540}, {150, 150}, {1770, 150}, {150, 930},
                          {1770, 930}, {500, 300}, {1400, 800}};
    for (const Case& c : cases) {
        rig.projector().scene().spotDown(sim::SpotKind::Pen, 1, c.dX, c.dY);
        trackFrames(3);
        const TouchSlot& slot = tracker.touchSlots(0)[0];
        ASSERT_EQ(slot.nAction, kTouchPresent) << c.dX << "," << c.dY;
        const double dError = std::hypot(slot.nX - c.dX, slot.nY - c.dY);
        // 2.2 px at worst: the calibration model's fit of the lens and the
        // spot's pixel grid.
        EXPECT_LT(dError, 3.0) << c.dX << "," << c.dY << " tracked at " << slot.nX << "," << slot.nY;
        for (int i = 1; i < kTouchSlotCount; ++i)
            EXPECT_EQ(tracker.touchSlots(0)[i].nAction, kTouchNone);
    }
}

// The stream a piece at a time tracks as byte by byte does, and the blobs
// from the runs are those of one contour search over the painted image: on
// recorded frames with pens, specks and both, cut into pieces anywhere.
TEST(PenOnRecordedFrames, PiecesTrackAsBytesAndRunsFindWhatTheWholeImageSearchFinds)
{
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    config.setCount(1);
    CalibrationContext calibration{config};
    test::calibrateFromGroundTruth(calibration, sim::Optics(sim::Scenario{}.modules[0]), 0);
    std::mt19937 rng(3);
    int nPoints = 0;
    for (const test::PenRecording recording : {test::PenRecording{1, false, 12}, {4, false, 12},
                                               {0, true, 12}, {4, true, 12}}) {
        PenTracker pieces{calibration};
        PenTracker bytes{calibration};
        PenBlobFinder finder;
        // The stream as one: frames run into each other within a piece.
        std::vector<std::uint8_t> stream;
        for (const test::SpotFrameBytes& frame : test::recordSpotFrames(recording))
            stream.insert(stream.end(), frame.begin(), frame.end());

        RecordParser parser;
        cv::Mat spot = cv::Mat::zeros(kFrameHeight, kFrameWidth, CV_8UC1);
        std::vector<LitRun> runs;
        std::size_t nAt = 0;
        while (nAt < stream.size()) {
            const int nPiece = int(std::min<std::size_t>(stream.size() - nAt, 1 + rng() % 300));
            for (int nUsed = 0; nUsed < nPiece;) {
                bool bReady = false;
                const int n = pieces.trackBytes(stream.data() + nAt + nUsed, nPiece - nUsed, 0, &bReady);
                for (int i = 0; i < n; ++i) {
                    const std::uint8_t b = stream[nAt + std::size_t(nUsed + i)];
                    bool bByteReady = false;
                    bytes.trackByte(b, 0, &bByteReady);
                    const RecordKind kind = feedRecordByte(parser, b);
                    if (kind == RecordKind::Run) {
                        const cv::Rect lit = paintRunRecord(parser, spot);
                        if (!lit.empty())
                            runs.push_back({std::int16_t(lit.y), std::int16_t(lit.x),
                                            std::int16_t(lit.x + lit.width - 1)});
                    }
                    ASSERT_EQ(bByteReady, bReady && i == n - 1);
                }
                nUsed += n;
                if (!bReady)
                    continue;
                for (int s = 0; s < kTouchSlotCount; ++s) {
                    const TouchSlot& a = pieces.touchSlots(0)[s];
                    const TouchSlot& b = bytes.touchSlots(0)[s];
                    ASSERT_EQ(a.nX, b.nX);
                    ASSERT_EQ(a.nY, b.nY);
                    ASSERT_EQ(a.nAction, b.nAction);
                    nPoints += a.nAction != kTouchNone;
                }
                PenBlob fromRuns[kMaxPenCandidates];
                PenBlob inWhole[kMaxPenCandidates];
                const int nBlobs = finder.find(runs.data(), int(runs.size()), fromRuns, kMaxPenCandidates);
                ASSERT_EQ(finder.findInWindow(spot, cv::Rect(0, 0, kFrameWidth, kFrameHeight), inWhole,
                                              kMaxPenCandidates),
                          nBlobs);
                for (int i = 0; i < nBlobs; ++i) {
                    EXPECT_EQ(fromRuns[i].box, inWhole[i].box);
                    EXPECT_EQ(fromRuns[i].dX, inWhole[i].dX);
                    EXPECT_EQ(fromRuns[i].dY, inWhole[i].dY);
                }
                spot.setTo(0);
                runs.clear();
            }
            nAt += std::size_t(nPiece);
        }
    }
    EXPECT_GT(nPoints, 100);
}
