// Reception against the virtual projector in-process: its grey stream read
// through the piece loop, its frames checked against what its sensor
// renders, and the threshold table as the module ends up holding it.
#include <gtest/gtest.h>

#include "settings-config-store.h"
#include "sim-sensor.h"
#include "sim-stream.h"
#include "test-sim-helpers.h"
#include "test-tempdir.h"
#include "tracking-test-stream.h"
#include "tracking-threshold.h"

using namespace slate;
using test::Bytes;

namespace {

constexpr std::int64_t kReadMs = 300;

struct SimReception : ::testing::Test {
    // Sensor noise on: frames differ from one to the next, and dark pixels
    // wander across "$" and "&".
    sim::test::SimRig rig{sim::test::quietScenario(1.5)};
    FT_HANDLE hDevice = rig.open();
    std::shared_ptr<cv::Mat> pPicture = std::make_shared<cv::Mat>(1080, 1920, CV_8UC1);

    ReceptionState reception;
    FrameAssembler assembler;
    std::vector<Bytes> frames;  // whole frames, as a grey-image handler saw them
    int nMarkers = 0;

    SimReception()
    {
        for (int y = 0; y < pPicture->rows; ++y)
            for (int x = 0; x < pPicture->cols; ++x)
                pPicture->at<std::uint8_t>(y, x) = std::uint8_t((x / 8 + y / 6) % 256);
        rig.module().setPicture(pPicture);
    }

    // Worker passes of the piece loop until kReadMs of module time have gone.
    void readFrames()
    {
        const LinkReadFn read = [this](FT_HANDLE h, void* p, FT_DWORD n, FT_DWORD* pRead) {
            return rig.d2xx().read(h, p, n, pRead);
        };
        const GreyImageHandler handler = [this](int, const std::uint8_t* p, int n) {
            if (reception.bFrameStart)
                ++nMarkers;
            if (acceptGreyPiece(assembler, reception, p, n))
                frames.emplace_back(assembler.data(), assembler.data() + kFrameBytes);
        };
        const std::int64_t nEndNs = rig.clock().nowNs() + kReadMs * sim::kNsPerMs;
        while (rig.clock().nowNs() < nEndNs)
            runPieceLoop(read, hDevice, 0, reception, assembler, handler);
    }

    // The frame the module's sensor renders for a frame index.
    Bytes rendered(std::uint64_t nFrameIndex)
    {
        if (!pRenderer) {
            pRenderer = std::make_unique<sim::SensorRenderer>(rig.module().scenario(),
                                                              rig.module().optics());
            pRenderer->setPicture(pPicture);
        }
        cv::Mat image;
        pRenderer->render(sim::sensorResponse(rig.module().registers()), {}, nFrameIndex, image);
        return Bytes(image.datastart, image.dataend);
    }
    std::unique_ptr<sim::SensorRenderer> pRenderer;

    // Frame indices of the frames received, in order; -1 where none matches.
    std::vector<long> matchRendered()
    {
        std::vector<long> indices;
        std::uint64_t nNext = 1;
        const std::uint64_t nLast = rig.module().frameIndex();
        for (const Bytes& frame : frames) {
            long nFound = -1;
            for (std::uint64_t k = nNext; k <= nLast && nFound < 0; ++k) {
                if (rendered(k) == frame)
                    nFound = long(k);
            }
            indices.push_back(nFound);
            if (nFound >= 0)
                nNext = std::uint64_t(nFound) + 1;
        }
        return indices;
    }
};

TEST_F(SimReception, PieceLoopYieldsEveryFrameTheModuleRendered)
{
    ASSERT_NE(hDevice, nullptr);
    rig.startImage(hDevice);
    readFrames();

    // 60 frames a second; every frame between two markers is whole.
    ASSERT_GE(frames.size(), 15u);
    EXPECT_EQ(int(frames.size()), nMarkers - 1);
    EXPECT_EQ(rig.module().stats().nBytesDropped, 0u);
    EXPECT_NE(frames[0], frames[1]);  // the noise moves
    const std::vector<long> indices = matchRendered();
    for (std::size_t i = 0; i < indices.size(); ++i) {
        ASSERT_GE(indices[i], 0) << "frame " << i;
        if (i > 0) {
            EXPECT_EQ(indices[i], indices[i - 1] + 1) << "frame " << i;
        }
    }
}

TEST_F(SimReception, ShortAndLongFramesFromTheModuleAreDropped)
{
    ASSERT_NE(hDevice, nullptr);
    rig.startImage(hDevice);
    rig.module().shortFrames(2);
    rig.module().longFrames(1);
    readFrames();

    ASSERT_GE(frames.size(), 10u);
    EXPECT_EQ(int(frames.size()), nMarkers - 1 - 3);
    for (long nIndex : matchRendered())
        ASSERT_GE(nIndex, 0);
}

TEST_F(SimReception, ModuleHoldsTheLearnedTableWithItsLastRowTwice)
{
    ASSERT_NE(hDevice, nullptr);
    test::TempFolder folder;
    ConfigStore config(Edition::HALVARD, folder.path());
    config.setDeviceHandle(0, hDevice);
    ThresholdLearner learner(&config, [](int, int, bool, int) { return true; });
    for (int r = 0; r < kBlockRows; ++r)
        for (int c = 0; c < kBlockCols; ++c)
            learner.blockMax().at<std::uint8_t>(r, c) = std::uint8_t((r + 2 * c) % 150);
    learner.buildThresholdTable(0, {});

    const LinkWriteFn write = [this](FT_HANDLE h, const void* p, FT_DWORD n, FT_DWORD* pWritten) {
        return rig.d2xx().write(h, const_cast<void*>(p), n, pWritten);
    };
    ASSERT_EQ(learner.sendThresholdTable(0, write), FT_OK);

    const sim::ThresholdMap map = rig.module().thresholdMap();
    const cv::Mat& table = learner.thresholdTable();
    for (int r = 0; r < kTableMessageRows; ++r)
        for (int c = 0; c < kBlockCols; ++c)
            ASSERT_EQ(map[std::size_t(r * kBlockCols + c)], table.at<std::uint8_t>(std::min(r, kBlockRows - 1), c))
                << "row " << r << " column " << c;
}

}  // namespace
