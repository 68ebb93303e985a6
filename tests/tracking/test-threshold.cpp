/*
 * Checks how brightness maxima gathered per 4 x 4 pixel block become a table of thresholds, and
 * how that table is sent to a camera. Most tests write the maxima directly, set the configuration
 * and call buildThresholdTable(), then read back the table and the count of enabled blocks that it
 * stores in the configuration. One test instead plays whole frames through the piece loop, so the
 * maxima come from learnThresholdFrame(). The flow decides between pen and finger formula, whether
 * blocks are masked by the screen area, and which event follows.
 */
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "settings-config-store.h"
#include "test-tempdir.h"
#include "tracking-test-stream.h"
#include "tracking-threshold.h"

using namespace slate;
using test::Bytes;

namespace {

// The learner keeps a pointer to config and a callback into this object, so folder, config, inside
// and insideCalls are declared ahead of it and destroyed after it.
struct ThresholdFixture : ::testing::Test {
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    // Where the camera's screen lies, as the calibration would say.
    std::function<bool(int, int)> inside = [](int, int) { return true; };
    std::vector<std::tuple<int, int, bool, int>> insideCalls;
    // The callback looks up inside on each call, so a test can replace it after the learner is
    // built; the arguments are recorded first.
    ThresholdLearner learner{&config, [this](int x, int y, bool bMargin, int nDevNum) {
                                 insideCalls.emplace_back(x, y, bMargin, nDevNum);
                                 return inside(x, y);
                             }};

