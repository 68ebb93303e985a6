/*
 * Exercises ConfigStore as an object in memory: defaults, derived answers such as the camera code
 * and the calibration state, and operations on the camera records. The tests share a fixture whose
 * folder is empty, so no file influences the starting values. Setters take effect at once, and the
 * checks for a missing config.ini confirm that constructing a store or resetting its tuning does
 * not write to disk.
 */
#include <cstring>

#include <QFile>
#include <gtest/gtest.h>

#include "settings-config-store.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// Members are initialised in this order, and the store needs the path of the folder, so the folder
// has to stay first.
struct StoreFixture : ::testing::Test {
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
};

// These numbers apply whenever a key is absent from the files, so changing one changes how
// existing installations with incomplete files behave.
TEST_F(StoreFixture, FreshStoreWithoutConfigHoldsDefaults)
{
    EXPECT_EQ(store.count(), 0);
    EXPECT_FALSE(store.startProgram());
    EXPECT_EQ(store.radioServer(), 0);
    EXPECT_EQ(store.selectServer(), 0);
    EXPECT_EQ(store.languageId(), 0);
    EXPECT_EQ(store.penTouchMode(), 0);
    EXPECT_EQ(store.autoSensing(), 0);
    EXPECT_EQ(store.gainAlignment(), 31);
    EXPECT_EQ(store.gainFinger(), 0);
    EXPECT_EQ(store.gainAutoCal(), 15);
    EXPECT_EQ(store.fingerThParA(), 100);
    EXPECT_EQ(store.fingerThPlusB(), 96);
    EXPECT_FALSE(store.trackingSave());
    EXPECT_EQ(store.areaCountH(), 21);
    EXPECT_EQ(store.areaCountL(), 213);
    EXPECT_EQ(store.disValue(), 1);
    EXPECT_EQ(store.pixThSkipF(), 1);
    EXPECT_EQ(store.pixThX(), 4);
    EXPECT_EQ(store.pixThY(), 8);
    EXPECT_FALSE(store.paramFileLoaded());
    EXPECT_EQ(store.lensSelect(), 2);
    EXPECT_TRUE(store.checkCeiling());
    EXPECT_FALSE(store.checkRear());
    EXPECT_TRUE(store.programLaunch().isEmpty());
    EXPECT_EQ(store.calibAction(), 0);
    EXPECT_FALSE(store.fixedFrame());
    // Value initialisation sets all bytes to zero, the expected serial of a camera that was never
    // opened.
    const SerialBytes zero{};
    for (int cam = 0; cam < kCameraCount; ++cam) {
        EXPECT_EQ(store.serialNumber(cam), zero);
        const CameraRecord& rec = store.camera(cam);
        EXPECT_FALSE(rec.bOpened);
        EXPECT_EQ(rec.hDevice, nullptr);
        EXPECT_TRUE(rec.FirmwareVersion.isEmpty());
        EXPECT_EQ(rec.DeviceSerial, zero);
        EXPECT_EQ(rec.ROIRect, (RoiRect{0, 0, 640, 480}));
        EXPECT_EQ(rec.CornerCount, 0);
        for (int i = 0; i < kCalibPointCount; ++i) {
            EXPECT_EQ(rec.USImage[i], CalPoint{});
            EXPECT_EQ(rec.USPattern[i], CalPoint{});
        }
        EXPECT_EQ(rec.SensorRegs.value(0x13), 0x8B);
        EXPECT_EQ(rec.SensorRegs.value(0xAC), 0xFF);
    }
    // Nothing is written by constructing a store.
    EXPECT_FALSE(QFile::exists(store.configFilePath()));
}

TEST_F(StoreFixture, CameraCountCode)
{
    // Counts 1 and 2 are their own code; anything else, negative or too large, becomes 0.
    const std::pair<int, int> rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}};
    for (auto [nCount, nCode] : rows) {
        store.setCount(nCount);
        EXPECT_EQ(store.cameraCountCode(), nCode) << "Count " << nCount;
    }
    store.setCount(0);
    store.incrementCount();
    store.incrementCount();
    EXPECT_EQ(store.cameraCountCode(), 2);
}

// Complete means that each camera in use has the required number of corners. Action 3 needs 16;
// action 2 needs 9 with lens 0 and 16 with lens 1. Zero or three cameras are never complete, even
// with 16 corners on both records.
TEST_F(StoreFixture, CalibrationCompleteTable)
{
    struct Row {
        const char* what;
        int nLens, nAction, nCorners0, nCorners1, nCameras;
        bool bComplete;
    };
    const Row rows[] = {
        {"lens 0 manual wants nine", 0, 2, 9, 0, 1, true},
        {"lens 1 manual wants sixteen", 1, 2, 9, 0, 1, false},
        {"lens 1 manual sixteen", 1, 2, 16, 0, 1, true},
        {"lens 0 automatic wants sixteen", 0, 3, 9, 0, 1, false},
        {"lens 0 automatic sixteen", 0, 3, 16, 0, 1, true},
        {"nothing calibrated", 2, 0, 0, 0, 1, false},
        {"two cameras both", 2, 3, 16, 16, 2, true},
        {"two cameras only one", 2, 3, 16, 0, 2, false},
        {"two cameras only second", 2, 3, 0, 16, 2, false},
        {"zero cameras", 2, 3, 16, 16, 0, false},
        {"three cameras", 2, 3, 16, 16, 3, false},
    };
    // Each row sets all the stored inputs again, so nothing carries over from the row before. The
    // number of cameras is passed as an argument and does not come from setCount().
    for (const Row& r : rows) {
        store.setLensSelect(r.nLens);
        store.setCalibAction(r.nAction);
        store.setCornerCount(0, r.nCorners0);
        store.setCornerCount(1, r.nCorners1);
        EXPECT_EQ(store.isCalibrationComplete(r.nCameras), r.bComplete) << r.what;
    }
}

