// The main window on the real engine and the virtual projector: the module
// count poll turns an unplug and a plug into event 2, and the controller
// reconnects.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QTest>

#include "app-engine.h"
#include "app-tray-icon.h"
#include "main-window-fixture.h"
#include "platform-library.h"
#include "settings-config-store.h"

using namespace slate;
using test::countOf;

namespace {

int vpCommand(const char* pLine)
{
    using CommandFn = int (*)(const char*, char*, unsigned);
    void* hLibrary = ::dlopen(SLATE_VP_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    auto command = hLibrary ? reinterpret_cast<CommandFn>(::dlsym(hLibrary, "SlateVp_Command")) : nullptr;
    char reply[256] = {};
    return command ? command(pLine, reply, sizeof reply) : -1;
}

}  // namespace

TEST(MainWindowEngine, UnplugAndPlugOfTheVirtualProjectorAreEventTwo)
{
    test::TempFolder vp;
    vp.write("vp.ini", "[VirtualProjector]\nCapture = 0\nFreshState = 1\n");
    qputenv("SLATE_VP_SCENARIO", (vp.path() + "/vp.ini").toUtf8());
    qputenv("SLATE_VP_STATE_DIR", vp.path().toUtf8());
    qputenv("SLATE_VP_SOCKET", (vp.path() + "/vp.sock").toUtf8());

    test::MainWindowRig rig(Edition::HALVARD, nullptr, true);
    rig.services.makeControl = [&rig](ConfigStore* pConfig, MessageBoxes* pBoxes, QObject* pParent) {
        auto p = std::make_unique<test::RecordingControl>(
            rig.log, makeEngine(pConfig, pBoxes, pParent, makeLibraryLoaderForPath(SLATE_VP_LIBRARY)));
        rig.pControl = p.get();
        return std::unique_ptr<MainWindowControl>(std::move(p));
    };
    MainWindow& window = rig.build();
    window.startUp();
    ASSERT_TRUE(rig.pControl->connected());
    EXPECT_EQ(window.config()->count(), 1);
    EXPECT_TRUE(window.tray()->action(0)->isEnabled());
    // No calibration in a fresh module: the first run's wizard.
    EXPECT_TRUE(rig.pControl->needCalibration());

    ASSERT_EQ(vpCommand("unplug 0"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(rig.log, "controlEvent(2,-1)"), 1L, 5000);
    EXPECT_FALSE(rig.pControl->connected());
    EXPECT_FALSE(window.tray()->action(0)->isEnabled());

    ASSERT_EQ(vpCommand("plug 0"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(rig.log, "controlEvent(2,-1)"), 2L, 5000);
    EXPECT_TRUE(rig.pControl->connected());
    EXPECT_TRUE(window.tray()->action(0)->isEnabled());
    QTest::qWait(100);
    EXPECT_EQ(countOf(rig.log, "controlEvent(2,-1)"), 2);

    window.close();
    EXPECT_TRUE(rig.configIni().contains("Count=0"));
}
