// A bridge whose long strings leave a user area too small for the
// calibration block: the link says so once and touches none of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link-notifier.h"
#include "link-projector.h"
#include "platform-library.h"
#include "settings-config-store.h"
#include "sim-library-process.h"
#include "test-tempdir.h"

namespace slate {
namespace {

// Runs the program's link against a virtual bridge whose manufacturer and description strings
// share the EEPROM with the user area and shrink it to under 100 bytes. The test opens the module
// and confirms that size, then tries to write the calibration, write the flags and read the
// calibration, and each call must return the same refusal. A collecting notifier counts the
// messages over all three calls.
constexpr char kScenario[] =
    "[VirtualProjector]\nCapture = 0\n"
    "[Module0]\nSerial = LONGUA01\n"
    "Manufacturer = Projector Camera Modules Co Ltd\n"
    "Description = Interactive Projector Infrared Camera Module With A Long Name\n";

class Notes final : public LinkNotifier {
public:
    void information(const QString& strText) override { messages.push_back(strText.toStdString()); }
    void warning(const QString& strText) override { messages.push_back(strText.toStdString()); }
    std::vector<std::string> messages;
};

TEST(SimLinkUserArea, LongBridgeStringsKeepTheCalibrationOffTheModule)
{
    static test::VirtualProjectorProcess vp(kScenario);
    ASSERT_NE(vp.pCommand, nullptr);
    test::TempFolder config;
    ConfigStore store(buildEdition(), config.path());
    Notes notes;
    ProjectorLink link(&store, &notes, makeLibraryLoaderForPath(SLATE_VP_LIBRARY));

    FT_DWORD nCount = 0;
    ASSERT_EQ(link.countDevices(&nCount), kLinkOk);
    ASSERT_EQ(nCount, 1u);
    ASSERT_TRUE(link.openAll(1));
    ASSERT_TRUE(link.checkDevice(0));
    // The calibration calls below take no handle, so the store has to hold it first.
    store.setDeviceHandle(0, link.deviceHandle(0));
    FT_DWORD nSize = 0;
    ASSERT_EQ(link.uaSize(link.deviceHandle(0), &nSize), kLinkOk);
    EXPECT_LT(nSize, 100u);

    store.setCalibAction(3);
    store.setCornerCount(0, 16);
    EXPECT_EQ(link.writeCalibrationToModule(), kUserAreaTooSmall);
    EXPECT_EQ(link.writeModuleFlags(), kUserAreaTooSmall);
    // Set back to 0, so that a refused read which still changed the store would show.
    store.setCalibAction(0);
    EXPECT_EQ(link.readCalibrationFromModule(), kUserAreaTooSmall);
    EXPECT_EQ(store.calibAction(), 0);
    EXPECT_EQ(notes.messages.size(), 1u);
    link.close(link.deviceHandle(0));
}

}  // namespace
}  // namespace slate
