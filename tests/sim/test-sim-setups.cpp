// Generated installations against the program's own screen-blob rule: every
// screen the generator draws is found on a white-minus-black frame pair, in
// the rows the program looks at, at the same place for every mounting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

#include "sim-optics.h"
#include "sim-sensor.h"
#include "test-sim-helpers.h"
#include "tracking-cvutils.h"

namespace slate::sim {
namespace {

// Seeds run from 0 to kSeeds inclusive, so there are 101 installations, each with three lens
// types: 303 cases.
constexpr int kSeeds = 100;
constexpr int kSeedsForEveryMount = 25;  // the place does not move: a sample suffices
// Floor must stay first. The test takes the floor blob as its reference and compares the later
// mounts with it.
constexpr Mount kMounts[] = {Mount::Floor, Mount::Ceiling, Mount::Rear, Mount::CeilingRear};

// Result of one simulated look at the screen, in camera pixels. Use rect only when bFound is true.
struct Found {
    bool bFound = false;
    cv::Rect rect;
    cv::Rect truth;  // bounding box of the pixels that see the monitor
};

// What the automatic calibration sees at its middle exposure, cut at a
// quarter of the median white-minus-black difference over the screen (the
// calibration sweeps every threshold; this one is well above the noise and
// keeps the vignetted corners).
Found findScreen(const ModuleScenario& scenario)
{
    const Optics optics(scenario);
    SensorRenderer renderer(scenario, optics);
    RegisterFile regs{};
    regs[0x00] = 0x17;
    regs[0x10] = 0xFF;
    regs[0xAC] = 0x2F;
    regs[0x8E] = 0xFF;
    const SensorResponse response = sensorResponse(regs);
    cv::Mat white;
    cv::Mat black;
    // The first frame after a picture change is torn; the program skips it.
    renderer.setPicture(std::make_shared<const cv::Mat>(108, 192, CV_8UC1, cv::Scalar(255)));
    renderer.render(response, {}, 1, white);
    // The second render overwrites the first in the same image, so white is frame 2 and black is
    // frame 4. The frame number keeps rising across the picture change.
    renderer.render(response, {}, 2, white);
    renderer.setPicture(std::make_shared<const cv::Mat>(108, 192, CV_8UC1, cv::Scalar(0)));
    renderer.render(response, {}, 3, black);
    renderer.render(response, {}, 4, black);
    cv::Mat diff(kCameraHeight, kCameraWidth, CV_8UC1);
    kescvutils::cvSubtractMono(white, black, diff);

    Found found;
    std::vector<std::uint8_t> levels;
    int nMinX = kCameraWidth, nMaxX = -1, nMinY = kCameraHeight, nMaxY = -1;
    for (int y = 0; y < kCameraHeight; ++y)
        for (int x = 0; x < kCameraWidth; ++x) {
            const float fX = optics.monitorMapX().at<float>(y, x);
            const float fY = optics.monitorMapY().at<float>(y, x);
            // Every comparison with NaN is false, so without the explicit test a pixel that sees
            // no monitor point would pass all the range checks and count as screen.
            if (std::isnan(fX) || fX < 0 || fY < 0 || fX >= scenario.monitor.nWidth || fY >= scenario.monitor.nHeight)
                continue;
            levels.push_back(diff.at<std::uint8_t>(y, x));
            nMinX = std::min(nMinX, x);
            nMaxX = std::max(nMaxX, x);
            nMinY = std::min(nMinY, y);
            nMaxY = std::max(nMaxY, y);
        }
    // Both edges are inclusive, hence the + 1. If no pixel sees the monitor, the start values
    // leave a box of negative size, and the return below hands it back with bFound still false.
    found.truth = {nMinX, nMinY, nMaxX - nMinX + 1, nMaxY - nMinY + 1};
    if (levels.empty())
        return found;
    // nth_element puts only the middle element in its sorted place, which is all the median needs
    // and cheaper than a full sort.
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    cv::Mat binary(kCameraHeight, kCameraWidth, CV_8UC1);
    // The threshold is a whole number: a median difference of 83 cuts at 20.
    kescvutils::cvThresholdMono(diff, levels[levels.size() / 2] / 4, binary);
    cv::Mat mask;
    found.bFound = kescvutils::cvLargestBlobRect(binary, mask, found.rect);
    return found;
}

// Runs fn for 0 to nCount - 1 and returns when all calls are done. Several threads share the one
// fn, so calls must not write to the same data.
template <typename Fn>
void forEachInParallel(int nCount, Fn fn)
{
    // hardware_concurrency may return 0, so at least one worker is forced. The upper limit is
    // eight.
    const int nThreads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::future<void>> workers;
    for (int t = 0; t < nThreads; ++t)
        workers.push_back(std::async(std::launch::async, [&, t] {
            // Worker t takes every nThreads-th index from t on: with eight threads, worker 3 gets
            // 3, 11, 19 and so on. No index is taken twice, and slow and fast cases are spread
            // out. t is captured by value because the outer loop goes on changing it.
            for (int i = t; i < nCount; i += nThreads)
                fn(i);
        }));
    // get waits for the worker and rethrows an exception from fn in the calling thread. The
    // references captured by the workers stay valid because nothing returns before they end.
    for (auto& worker : workers)
        worker.get();
}

TEST(SimSetups, EveryGeneratedScreenPassesTheBlobRuleAtTheSamePlaceForEveryMount)
{
    // One slot per case, allocated before the workers start: each worker writes only its own
    // string, so no lock is needed, and the results are reported from the test's own thread
    // afterwards.
    std::vector<std::string> failures((kSeeds + 1) * 3);
    forEachInParallel((kSeeds + 1) * 3, [&](int i) {
        ModuleScenario scenario;
        // The index holds seed and lens type together: i = 7 is seed 2 with lens type 1.
        scenario.nSetupSeed = static_cast<std::uint64_t>(i / 3);  // 0: the default installation
        scenario.nLensType = i % 3;
        scenario.nSeed = scenario.nSetupSeed + 1;
        std::string& strFailure = failures[static_cast<std::size_t>(i)];
        cv::Rect first;
        for (Mount eMount : kMounts) {
            // Seeds above 25 stop after the floor mount. With no failures that makes 26 * 3 * 4 +
            // 75 * 3 = 537 rendered cases.
            if (eMount != Mount::Floor && scenario.nSetupSeed > kSeedsForEveryMount)
                break;
            scenario.eMount = eMount;
            const Found found = findScreen(scenario);
            const std::string strCase = "seed " + std::to_string(scenario.nSetupSeed) + " lens "
                + std::to_string(scenario.nLensType) + " mount " + std::to_string(int(eMount));
            // A perfect blob for a true box at x 100 and width 480 has x 95 and width 490. The
            // check below allows 4 pixels of error in position and 6 in size.
            const cv::Rect& r = found.rect;
            const cv::Rect& t = found.truth;
            if (!found.bFound) {
                strFailure = strCase + ": no blob";
                // Leaves the whole case, not just this mount, so the slot keeps the first failure.
                return;
            }
            // The blob is the screen: its box grown by 5 on every side.
            if (std::abs(r.x + 5 - t.x) > 4 || std::abs(r.y + 5 - t.y) > 4 || std::abs(r.width - 10 - t.width) > 6
                || std::abs(r.height - 10 - t.height) > 6) {
                strFailure = strCase + ": blob away from the screen " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," + std::to_string(r.height) + " truth " + std::to_string(t.x) + "," + std::to_string(t.y) + "," + std::to_string(t.width) + "," + std::to_string(t.height);
                return;
            }
            // The bottom edge is exclusive: at 240 the last screen row is 239.
            if (t.width < 420 || t.width > 561 || t.y + t.height > 240) {
                strFailure = strCase + ": screen outside the program's rules";
                return;
            }
            // The floor blob is the reference. For the other mounts, the overlap with it must
            // reach 99 percent of the floor blob's area.
            if (eMount == Mount::Floor)
                first = r;
            else if ((r & first).area() < 0.99 * first.area()) {
                strFailure = strCase + ": moved with the mounting";
                return;
            }
        }
    });
    for (const std::string& strFailure : failures)
        EXPECT_TRUE(strFailure.empty()) << strFailure;
}

// The default scenario through the wire as the automatic calibration takes
// it: grey frames at its settings, the median of eight frames per screen,
// white minus black, the threshold swept from 240 down. The largest screen
// blob found is the same for every mounting.
TEST(SimSetups, DefaultScenarioShowsTheScreenToTheBlobRuleThroughTheWire)
{
    // Each mounting gets its own rig, so no registers, queued bytes or clock time carry over from
    // the one before.
    auto sweep = [](Mount eMount) {
        Scenario scenario;
        scenario.bCapture = false;
        scenario.modules[0].eMount = eMount;
        test::SimRig rig(scenario);
        FT_HANDLE handle = rig.open();
        auto median = [&](std::uint8_t nLevel) {
            rig.projector().setScreenPicture(0, cv::Mat(1080, 1920, CV_8UC1, cv::Scalar(nLevel)));
            rig.startImage(handle, 0x17);
            rig.writeRegister(handle, 0xAC, 0x2F);
            rig.writeRegister(handle, 0x8E, 0xFF);
            // 260 ms at 60 frames per second give about 15 frames. Only the last eight are used,
            // which skips the early ones that may be torn or taken before the two register writes.
            // The start index below needs at least eight frames.
            const auto frames = test::splitGreyFrames(rig.readFor(handle, 260));
            rig.stop(handle);
            // Each Mat first wraps the bytes of a received frame, and clone then gives it memory
            // of its own. The const_cast is there only because the Mat constructor takes a
            // non-const pointer.
            std::vector<cv::Mat> images;
            for (std::size_t i = frames.size() - 8; i < frames.size(); ++i)
                images.push_back(cv::Mat(kCameraHeight, kCameraWidth, CV_8UC1, const_cast<std::uint8_t*>(frames[i].data())).clone());
            cv::Mat out(kCameraHeight, kCameraWidth, CV_8UC1, cv::Scalar(0));
            kescvutils::cvMedianImageMono(images.data(), 8, out);
            return out;
        };
        const cv::Mat black = median(0);
        const cv::Mat white = median(255);
        cv::Mat diff(kCameraHeight, kCameraWidth, CV_8UC1);
        kescvutils::cvSubtractMono(white, black, diff);
        cv::Rect largest;
        int nFound = 0;
        cv::Mat binary(kCameraHeight, kCameraWidth, CV_8UC1);
        cv::Mat mask;
        for (int t = 240; t >= 1; --t) {
            kescvutils::cvThresholdMono(diff, t, binary);
            cv::Rect rect;
            if (!kescvutils::cvLargestBlobRect(binary, mask, rect))
                continue;
            ++nFound;
            // A blob of 60 percent or more of the camera image is not taken as the screen, though
            // its threshold still counts in nFound. The first acceptable blob always wins because
            // an empty rectangle has area 0.
            if (rect.area() > largest.area() && rect.area() < 0.6 * kCameraPixels)
                largest = rect;
        }
        return std::pair(nFound, largest);
    };
    const auto [nFloor, floorRect] = sweep(Mount::Floor);
    std::printf("[ default scenario ] screen blob at %d of 240 thresholds, largest %d,%d %dx%d\n", nFloor, floorRect.x,
                floorRect.y, floorRect.width, floorRect.height);
    EXPECT_GT(nFloor, 20);
    // Blob boxes are 5 pixels larger on every side, so the minimum width of 420 becomes 430 and
    // the bottom limit of 240 becomes 245.
    EXPECT_GE(floorRect.width, 420 + 10);
    EXPECT_LE(floorRect.y + floorRect.height, 240 + 5);
    for (Mount eMount : {Mount::Ceiling, Mount::Rear, Mount::CeilingRear}) {
        const auto [nFound, rect] = sweep(eMount);
        EXPECT_GT(nFound, 20) << int(eMount);
        // The shifts in x and y are added: one pixel in each passes, two in one and one in the
        // other fail.
        EXPECT_LE(std::abs(rect.x - floorRect.x) + std::abs(rect.y - floorRect.y), 2) << int(eMount);
        EXPECT_LE(std::abs(rect.width - floorRect.width) + std::abs(rect.height - floorRect.height), 2) << int(eMount);
    }
}

// The comparison is exact on purpose: one seed must reproduce a setup bit for bit. Seed 8 must
// give another distance for each lens type, which shows that the seed is really used.
TEST(SimSetups, SameSeedGivesTheSameSetup)
{
    const RectI monitor{0, 0, 1920, 1080};
    for (int nLens : {0, 1, 2}) {
        const SetupPose a = randomSetup(7, nLens, monitor);
        const SetupPose b = randomSetup(7, nLens, monitor);
        const SetupPose c = randomSetup(8, nLens, monitor);
        EXPECT_EQ(a.dPitchDeg, b.dPitchDeg);
        EXPECT_EQ(a.dDistanceMm, b.dDistanceMm);
        EXPECT_NE(a.dDistanceMm, c.dDistanceMm);
    }
}

}  // namespace
}  // namespace slate::sim
