/*
 * Checks how ConfigStore saves the two cameras' calibration to param.ini, loads it back and
 * matches it to the connected modules. Most tests save through one store and then read the file
 * directly or through a second store, so that only the file carries the values over. A store holds
 * two serials per camera: deviceSerial for the module now connected and serialNumber for the one
 * on record, which loading fills from the file and saving sets from the connected one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <QSettings>

#include "settings-config-store.h"
#include "settings-test-ini.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

SerialBytes serial(const char* text)
{
    // Bytes after the text stay zero, so arrays compare equal as a whole. A text of 16 characters
    // or more fills the array and leaves no NUL.
    SerialBytes out{};
    std::memcpy(out.data(), text, std::min(std::strlen(text), out.size()));
    return out;
}

struct ParamFileFixture : ::testing::Test {
    test::TempFolder folder;

    QStringList groupLines(const QString& group) const
    {
        return test::iniGroupLines(folder.read("param.ini"), group);
    }
    QString value(const QString& group, const QString& key) const
    {
        // Opened anew on each call to see the file as last saved. An absent key reads as an empty
        // string.
        QSettings ini(folder.path() + "/param.ini", QSettings::IniFormat);
        return ini.value(group + '/' + key).toString();
    }
    // Two cameras with distinct points, regions and serials.
    static void fill(ConfigStore& store)
    {
        store.setLensSelect(1);
        store.setCheckCeiling(false);
        store.setCheckRear(true);
        store.setCalibAction(3);
        for (int d = 0; d < 2; ++d) {
            store.setCornerCount(d, 16);
            store.setDeviceSerial(d, serial(d == 0 ? "FT5A1B" : "FT9Z8Y").data());
            for (int i = 0; i < 16; ++i) {
                // Camera 1 is offset by 100 in image X and by 1000 in pattern X, so mixed-up
                // cameras show: image point 3 is (3, 53) on camera 0 and (103, 53) on camera 1.
                // The values are whole, so saving rounds nothing away.
                store.setImagePoint(d, i, 100.0f * d + i, 50.0f + i);
                store.setPatternPoint(d, i, 1000.0f * d + 10.0f * i, 20.0f * i);
            }
            store.setRoiRect(d, 5 + d, 6 + d, 600 - d, 400 - d);
        }
    }
};

TEST_F(ParamFileFixture, PointsAreWrittenAsWholeNumbersAndReadBackAsSuch)
{
    ConfigStore store(Edition::HALVARD, folder.path());
    // Fractions on both sides of a half show rounding to nearest: cutting off would give 123 and
    // -3 instead of 124 and -4.
    store.setImagePoint(0, 0, 123.6f, -3.7f);
    store.setImagePoint(0, 1, 639.4f, 0.2f);
    store.saveParamFile();
    EXPECT_EQ(value("USImage_0", "No0.X"), "124");
    EXPECT_EQ(value("USImage_0", "No0.Y"), "-4");
    EXPECT_EQ(value("USImage_0", "No1.X"), "639");
    EXPECT_EQ(value("USImage_0", "No1.Y"), "0");

    ConfigStore again(Edition::HALVARD, folder.path());
    again.loadParamFile();
    EXPECT_TRUE(again.paramFileLoaded());
    EXPECT_EQ(again.imagePoint(0, 0), (CalPoint{124.0f, -4.0f}));
    EXPECT_EQ(again.imagePoint(0, 1), (CalPoint{639.0f, 0.0f}));
}

TEST_F(ParamFileFixture, EverySixteenPointsAreWrittenAlsoWithNineCorners)
{
    ConfigStore store(Edition::HALVARD, folder.path());
    fill(store);
    store.setCornerCount(0, 9);
    store.setCornerCount(1, 9);
    store.saveParamFile();
    for (const char* group : {"USImage_0", "USPattern_0", "USImage_1", "USPattern_1"}) {
        SCOPED_TRACE(group);
        // Sixteen points with an X and a Y line each, whatever the corner count.
        EXPECT_EQ(groupLines(group).size(), 32);
        EXPECT_EQ(value(group, "No15.X").isEmpty(), false);
    }
    EXPECT_EQ(value("USPattern_1", "No15.X"), "1150");
    EXPECT_EQ(value("USPattern_1", "No15.Y"), "300");
}

TEST_F(ParamFileFixture, ConfigurationAndRegionKeys)
{
    ConfigStore store(Edition::HALVARD, folder.path());
    fill(store);
    // A serial of the full 16 bytes has no NUL: it must stop at 16.
    store.setDeviceSerial(1, "ABCDEFGHIJKLMNOP");
    store.saveParamFile();
    // The CornerCount and SerialNumber keys number the cameras from 1, the region keys from 0, so
    // camera 1 is CornerCount2 but ROIRect_1.
    EXPECT_EQ(groupLines("Configuration"),
              (QStringList{"CalibAction=3", "CheckCeiling=0", "CheckRear=1", "CornerCount1=16",
                           "CornerCount2=16", "LensSelect=1", "SerialNumber1=FT5A1B",
                           "SerialNumber2=ABCDEFGHIJKLMNOP"}));
    EXPECT_EQ(groupLines("ROI_Parameter"),
              (QStringList{"ROIRect_0_height=400", "ROIRect_0_width=600", "ROIRect_0_x=5",
                           "ROIRect_0_y=6", "ROIRect_1_height=399", "ROIRect_1_width=599",
                           "ROIRect_1_x=6", "ROIRect_1_y=7"}));
    // The file records the modules connected now.
    EXPECT_EQ(store.serialNumber(0), serial("FT5A1B"));
    EXPECT_EQ(store.serialNumber(1), serial("ABCDEFGHIJKLMNOP"));
}

TEST_F(ParamFileFixture, SaveThenLoadRestoresTheCalibration)
{
    ConfigStore store(Edition::HALVARD, folder.path());
    fill(store);
    store.saveParamFile();

    ConfigStore again(Edition::HALVARD, folder.path());
    again.loadParamFile();
    EXPECT_EQ(again.lensSelect(), 1);
    EXPECT_FALSE(again.checkCeiling());
    EXPECT_TRUE(again.checkRear());
    EXPECT_EQ(again.calibAction(), 3);
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(again.cornerCount(d), 16);
        EXPECT_EQ(again.serialNumber(d), store.serialNumber(d));
        EXPECT_EQ(again.camera(d).USImage, store.camera(d).USImage);
        EXPECT_EQ(again.camera(d).USPattern, store.camera(d).USPattern);
        EXPECT_EQ(again.roiRect(d), store.roiRect(d));
        // What identifies the module now connected is not the file's.
        EXPECT_EQ(again.deviceSerial(d), SerialBytes{});
    }
}

TEST_F(ParamFileFixture, SaveKeepsForeignKeys)
{
    // Saving has to update the file in place: a rewrite from the store alone would drop Note and
    // the Extra group.
    folder.write("param.ini", "[Configuration]\nNote=kept\n[Extra]\nA=1\n");
    ConfigStore store(Edition::HALVARD, folder.path());
    store.saveParamFile();
    EXPECT_EQ(value("Configuration", "Note"), "kept");
    EXPECT_EQ(value("Extra", "A"), "1");
}

TEST_F(ParamFileFixture, MissingFileLeavesEverythingAndClearsTheLoadedFlag)
{
    ConfigStore store(Edition::HALVARD, folder.path());
    fill(store);
    // Set first, so that the false below can only come from the failed load.
    store.setParamFileLoaded(true);
    const CameraRecord before = store.camera(0);
    store.loadParamFile();
    EXPECT_FALSE(store.paramFileLoaded());
    store.loadCalibrationPoints();
    EXPECT_EQ(store.camera(0), before);
    EXPECT_EQ(store.lensSelect(), 1);
    EXPECT_EQ(store.calibAction(), 3);
}

TEST_F(ParamFileFixture, AbsentKeysLeaveAndBadNumbersReadAsZero)
{
    folder.write("param.ini",
                 "[Configuration]\nCornerCount1=9\nCalibAction=2\n"
                 "[USImage_0]\nNo0.X=abc\nNo0.Y=77\nNo1.X=12.5\n"
                 "[ROI_Parameter]\nROIRect_0_width=320\n");
    ConfigStore store(Edition::HALVARD, folder.path());
    // Filled before loading, so what the file leaves out shows as the value from fill(): region 0
    // gets width 320 and keeps 5, 6 and 400.
    fill(store);
    store.loadParamFile();
    EXPECT_EQ(store.cornerCount(0), 9);
    EXPECT_EQ(store.cornerCount(1), 16);
    EXPECT_EQ(store.lensSelect(), 1);
    EXPECT_EQ(store.calibAction(), 2);
    EXPECT_EQ(store.imagePoint(0, 0), (CalPoint{0.0f, 77.0f}));
    // Qt's integer conversion of "12.5" fails: 0, as for any non-number.
    EXPECT_EQ(store.imagePoint(0, 1), (CalPoint{0.0f, 51.0f}));
    EXPECT_EQ(store.imagePoint(0, 2), (CalPoint{2.0f, 52.0f}));
    EXPECT_EQ(store.roiRect(0), (RoiRect{5, 6, 320, 400}));
    // fill() sets only the connected serial and the file names none, so the recorded one is still
    // empty.
    EXPECT_EQ(store.serialNumber(0), SerialBytes{});
}

TEST_F(ParamFileFixture, EmptySerialClearsTheEntry)
{
    folder.write("param.ini", "[Configuration]\nSerialNumber1=FT5A1B\nSerialNumber2=FT9Z8Y\n");
    ConfigStore store(Edition::HALVARD, folder.path());
    store.loadParamFile();
    ASSERT_EQ(store.serialNumber(0), serial("FT5A1B"));

    // Replaces the whole file: the key present but empty clears serial 0, the key now absent
    // leaves serial 1.
    folder.write("param.ini", "[Configuration]\nSerialNumber1=\n");
    store.loadParamFile();
    EXPECT_EQ(store.serialNumber(0), SerialBytes{});
    EXPECT_EQ(store.serialNumber(1), serial("FT9Z8Y"));
}

TEST_F(ParamFileFixture, LongSerialKeepsItsFirstSixteenBytes)
{
    folder.write("param.ini", "[Configuration]\nSerialNumber1=ABCDEFGHIJKLMNOPQRS\n");
    ConfigStore store(Edition::HALVARD, folder.path());
    store.loadParamFile();
    // The length is given because sixteen kept bytes leave no room for a NUL.
    EXPECT_EQ(std::string(store.serialNumber(0).data(), 16), "ABCDEFGHIJKLMNOP");
}

struct CameraOrderFixture : ParamFileFixture {
    // param.ini as saved with module A at camera 0 and B at camera 1; A has
    // a sixteen-point calibration, B none yet.
    void saveAB()
    {
        ConfigStore store(Edition::HALVARD, folder.path());
        fill(store);
        store.setDeviceSerial(0, serial("MODULE-A").data());
        store.setDeviceSerial(1, serial("MODULE-B").data());
        // Only the count says that B has no calibration; its points from fill() are still written,
        // which is why camera 1 has points to reload in the swap test.
        store.setCornerCount(1, 0);
        store.saveParamFile();
    }
    // The order matters: the connected serials are set and those of the file loaded before
    // fixCameraOrder compares the two. The handles are mere marks that show which record moved.
    void connect(ConfigStore& store, const char* p0, const char* p1)
    {
        store.setDeviceSerial(0, serial(p0).data());
        store.setDeviceSerial(1, serial(p1).data());
        store.setDeviceHandle(0, reinterpret_cast<FT_HANDLE>(0x100));
        store.setDeviceHandle(1, reinterpret_cast<FT_HANDLE>(0x200));
        store.loadParamFile();
        store.fixCameraOrder();
    }
};

TEST_F(CameraOrderFixture, SwappedModulesSwapTheRecordsAndReloadThePoints)
{
    saveAB();
    ConfigStore store(Edition::HALVARD, folder.path());
    connect(store, "MODULE-B", "MODULE-A");
    EXPECT_EQ(store.deviceSerial(0), serial("MODULE-A"));
    EXPECT_EQ(store.deviceHandle(0), reinterpret_cast<FT_HANDLE>(0x200));
    EXPECT_EQ(store.deviceSerial(1), serial("MODULE-B"));
    EXPECT_EQ(store.imagePoint(0, 3), (CalPoint{3.0f, 53.0f}));  // USImage_0
    EXPECT_EQ(store.imagePoint(1, 3), (CalPoint{103.0f, 53.0f}));
    EXPECT_EQ(store.roiRect(0), (RoiRect{5, 6, 600, 400}));
    // Each module keeps its own corner count, not its position's.
    EXPECT_EQ(store.cornerCount(0), 16);
    EXPECT_EQ(store.cornerCount(1), 0);
}

// Only a full exchange swaps: both connected modules must be the recorded ones in reverse. One
// known module beside a new one is not enough, so B stays at camera 0 in BWithNew, and that
// position's points and corner count apply to it.
TEST_F(CameraOrderFixture, OtherConnectionsKeepTheOrder)
{
    saveAB();
    struct Row {
        const char* name;
        const char* p0;
        const char* p1;
    };
    for (const Row& row : {Row{"SameOrder", "MODULE-A", "MODULE-B"},
                           Row{"NewModuleC", "MODULE-A", "MODULE-C"},
                           Row{"NewModuleFirst", "MODULE-C", "MODULE-A"},
                           Row{"BWithNew", "MODULE-B", "MODULE-C"},
                           Row{"BothB", "MODULE-B", "MODULE-B"}}) {
        SCOPED_TRACE(row.name);
        ConfigStore store(Edition::HALVARD, folder.path());
        connect(store, row.p0, row.p1);
        EXPECT_EQ(store.deviceSerial(0), serial(row.p0));
        EXPECT_EQ(store.deviceHandle(0), reinterpret_cast<FT_HANDLE>(0x100));
        EXPECT_EQ(store.cornerCount(0), 16);
        EXPECT_EQ(store.imagePoint(0, 3), (CalPoint{3.0f, 53.0f}));
    }
}

TEST_F(CameraOrderFixture, SerialsCompareUpToTheirFirstNul)
{
    saveAB();
    // A comparison of all 16 bytes would find the x at index 12 and take this for a new module,
    // leaving B at camera 0.
    ConfigStore store(Edition::HALVARD, folder.path());
    SerialBytes b = serial("MODULE-B");
    b[12] = 'x';  // behind the NUL: not part of the text
    store.setDeviceSerial(0, b.data());
    store.setDeviceSerial(1, serial("MODULE-A").data());
    store.loadParamFile();
    store.fixCameraOrder();
    EXPECT_EQ(store.deviceSerial(0), serial("MODULE-A"));
}

}  // namespace
