// A classroom PC that starts with nobody in front of it: a notice that needs
// no answer does not hold the start, and tracking begins on its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "app-engine.h"
#include "main-window-fixture.h"
#include "platform-library.h"
#include "settings-config-store.h"

using namespace slate;

namespace {

constexpr char kSerial[] = "SWVP0001";
constexpr int kTrackingWaitMs = 15000;

// Long bridge strings leave the module's user area too small for the block.
constexpr char kSmallMemoryScenario[] =
    "[VirtualProjector]\nCapture = 0\nFreshState = 1\n"
    "[Module0]\nIdeal = 1\nManufacturer = Slatework Interactive Systems Ltd\n"
    "Description = Slatework IR Camera Module for Short Throw Projectors, Rev 2 b\n";

int visibleBoxesSaying(const char* pStart)
{
    int n = 0;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget);
            pBox && pBox->isVisible() && pBox->text().startsWith(QLatin1String(pStart)))
            ++n;
    return n;
}

void closeAllBoxes()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget))
            pBox->close();
}

// A calibration on this computer for the module, as a run before left it.
void storeCalibrationOnThisComputer(const QString& strFolder)
{
    ConfigStore store(Edition::HALVARD, strFolder);
    store.setCount(1);
    store.saveDeviceCount();
    char serial[kSerialBytes] = {};
    std::copy_n(kSerial, sizeof kSerial - 1, serial);
    store.setDeviceSerial(0, serial);
    store.setLensSelect(2);
    store.setCornerCount(0, kCalibPointCount);
    for (int i = 0; i < kCalibPointCount; ++i) {
        const float col = float(i % 4), row = float(i / 4);
        store.setImagePoint(0, i, 180.0f + col * 120.0f, 60.0f + row * 45.0f);
        store.setPatternPoint(0, i, 100.0f + col * 360.0f, 80.0f + row * 220.0f);
    }
    store.setRoiRect(0, 0, 0, 640, 240);
    store.saveParamFile();
}

}  // namespace

TEST(UnattendedStart, SmallModuleMemoryIsToldOnceAndTrackingStartsWithoutAnAnswer)
{
    test::TempFolder vp;
    vp.write("vp.ini", kSmallMemoryScenario);
    qputenv("SLATE_VP_SCENARIO", (vp.path() + "/vp.ini").toUtf8());
    qputenv("SLATE_VP_STATE_DIR", vp.path().toUtf8());
    qputenv("SLATE_VP_SOCKET", (vp.path() + "/vp.sock").toUtf8());
    test::TempFolder settings;
    storeCalibrationOnThisComputer(settings.path());

    for (const int nRun : {1, 2}) {
        SCOPED_TRACE(nRun);
        test::MainWindowRig rig(Edition::HALVARD, nullptr, false);
        rig.services.strSettingsFolder = settings.path();
        rig.services.makeControl = [&rig](ConfigStore* pConfig, MessageBoxes* pBoxes, QObject* pParent) {
            auto p = std::make_unique<test::RecordingControl>(
                rig.log, makeEngine(pConfig, pBoxes, pParent, makeLibraryLoaderForPath(SLATE_VP_LIBRARY)));
            rig.pControl = p.get();
            return std::unique_ptr<MainWindowControl>(std::move(p));
        };
        MainWindow& window = rig.build();
        // Nobody answers: startUp returning at all shows nothing waited.
        window.startUp();
        ASSERT_TRUE(rig.pControl->connected());
        EXPECT_FALSE(rig.pControl->needCalibration());
        QTRY_COMPARE_WITH_TIMEOUT(rig.pControl->state(), WorkerState::Tracking, kTrackingWaitMs);
        EXPECT_EQ(visibleBoxesSaying("The projector's memory is too small"), nRun == 1 ? 1 : 0);
        closeAllBoxes();
        window.close();
    }
}
