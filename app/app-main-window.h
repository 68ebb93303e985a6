#pragma once
// MainWindow: the hidden main window. It owns the settings, the controller, the
// tray and the windows for the whole run; its slots are the program's
// command set, and the desktop's notifications (modules plugged, sleep,
// display change) arrive here.

#include <functional>
#include <memory>

#include <QDeadlineTimer>

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSystemTrayIcon>

#include "app-control.h"
#include "dialogs-context.h"
#include "platform-library.h"
#include "platform-window.h"
#include "settings-edition.h"
#include "settings-view-mode.h"

class QMessageBox;
class QTimer;

namespace slate {

class AlignmentView;
class ConfigStore;
class DeviceWatch;
class DisplayChangeWatch;
class EngineerMode;
class GlobalHotKey;
class PenCheckWindow;
class TrayIcon;
class KeySynth;
class LanguageTexts;
class LightPenCheck;
class MessageBoxes;
class OutputChangeLog;
class PowerWatch;
class QtTranslations;
class ProgramStarter;
class ScreenChangeSource;
class Sleeper;
class WindowMessenger;
class SetupWizard;
class WizardPrompts;

// Everything the window reaches outside itself; the defaults are the real
// desktop, tests hand in doubles.
struct MainWindowServices {
    MainWindowServices();
    ~MainWindowServices();
    MainWindowServices(MainWindowServices&&) noexcept;
    MainWindowServices& operator=(MainWindowServices&&) noexcept;

    Edition eEdition = buildEdition();
    QString strSettingsFolder;  // empty: the edition's
    // The all-users folder the package makes; empty: the edition's when
    // strSettingsFolder is empty too, else none.
    QString strSharedSettingsFolder;
    QString strProgramFiles;
    QString strAutoStartFolder;
    // Where a copy without a tray leaves its window for a second start.
    QString strRuntimeFolder;
    ProgramStarter* pStarter = nullptr;
    Sleeper* pSleeper = nullptr;
    std::unique_ptr<WindowMessenger> pMessenger;
    std::unique_ptr<KeySynth> pKeys;
    std::unique_ptr<LibraryLoader> pHookLoader;
    std::function<std::unique_ptr<GlobalHotKey>(QObject*)> makeHotKey;
    // The controller on the store and the window's boxes; null: the real one.
    std::function<std::unique_ptr<MainWindowControl>(ConfigStore*, MessageBoxes*, QObject*)> makeControl;
    WizardPrompts* pWizardPrompts = nullptr;
    // Device, power and display watches (off for tests that drive the slots).
    bool bDesktopWatches = true;
    int nDevicePollMs = 1000;
    // A notice to the user that needs no answer; null: a message box.
    std::function<void(const QString&)> notify;
};

class MainWindow : public QDialog {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr, MainWindowServices services = {});
    ~MainWindow() override;

    void startUp();

    // ---- for main, the tray and tests
    MainWindowControl* control() const { return m_pMainControl; }
    ConfigStore* config() const { return m_pConfig.get(); }
    TrayIcon* tray() const { return m_pTray; }
    SetupWizard* wizard() const { return m_pWizard; }
    AlignmentView* alignment() const { return m_pAlignment; }
    EngineerMode* engineerMode() const { return m_pEngineerMode; }
    MessageBoxes* boxes() const { return m_pBoxes.get(); }
    bool trayMissing() const { return m_bTrayMissing; }
    WindowHandle nativeHandle();

public slots:
    void StartWizardMenu();
    void StartLPMenu();
    void StartLPTracking();
    void StartAlignmentDisplay();
    void StopAlignmentDisplay(int nDevNum);
    void StartACalibration();
    void StartMCalibration();
    void openPenCheck();
    void StartPenMode();
    void StartFingerMode();
    void updateAlignImage(QImage sImage);
    void calibrationSaved();
    // Once tracking runs again (the calibration window is gone), asks
    // whether to check the pen now.
    void offerPenCheckWhenTracking(QDeadlineTimer giveUp);
    // The offer's text, with the fit's distance at its dots where the
    // calibration has one.
    QString penCheckOffer() const;
    // The stored automatic calibration's distance at its dots, in the
    // language's number format; false without one.
    bool fitFigures(QString& strPx, QString& strMm) const;
    // A click on the balloon that offered the pen check opens it.
    void trayBalloonClicked();
    void calibrationCancelled();
    void startOnScreenKeyboard();
    void startWhiteboardApp();
    void StartAbout();
    void updateConfigFirm();
    void updateConfigFile();
    void handleEventData(slate::WindowHandle target, bool bIntel);
    void slotTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void changeDevice();
    void noiseProcess();
    void closeMessage();
    void startEngineerMode(int nDevNum);
    void engineerModeCameraUpdate(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange);
    void engModeCamParamSend(int nDevNum, QString strAddr, QString strValue);
    void callClose();
    // Saves, arranges a new start once this copy has ended, and quits.
    void restartForLanguage();
    void resultKeySendToPJStart(bool bWait);
    void resultKeySendToPJExecute();
    void keyActionReception(uint nKeyActionNo);
    void shortcutReSensingPressed();