TEST_F(StoreFixture, SwapTwiceRestoresBothRecordsIncludingHandles)
{
    // The addresses merely serve as two different handles to compare.
    int a = 0, b = 0;
    store.setDeviceHandle(0, &a);
    store.setDeviceHandle(1, &b);
    store.setOpened(0, true);
    store.setFirmwareVersion(1, "1.23");
    // The text is exactly sixteen characters, the length the setter copies.
    store.setDeviceSerial(0, "SERIAL-A-0123456");
    store.setImagePoint(0, 5, 1.5f, 2.5f);
    store.setPatternPoint(1, 15, 100.f, 200.f);
    store.setRoiRect(1, 10, 20, 300, 400);
    store.setCornerCount(0, 16);
    store.sensorRegs(1).update13();
    // Copies, not references: camera() returns a reference to the live record, which would change
    // with the swap.
    const CameraRecord rec0 = store.camera(0);
    const CameraRecord rec1 = store.camera(1);
    // With equal records a swap that did nothing would pass too.
    ASSERT_NE(rec0, rec1);

    store.swapCameraRecords();
    EXPECT_EQ(store.camera(0), rec1);
    EXPECT_EQ(store.camera(1), rec0);
    EXPECT_EQ(store.deviceHandle(0), &b);

    store.swapCameraRecords();
    EXPECT_EQ(store.camera(0), rec0);
    EXPECT_EQ(store.camera(1), rec1);
}

// The X and Y steps act on one coordinate each: 10.25 + 0.5 = 10.75 and 4.0 - 1.25 = 2.75.
TEST_F(StoreFixture, PointArithmeticAndClearing)
{
    store.setImagePoint(0, 3, 10.25f, 4.0f);
    store.addImagePointX(0, 3, 0.5);
    store.addImagePointY(0, 3, -1.25);
    EXPECT_FLOAT_EQ(store.imagePoint(0, 3).x, 10.75f);
    EXPECT_FLOAT_EQ(store.imagePoint(0, 3).y, 2.75f);
    // The sum is formed in double, so a float-sized step is not lost twice.
    store.setImagePoint(0, 4, 16777216.0f, 0.0f);
    // Above 16777216 neighbouring floats are 2 apart. The double sum 16777217.5 lies closer to
    // 16777218 than to 16777216, so it rounds up.
    store.addImagePointX(0, 4, 1.5);
    EXPECT_EQ(store.imagePoint(0, 4).x, 16777218.0f);

    store.setPatternPoint(0, 0, 7.f, 8.f);
    store.setCornerCount(0, 9);
    store.setRoiRect(0, 1, 2, 3, 4);
    // Zeroes image and pattern points but keeps the corner count and the rectangle. Since
    // completeness follows the corner count, clearing the points alone does not make a calibration
    // incomplete.
    store.clearCalibrationPoints(0);
    EXPECT_EQ(store.imagePoint(0, 3), CalPoint{});
    EXPECT_EQ(store.patternPoint(0, 0), CalPoint{});
    EXPECT_EQ(store.cornerCount(0), 9);
    EXPECT_EQ(store.roiRect(0), (RoiRect{1, 2, 3, 4}));
}

// Serials are raw bytes, not text. The zeros after ABC must not end the copy, and the Z at index
// 15 shows that the last byte arrives.
TEST_F(StoreFixture, DeviceSerialCopiesExactlySixteenBytes)
{
    char buf[20];
    std::memset(buf, 'x', sizeof buf);
    // memcpy is needed because a string copy would stop at the first zero. The four x bytes behind
    // the serial stay in the buffer.
    std::memcpy(buf, "ABC\0\0\0\0\0\0\0\0\0\0\0\0Z", 16);
    store.setDeviceSerial(1, buf);
    EXPECT_EQ(store.deviceSerial(1)[0], 'A');
    EXPECT_EQ(store.deviceSerial(1)[3], '\0');
    EXPECT_EQ(store.deviceSerial(1)[15], 'Z');
}

// Resets the five gain and finger threshold values. The pen mode set beforehand must stay, and the
// file is left to a later save.
TEST_F(StoreFixture, ResetSensorDefaultsTouchesOnlyTuning)
{
    store.setGainAlignment(1);
    store.setGainFinger(2);
    store.setGainAutoCal(3);
    store.setFingerThParA(4);
    store.setFingerThPlusB(5);
    store.setPenTouchMode(1);
    store.resetSensorDefaults();
    EXPECT_EQ(store.gainAlignment(), 31);
    EXPECT_EQ(store.gainFinger(), 0);
    EXPECT_EQ(store.gainAutoCal(), 15);
    EXPECT_EQ(store.fingerThParA(), 100);
    EXPECT_EQ(store.fingerThPlusB(), 96);
    EXPECT_EQ(store.penTouchMode(), 1);
    EXPECT_FALSE(QFile::exists(store.configFilePath()));
}

}  // namespace