    // 16 corners make the calibration complete, which masking needs along with a suitable flow.
    void setCalibrated(int nDevNum) { config.setCornerCount(nDevNum, 16); }
    void fillBlockMax(int nValue) { learner.blockMax().setTo(nValue); }
    // Block row comes first, then block column, while the inside callback takes x before y.
    int tableAt(int nCy, int nCx) const { return learner.thresholdTable().at<std::uint8_t>(nCy, nCx); }
    int enabledBlocks() const
    {
        return cv::countNonZero(learner.thresholdTable() != kThresholdDisabled);
    }
    void build(Flow eFlow, int nDevNum = 0) { learner.buildThresholdTable(nDevNum, {eFlow, nullptr}); }
};

TEST_F(ThresholdFixture, BlackBackgroundInPenModeGivesEightyEight)
{
    fillBlockMax(0);
    QElapsedTimer timer;
    learner.buildThresholdTable(0, {Flow::None, &timer});
    // A QElapsedTimer is invalid until started, so this shows that building the table started it.
    EXPECT_TRUE(timer.isValid());
    EXPECT_EQ(cv::countNonZero(learner.thresholdTable() != 88), 0);
    // The count is stored as high and low byte: 19200 = 75 * 256 + 0.
    EXPECT_EQ(config.areaCountH(), 75);  // all 19200 blocks enabled
    EXPECT_EQ(config.areaCountL(), 0);
}

// The finger threshold is maximum * A / 100 + B in whole numbers: 200 * 150 / 100 + 30 = 330, cut
// to 254, one below the 255 that marks a disabled block.
TEST_F(ThresholdFixture, FingerFormulaIsCappedAt254)
{
    config.setPenTouchMode(1);
    config.setFingerThParA(150);
    config.setFingerThPlusB(30);
    setCalibrated(0);
    learner.blockMax().at<std::uint8_t>(0, 0) = 200;  // 330 capped
    learner.blockMax().at<std::uint8_t>(0, 1) = 101;  // 151 + 30 (truncating)
    learner.blockMax().at<std::uint8_t>(0, 2) = 0;
    build(Flow::Sensing);  // masked, so the capped block stays enabled
    EXPECT_EQ(tableAt(0, 0), 254);
    EXPECT_EQ(tableAt(0, 1), 181);
    EXPECT_EQ(tableAt(0, 2), 30);

    // Before a manual calibration the pen formula applies even in finger mode.
    build(Flow::ManualRequested);
    // Pen formula: 101 + 88 = 189, with the finger settings left as they were.
    EXPECT_EQ(tableAt(0, 1), 189);
}

TEST_F(ThresholdFixture, NegativeFingerSettingsDoNotWrap)
{
    config.setPenTouchMode(1);
    config.setFingerThParA(-50);
    config.setFingerThPlusB(-10);
    fillBlockMax(100);
    build(Flow::None);
    // 100 * -50 / 100 - 10 = -60 is held at 0; stored in a byte unchecked it would become 196.
    EXPECT_EQ(tableAt(5, 5), 0);
}

// With masking, a block is judged by its place on the screen and keeps even a high threshold;
// without it, a threshold of 250 is taken as too bright and replaced by 255. The default inside
// callback accepts every point, so here masking itself disables nothing.
TEST_F(ThresholdFixture, BrightBlocksAreDisabledOnlyWithoutMasking)
{
    struct Case {
        const char* name;
        Flow eFlow;
        bool bCalibrated;
        bool bMasked;
    };
    const Case cases[] = {
        {"no flow", Flow::None, true, false},
        {"manual requested", Flow::ManualRequested, true, false},
        {"manual next camera", Flow::ManualNextCamera, true, false},
        {"manual running", Flow::ManualCapture, true, false},
        {"automatic running", Flow::AutoBlack, true, false},
        {"sensing, calibration incomplete", Flow::Sensing, false, false},
        {"sensing", Flow::Sensing, true, true},
        {"sensing next camera", Flow::SensingNextCamera, true, true},
        {"manual captured", Flow::ManualDone, true, true},
        {"automatic finished", Flow::AutoDone, true, true},
    };
    for (const Case& c : cases) {
        // Sensing appears twice in the table, and only this corner count makes its two results
        // differ.
        config.setCornerCount(0, c.bCalibrated ? 16 : 0);
        fillBlockMax(162);  // 162 + 88 = 250
        build(c.eFlow);
        EXPECT_EQ(tableAt(60, 80), c.bMasked ? 250 : 255) << c.name;
    }
}

TEST_F(ThresholdFixture, MaskingKeepsBlocksWithACornerOnScreen)
{
    setCalibrated(1);
    fillBlockMax(10);
    // Only pixel (4 * 7 + 3, 4 * 2 + 3), the last corner of block (7, 2), is on screen.
    inside = [](int x, int y) { return x == 31 && y == 11; };
    // Block (7, 2) covers x 28 to 31 and y 8 to 11, so its last corner is (31, 11). One corner on
    // screen is enough to keep it, with 10 + 88 = 98; the other blocks are disabled.
    build(Flow::Sensing, 1);
    EXPECT_EQ(tableAt(2, 7), 98);
    EXPECT_EQ(enabledBlocks(), 1);
    EXPECT_EQ(config.areaCountH(), 0);
    EXPECT_EQ(config.areaCountL(), 1);
    // Only corner pixels may be asked about, at offset 0 or 3 within a block, with the margin on
    // and for the camera being built.
    for (const auto& [x, y, bMargin, nDevNum] : insideCalls) {
        ASSERT_TRUE(bMargin);
        ASSERT_EQ(nDevNum, 1);
        ASSERT_TRUE(x % 4 == 0 || x % 4 == 3);
        ASSERT_TRUE(y % 4 == 0 || y % 4 == 3);
    }
}

TEST_F(ThresholdFixture, NineCornersCountAsCompleteOnlyForTheManualThreeByThreeGrid)
{
    config.setCornerCount(0, 9);
    fillBlockMax(162);
    config.setLensSelect(0);
    config.setCalibAction(2);
    build(Flow::Sensing);
    // 162 + 88 = 250 survives only with masking, so the value tells whether nine corners were
    // accepted as complete; 255 below means they were not.
    EXPECT_EQ(tableAt(0, 0), 250);
    config.setLensSelect(1);
    build(Flow::Sensing);
    EXPECT_EQ(tableAt(0, 0), 255);
}

TEST_F(ThresholdFixture, AreaCountSplitsIntoBytes)
{
    fillBlockMax(200);  // all disabled without masking
    // 100 columns by 3 rows give 300 enabled blocks, stored as 1 * 256 + 44.
    learner.blockMax()(cv::Rect(0, 0, 100, 3)).setTo(0);  // 300 enabled
    build(Flow::None);
    EXPECT_EQ(config.areaCountH(), 1);
    EXPECT_EQ(config.areaCountL(), 44);
}

TEST(ThresholdEvents, NextEventByFlow)
{
    struct Case {
        Flow eFlow;
        int nDevNum, nCount;
        ControlEvent eEvent;
    };
    using E = ControlEvent;
    // The finished and sensing flows move on to the next camera while one is left, so camera 0 of
    // 2 continues and camera 1 of 2 starts tracking. The flows still capturing, and no flow at
    // all, give SensingDone.
    const Case cases[] = {
        {Flow::ManualRequested, 0, 2, E::ManualCapture},  {Flow::ManualNextCamera, 1, 2, E::ManualCapture},
        {Flow::ManualDone, 0, 2, E::ManualNextCamera},    {Flow::ManualDone, 1, 2, E::StartTracking},
        {Flow::AutoDone, 0, 2, E::AutoNextCamera},        {Flow::AutoDone, 0, 1, E::StartTracking},
        {Flow::Sensing, 0, 2, E::SenseNextCamera},        {Flow::SensingNextCamera, 1, 2, E::StartTracking},
        {Flow::Sensing, 0, 1, E::StartTracking},          {Flow::None, 0, 1, E::SensingDone},
        {Flow::ManualCapture, 0, 1, E::SensingDone},      {Flow::AutoBlack, 0, 1, E::SensingDone},
        {Flow::AutoPattern, 0, 2, E::SensingDone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextThresholdEvent(c.eFlow, c.nDevNum, c.nCount), c.eEvent)
            << "flow " << toString(c.eFlow) << " camera " << c.nDevNum << " of " << c.nCount;
}

// Frames of one value each, framed by markers, read through the piece loop.
Bytes learningStream(const std::vector<int>& values)
{
    // A marker opens the stream and another follows each frame, so the last frame is closed as
    // well.
    Bytes stream = test::markerBytes();
    for (int v : values) {
        stream.insert(stream.end(), kFrameBytes, std::uint8_t(v));
        test::appendBytes(stream, test::markerBytes());
    }
    return stream;
}

TEST_F(ThresholdFixture, FiveFramesIgnoredFiveFoldedTableOnTheEleventh)
{
    // With two cameras configured, finishing camera 0 must lead to the next camera and not to
    // tracking.
    config.setCount(2);
    // Bright frames first: folding them would show in the maxima.
    std::vector<int> values = {250, 250, 250, 250, 250, 10, 40, 20, 30, 5, 240, 240};
    test::ScriptedStream stream(learningStream(values));
    ReceptionState reception;
    FrameAssembler frame;
    std::vector<std::pair<int, ControlEvent>> events;  // (frame counter after the call, event)
    const GreyImageHandler handler = [&](int nDevNum, const std::uint8_t* p, int n) {
        const auto event =
            learner.learnThresholdFrame(nDevNum, p, n, frame, reception, {Flow::Sensing, nullptr});
        // An event is expected from one call only; storing the counter with it shows which frame
        // raised it.
        if (event)
            events.emplace_back(reception.nDrainCount, *event);
    };
    // The maxima only ever grow while frames are folded in, so they have to start from zero.
    learner.clearMaxImages();
    test::readAll(stream, reception, frame, handler);

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::pair(11, ControlEvent::SenseNextCamera));  // camera 0 of 2 while sensing
    EXPECT_EQ(reception.nDrainCount, 11);     // the 12th frame does nothing
    // Frames 6 to 10 hold 10, 40, 20, 30 and 5, so the maximum is 40 and the threshold 40 + 88 =
    // 128. The 240 of frame 11 triggers the table without entering the maxima.
    EXPECT_EQ(cv::countNonZero(learner.blockMax() != 40), 0);
    EXPECT_EQ(cv::countNonZero(learner.pixelMax() != 40), 0);
    EXPECT_EQ(tableAt(0, 0), 128);
    EXPECT_EQ(learner.frameImage(0).at<std::uint8_t>(0, 0), 240);

    learner.clearMaxImages();
    EXPECT_EQ(cv::countNonZero(learner.blockMax()), 0);
    EXPECT_EQ(cv::countNonZero(learner.pixelMax()), 0);
}

// Stands in for the device write. It copies the bytes, so they can be checked after the call, and
// keeps only the latest write while nCalls counts them all.
struct RecordedWrite {
    int nCalls = 0;
    FT_HANDLE hDevice = nullptr;
    Bytes bytes;