    // ---- the desktop's notifications
    void deviceChangeNotified();
    void suspendNotified();
    void resumeNotified();
    void displayChangeNotified();
    // A second start while this copy has no tray icon.
    void secondLaunchNotified();
    // The session asks the program to end: the quit sequence, once no modal
    // box holds a slot of the controller open.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void connectWhiteboardApp(WindowHandle canvas);
    void launchWhiteboardApp();
    void loadKeyboardHook();
    void releaseKeyboardHook();
    void installReSenseShortcut();
    void startDeviceWatch();
    void applyFirstRunDefaults();
    void reconnectFollowUp();
    QString firmwareText(const QString& strBetween) const;
    void showAlignmentFor(int nDevNum);
    void tellUser(const QString& strText);
    // A settings file that cannot be saved: one notice to the user.
    void tellSettingsSaveFailures();
    void publishForSecondLaunch(bool bPublish);
    // Releases the hook, the shortcut, the watchers, the controller and every
    // window, in that order; a second call does nothing.
    void teardown();

    MainWindowServices m_services;
    std::unique_ptr<MessageBoxes> m_pBoxes;
    MainWindowControl* m_pMainControl = nullptr;
    std::unique_ptr<ConfigStore> m_pConfig;
    std::unique_ptr<LanguageTexts> m_pLanguage;
    TrayIcon* m_pTray = nullptr;
    ConfigLanguageContext m_trayContext;
    SetupWizard* m_pWizard = nullptr;
    ConfigLanguageContext m_wizardContext;
    AlignmentView* m_pAlignment = nullptr;
    ConfigStore* m_alignmentConfig = nullptr;
    EngineerMode* m_pEngineerMode = nullptr;
    ConfigDeviceContext m_engineerContext;
    LightPenCheck* m_pLightPenCheck = nullptr;
    QPointer<PenCheckWindow> m_pPenCheck;
    QMessageBox* m_pNoticeBox = nullptr;
    QTimer* m_pNoticeTimer = nullptr;
    LibraryHandle m_hHookDll = nullptr;
    GlobalHotKey* m_pReSenseShortcut = nullptr;

    std::unique_ptr<DeviceWatch> m_pDeviceWatch;
    std::unique_ptr<PowerWatch> m_pPowerWatch;
    std::unique_ptr<ScreenChangeSource> m_pScreenSource;
    std::unique_ptr<DisplayChangeWatch> m_pDisplayWatch;
    std::unique_ptr<OutputChangeLog> m_pOutputLog;
    bool m_bTrayMissing = false;
    // A user outside the group starts with settings of their own: said once.
    bool m_bTellOwnSettings = false;
    // The balloon that offers the pen check, while it is the newest one.
    QString m_strPenCheckBalloon;
    std::unique_ptr<QtTranslations> m_pQtTranslations;
    bool m_bTornDown = false;
};

}  // namespace slate
