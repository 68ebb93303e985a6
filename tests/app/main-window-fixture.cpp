#include "main-window-fixture.h"

#include <QFile>

#include "settings-config-store.h"
#include "settings-language.h"

namespace slate::test {

MainWindowRig::MainWindowRig(Edition eEdition, std::unique_ptr<MainWindowControl> pInner, bool bDesktopWatches)
{
    LanguageTexts::setFolder(SLATE_LANGUAGE_DIR);
    services.eEdition = eEdition;
    services.strSettingsFolder = folder.path() + "/settings";
    services.strProgramFiles = folder.path() + "/opt";
    services.strAutoStartFolder = folder.path() + "/autostart";
    services.strRuntimeFolder = folder.path();
    services.pStarter = &starter;
    services.pSleeper = &sleeper;
    auto pMessengerOwned = std::make_unique<RecordingMessenger>();
    pMessenger = pMessengerOwned.get();
    services.pMessenger = std::move(pMessengerOwned);
    auto pKeysOwned = std::make_unique<KeySynthDouble>();
    pKeys = pKeysOwned.get();
    services.pKeys = std::move(pKeysOwned);
    auto pHookOwned = std::make_unique<HookLibraryDouble>(log);
    pHook = pHookOwned.get();
    services.pHookLoader = std::move(pHookOwned);
    services.makeHotKey = [this](QObject*) {
        auto p = std::make_unique<HotKeyDouble>(log);
        pHotKey = p.get();
        return std::unique_ptr<GlobalHotKey>(std::move(p));
    };
    auto pInnerShared = std::make_shared<std::unique_ptr<MainWindowControl>>(std::move(pInner));
    services.makeControl = [this, pInnerShared](ConfigStore*, MessageBoxes*, QObject*) {
        auto p = std::make_unique<RecordingControl>(log, std::move(*pInnerShared));
        pControl = p.get();
        if (prepareControl)
            prepareControl(*p);
        return std::unique_ptr<MainWindowControl>(std::move(p));
    };
    services.pWizardPrompts = &prompts;
    services.bDesktopWatches = bDesktopWatches;
    services.nDevicePollMs = 20;
    services.notify = [this](const QString& s) { notices << s; };
}

MainWindowRig::~MainWindowRig()
{
    pWindow.reset();
}

MainWindow& MainWindowRig::build()
{
    pWindow = std::make_unique<MainWindow>(nullptr, std::move(services));
    return *pWindow;
}

QString MainWindowRig::configIni() const
{
    QFile file(pWindow ? pWindow->config()->configFilePath() : folder.path() + "/settings/config.ini");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace slate::test