    LinkWriteFn writer(FT_STATUS nResult = FT_OK)
    {
        return [this, nResult](FT_HANDLE h, const void* p, FT_DWORD n, FT_DWORD* pWritten) {
            ++nCalls;
            hDevice = h;
            const auto* b = static_cast<const std::uint8_t*>(p);
            bytes.assign(b, b + n);
            *pWritten = nResult == FT_OK ? n : 0;
            return nResult;
        };
    }
};

TEST_F(ThresholdFixture, TableMessageIsOneWriteOfEightyColumnPairs)
{
    int nHandle = 0;
    config.setDeviceHandle(1, &nHandle);
    // Neighbouring maxima differ by 3 across and 7 down, modulo 160, so swapped columns or shifted
    // rows are likely to show.
    for (int r = 0; r < kBlockRows; ++r)
        for (int c = 0; c < kBlockCols; ++c)
            learner.blockMax().at<std::uint8_t>(r, c) = std::uint8_t((r * 7 + c * 3) % 160);
    build(Flow::None);
    const cv::Mat& table = learner.thresholdTable();

    RecordedWrite write;
    EXPECT_EQ(learner.sendThresholdTable(1, write.writer()), FT_OK);
    ASSERT_EQ(write.nCalls, 1);
    EXPECT_EQ(write.hDevice, &nHandle);
    // 80 blocks of 732 bytes, each a 6-byte header and 121 entries of 6 bytes: 80 * (6 + 121 * 6)
    // = 58560.
    ASSERT_EQ(write.bytes.size(), 58560u);

    const Bytes header5(write.bytes.begin() + 5 * 732, write.bytes.begin() + 5 * 732 + 6);
    EXPECT_EQ(header5, (Bytes{0x24, 0x10, 0x00, 0x00, 0x05, 0x26}));
    for (int b = 0; b < 80; ++b) {
        const std::uint8_t* pBlock = write.bytes.data() + b * 732;
        ASSERT_EQ(Bytes(pBlock, pBlock + 6), (Bytes{0x24, 0x10, 0, 0, std::uint8_t(b), 0x26}));
        for (int r = 0; r <= 120; ++r) {
            const int nRow = std::min(r, 119);  // row 120 repeats row 119
            // The odd column of the pair goes first: block 1 carries column 3, then column 2.
            const Bytes expected = {0x24, 0x11, std::uint8_t(r),
                                    table.at<std::uint8_t>(nRow, 2 * b + 1),
                                    table.at<std::uint8_t>(nRow, 2 * b), 0x26};
            const std::uint8_t* pEntry = pBlock + 6 + 6 * r;
            ASSERT_EQ(Bytes(pEntry, pEntry + 6), expected) << "block " << b << " row " << r;
        }
    }
}

TEST_F(ThresholdFixture, FailedTableWriteIsReportedNotRetried)
{
    RecordedWrite write;
    EXPECT_EQ(learner.sendThresholdTable(0, write.writer(FT_IO_ERROR)), FT_IO_ERROR);
    EXPECT_EQ(write.nCalls, 1);
    // A camera number of 2 is turned down before the writer is reached, so the call count stays at
    // 1.
    EXPECT_EQ(learner.sendThresholdTable(2, write.writer()), FT_INVALID_PARAMETER);
    EXPECT_EQ(write.nCalls, 1);
}

}  // namespace
