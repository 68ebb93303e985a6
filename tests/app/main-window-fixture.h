#pragma once
// A main window on doubles: its settings in a temporary folder, every outside
// piece recording.

#include <memory>

#include <QStringList>

#include "app-doubles.h"
#include "app-main-window.h"
#include "dialogs-setup-wizard.h"
#include "test-tempdir.h"

namespace slate::test {

class PromptsDouble : public WizardPrompts {
public:
    int askApply(const QString&, const QString&, const QString&, const QString&) override { return 0; }
    QString chooseProgram() override { return {}; }
};

struct MainWindowRig {
    explicit MainWindowRig(Edition eEdition = Edition::HALVARD, std::unique_ptr<MainWindowControl> pInner = nullptr,
                        bool bDesktopWatches = false);
    ~MainWindowRig();

    // The window's config.ini, as saved.
    QString configIni() const;

    TempFolder folder;
    CallLog log;
    RecordingSleeper sleeper;
    RecordingStarter starter;
    RecordingMessenger* pMessenger = nullptr;
    KeySynthDouble* pKeys = nullptr;
    HookLibraryDouble* pHook = nullptr;
    HotKeyDouble* pHotKey = nullptr;
    RecordingControl* pControl = nullptr;
    PromptsDouble prompts;
    QStringList notices;
    // Set before the window is built.
    std::function<void(RecordingControl&)> prepareControl;
    std::unique_ptr<MainWindow> pWindow;

    MainWindow& build();
    MainWindowServices services;
};

}  // namespace slate::test
