/*
 * Runs the program from a hidden window: it builds the settings, texts, controller, tray icon,
 * wizard and alignment view, and joins them with signals. User actions arrive from the tray, the
 * wizard, the hot key and the keyboard hook, and go to the controller through MainWindowControl;
 * desktop events such as sleep or a changed module count arrive as notifications and are followed
 * by a fresh look at the connection. The constructor wires everything, startUp() then connects the
 * devices, and teardown() takes it all apart in a fixed order, once, whether closing or
 * destruction comes first.
 */
#include "app-main-window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QThread>
#include <QTimer>

#include "app-edition.h"
#include "app-engine.h"
#include "app-external-programs.h"
#include "app-tray-icon.h"
#include "app-message-boxes.h"
#include "app-qt-texts.h"
#include "app-single-application.h"
#include "calibration-alignment-view.h"
#include "calibration-fit-residual.h"
#include "calibration-light-pen-check.h"
#include "calibration-pen-check-window.h"
#include "dialogs-about.h"
#include "dialogs-engineer-mode.h"
#include "dialogs-forwards.h"
#include "settings-feedback-texts.h"
#include "settings-language-sections.h"
#include "dialogs-mirror-widgets.h"
#include "dialogs-setup-wizard.h"
#include "display-output-log.h"
#include "platform-autostart.h"
#include "platform-paths.h"
#include "platform-device-watch.h"
#include "platform-hotkey.h"
#include "platform-keyboard.h"
#include "platform-power-watch.h"
#include "platform-programs.h"
#include "platform-screen-watch.h"
#include "platform-single-instance.h"
#include "platform-sleeper.h"
#include "platform-window-messages.h"
#include "settings-classroom-texts.h"
#include "settings-config-store.h"
#include "settings-ini.h"
#include "settings-language.h"

namespace slate {

namespace {

constexpr char kCanvasClass[] = "TfrmCanvas";
constexpr quint32 kMsgHandshake = 2024;
// Together with the wait below this bounds the search for the canvas: 4 tries of 300 ms, at most
// 1200 ms of sleeping.
constexpr int kCanvasAttempts = 4;
constexpr int kCanvasWaitMs = 300;
constexpr int kKeyAnswerDelayMs = 200;
constexpr int kCapsToggleGapMs = 1000;
constexpr int kNoticeMs = 3000;
constexpr int kQuitWaitMs = 100;

void mirrorIfRightToLeft(QWidget* pWindow)
{
    if (LanguageTexts::isRightToLeft())
        mirrorForRightToLeft(pWindow);
}

}  // namespace

// Fills in only what the system can answer at once. The messenger, key synthesiser, hook loader
// and hot key maker stay empty here and are made by the MainWindow constructor unless the caller
// supplied them.
MainWindowServices::MainWindowServices()
    : strProgramFiles(programFilesFolder()),
      strAutoStartFolder(autoStartFolder()),
      strRuntimeFolder(runtimeFolder()),
      pStarter(&systemProgramStarter()),
      pSleeper(&systemSleeper())
{
}
MainWindowServices::~MainWindowServices() = default;
MainWindowServices::MainWindowServices(MainWindowServices&&) noexcept = default;
MainWindowServices& MainWindowServices::operator=(MainWindowServices&&) noexcept = default;

// The order matters: settings come first because the language is read from them, the language
// before any widget that shows text, the message boxes before the controller that receives them,
// and the controller before the tray and wizard whose signals lead to it.
MainWindow::MainWindow(QWidget* parent, MainWindowServices services) : QDialog(parent), m_services(std::move(services))
{
    if (!m_services.pMessenger)
        m_services.pMessenger = makeWindowMessenger();
    if (!m_services.pKeys)
        m_services.pKeys = makeKeySynth();
    if (!m_services.pHookLoader)
        m_services.pHookLoader = makeLibraryLoader(keyboardHookLibraryName());
    if (!m_services.makeHotKey)
        m_services.makeHotKey = [](QObject* pParent) { return makeReSenseHotKey(pParent); };
    buildForm();

    m_pConfig = m_services.strSettingsFolder.isEmpty()
                    ? std::make_unique<ConfigStore>(m_services.eEdition)
                    : std::make_unique<ConfigStore>(m_services.eEdition, m_services.strSettingsFolder);
    {
        QString strShared = m_services.strSharedSettingsFolder;
        // The system's shared folder is looked up only when the caller named neither folder. With
        // a settings folder given and no shared one, strShared stays empty and the notice is never
        // due.
        if (strShared.isEmpty() && m_services.strSettingsFolder.isEmpty())
            strShared = sharedSettingsFolder(QString::fromLatin1(editionProfile(m_services.eEdition).settingsSubfolder));
        const QString strFolder = m_pConfig->folder();
        // The first start on settings of one's own while the shared ones exist.
        m_bTellOwnSettings = !strShared.isEmpty() && QFileInfo(strShared).isDir() &&
                             QDir::cleanPath(strFolder) != QDir::cleanPath(strShared) &&
                             !QFileInfo::exists(QDir(strFolder).filePath(QStringLiteral("config.ini")));
    }
    m_pLanguage = std::make_unique<LanguageTexts>();
    LanguageTexts::load(m_pConfig->languageId());
    tellSettingsSaveFailures();
    // The whole program reads from the right in Arabic and Persian: menus,
    // boxes and the windows' own controls alike.
    QGuiApplication::setLayoutDirection(LanguageTexts::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // Qt's own buttons and dialogs (the file dialog) in the chosen language.
    m_pQtTranslations = std::make_unique<QtTranslations>(LanguageTexts::currentIndex());
    // Boxes without a title of their own show the product's name, as the
    // About box and the balloons do, not the program file's.
    QGuiApplication::setApplicationDisplayName(productName(m_services.eEdition));

    m_pBoxes = std::make_unique<MessageBoxes>(this);
    m_pBoxes->onRegisterDeviceNotifications = [this] { startDeviceWatch(); };
    m_pBoxes->onShowCameraPicture = [this] { StartAlignmentDisplay(); };
    // Progress can be reported while the controller is being made, before the tray icon exists.
    m_pBoxes->onProgress = [this](const QString& strLine) {
        if (m_pTray)
            m_pTray->setProgress(strLine);
    };
    std::unique_ptr<MainWindowControl> pControl =
        m_services.makeControl ? m_services.makeControl(m_pConfig.get(), m_pBoxes.get(), this)
                               : makeEngine(m_pConfig.get(), m_pBoxes.get(), this);
    // Ownership passes from the smart pointer to the Qt parent, but teardown() deletes the
    // controller explicitly, because it has to go before the boxes it uses.
    m_pMainControl = pControl.release();
    m_pMainControl->setParent(this);
    connect(m_pMainControl, &MainWindowControl::resultKeySendToPJStart, this, &MainWindow::resultKeySendToPJStart);
    connect(m_pMainControl, &MainWindowControl::updateAlignImage, this, &MainWindow::updateAlignImage);
    connect(m_pMainControl, &MainWindowControl::calibrationSaved, this, &MainWindow::calibrationSaved);
    connect(m_pMainControl, &MainWindowControl::calibrationCancelled, this, &MainWindow::calibrationCancelled);

    // The context is a member because the tray icon is given its address; the same goes for the
    // wizard, alignment and engineer contexts.
    m_trayContext = {m_pConfig.get(), m_pLanguage.get()};
    m_pTray = new TrayIcon(this, &m_trayContext, m_services.eEdition,
                              isWhiteboardAppInstalled(m_services.eEdition, m_services.strProgramFiles));
    using Slot = void (MainWindow::*)();
    // The position in this table is the action index that the edition's tray menu uses, so 0 opens
    // the wizard, 8 the About box and 9 quits. Reordering the entries would silently connect menu
    // items to the wrong slots.
    const Slot trayslots[TrayIcon::kActionCount] = {
        &MainWindow::StartWizardMenu, &MainWindow::StartAlignmentDisplay, &MainWindow::StartACalibration,
        &MainWindow::StartMCalibration, &MainWindow::StartPenMode, &MainWindow::StartFingerMode, &MainWindow::startWhiteboardApp,
        &MainWindow::startOnScreenKeyboard, &MainWindow::StartAbout, &MainWindow::callClose};
    for (int i = 0; i < TrayIcon::kActionCount; ++i)
        connect(m_pTray->action(i), &QAction::triggered, this, trayslots[i]);
    connect(m_pTray->penCheckAction(), &QAction::triggered, this, &MainWindow::openPenCheck);
    connect(m_pTray, &QSystemTrayIcon::activated, this, &MainWindow::slotTrayActivated);
    connect(m_pTray, &QSystemTrayIcon::messageClicked, this, &MainWindow::trayBalloonClicked);
    connect(m_pTray->lightPenCheckAction(), &QAction::triggered, this, &MainWindow::StartLPMenu);

    m_wizardContext = {m_pConfig.get(), m_pLanguage.get()};
    // The wizard and the alignment view have no Qt parent, so nothing deletes them but teardown().
    m_pWizard = m_services.pWizardPrompts ? new SetupWizard(nullptr, &m_wizardContext, *m_services.pWizardPrompts)
                                          : new SetupWizard(nullptr, &m_wizardContext);
    connect(m_pWizard, &SetupWizard::workingDoneFirm, this, &MainWindow::updateConfigFirm);
    connect(m_pWizard, &SetupWizard::workingDoneFile, this, &MainWindow::updateConfigFile);
    connect(m_pWizard, &SetupWizard::reStartDisplay, this, &MainWindow::StartAlignmentDisplay);
    connect(m_pWizard, &SetupWizard::reStartACalibration, this, &MainWindow::StartACalibration);
    connect(m_pWizard, &SetupWizard::startPenCheck, this, &MainWindow::openPenCheck);
    connect(m_pWizard, &SetupWizard::reStartMCalibration, this, &MainWindow::StartMCalibration);
    connect(m_pWizard, &SetupWizard::changeDevice, this, &MainWindow::changeDevice);
    connect(m_pWizard, &SetupWizard::callClose, this, &MainWindow::callClose);
    connect(m_pWizard, &SetupWizard::startLPMenu, this, &MainWindow::StartLPMenu);
    connect(m_pWizard, &SetupWizard::restartRequested, this, &MainWindow::restartForLanguage);

    m_alignmentConfig = m_pConfig.get();
    m_pAlignment = new AlignmentView(nullptr, &m_alignmentConfig);
    connect(m_pAlignment, &AlignmentView::alignmentDisplayDone, this, &MainWindow::StopAlignmentDisplay);
    connect(m_pAlignment, &AlignmentView::startEngineerMode, this, &MainWindow::startEngineerMode);

    // Sleep and display changes reach the window from the start; module
    // arrival once the controller asks for it (the start-up event).
    if (m_services.bDesktopWatches) {
        m_pPowerWatch = makePowerWatch();
        connect(m_pPowerWatch.get(), &PowerWatch::suspending, this, &MainWindow::suspendNotified);
        connect(m_pPowerWatch.get(), &PowerWatch::resumed, this, &MainWindow::resumeNotified);
        m_pScreenSource = makeScreenChangeSource();
        m_pDisplayWatch = std::make_unique<DisplayChangeWatch>(m_pScreenSource.get());
        connect(m_pDisplayWatch.get(), &DisplayChangeWatch::displayChanged, this, &MainWindow::displayChangeNotified);
        m_pOutputLog = std::make_unique<OutputChangeLog>(m_pScreenSource.get());
    }
}

// Normally closeEvent() has done the teardown already and the call returns at once. The save
// failure handler is global and must not stay behind once the window is gone.
MainWindow::~MainWindow()
{
    teardown();
    setSettingsSaveFailureHandler(nullptr);
}

void MainWindow::tellSettingsSaveFailures()
{
    constexpr int kNoSpaceText = 0;
    constexpr int kNotWritableText = 1;
    // Saves may run on the controller's threads: the notice goes to ours.
    setSettingsSaveFailureHandler([pWindow = QPointer<MainWindow>(this)](const QString& strPath,
                                                                         SettingsWriteStatus eStatus) {
        // The text is put together on the saving thread; only the finished string crosses over.
        const QString strText = eStatus == SettingsWriteStatus::NoSpace
                                    ? LanguageTexts::noticeText(kNoSpaceText)
                                    : LanguageTexts::noticeText(kNotWritableText).arg(strPath);
        // Queued to the application object rather than the window, which may be gone by the time
        // the call runs. The guarded pointer is then tested on the thread that destroys the
        // window, so it cannot vanish between test and use.
        QMetaObject::invokeMethod(
            qApp, [pWindow, strText] {
                if (pWindow)
                    pWindow->tellUser(strText);
            },
            Qt::QueuedConnection);
    });
}

// Lays out four buttons in a splitter; the two arrays belong together by index. startUp() hides
// the window, so the form is seldom seen.
void MainWindow::buildForm()
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(300, 350);
    setWindowTitle(QString());
    auto* pSplitter = new QSplitter(Qt::Vertical, this);
    pSplitter->setObjectName(QStringLiteral("splitter"));
    pSplitter->setHandleWidth(15);
    pSplitter->setGeometry(90, 70, 121, 191);
    const char* names[] = {"configButton", "alignmentButton", "aCalibButton", "mCalibButton"};
    const char* texts[] = {"Configuration", "Alignment", "Auto Calibration", "Manual Calibration"};
    for (int i = 0; i < 4; ++i) {
        auto* pButton = new QPushButton(tr(texts[i]), pSplitter);
        pButton->setObjectName(QLatin1String(names[i]));
    }
}

// Asking for winId() makes Qt create the native window if there is none yet, so a handle is
// available even though the window stays hidden.
WindowHandle MainWindow::nativeHandle()
{
    return WindowHandle(winId());
}

// Links a whiteboard canvas that is already open, starts the controller, then installs the hook
// and hot key. Only after the start-up event do the connection, the module count and the need for
// calibration mean anything, so the tray state and the wizard follow it.
void MainWindow::startUp()
{
    if (const WindowHandle canvas = m_services.pMessenger->findTopLevelWindow(kCanvasClass))
        connectWhiteboardApp(canvas);
    qDebug() << "start-up: connecting the camera modules";
    m_pMainControl->controlEvent(ControlEvent::StartUp, -1);
    loadKeyboardHook();
    installReSenseShortcut();
    // Without the driver its box has told the cause already; a balloon
    // blaming the cable would be a second, wrong one.
    const bool bDriverMissing = m_pMainControl->countModules() < 0;
    m_pTray->setConnectedState(m_pMainControl->connected(), !bDriverMissing);
    m_pConfig->saveDeviceCount();
    if (m_pMainControl->needCalibration()) {
        // Set the defaults before the wizard opens, so that it starts from them.
        applyFirstRunDefaults();
        StartWizardMenu();
    }
    qDebug() << editionName(m_services.eEdition) << m_pConfig->lensSelect();
    showMinimized();
    hide();
    // Without a tray the program would be unreachable: say so once, and let
    // a second start open the wizard here.
    m_bTrayMissing = !QSystemTrayIcon::isSystemTrayAvailable();
    publishForSecondLaunch(m_bTrayMissing);
    if (m_bTrayMissing)
        tellUser(classroom::text(classroom::kNoTray).arg(productName(m_services.eEdition)));
    if (m_bTellOwnSettings)
        tellUser(classroom::text(classroom::kOutsideTheGroup));
    if (m_services.eEdition == Edition::SKYLINE)
        launchConfiguredProgram(*m_pConfig, *m_services.pStarter);
}

// Leaves this window's native handle, as decimal text, in a file in the runtime folder. With false
// the file is removed, which also clears one left by an earlier run. An empty path means there is
// no place for it, and nothing happens.
void MainWindow::publishForSecondLaunch(bool bPublish)
{
    const QString strPath = secondLaunchFile(m_services.strRuntimeFolder, m_services.eEdition);
    if (strPath.isEmpty())
        return;
    if (!bPublish) {
        QFile::remove(strPath);
        return;
    }
    // QSaveFile replaces the target only on commit(), so a reader finds either the whole number or
    // no new file.
    QSaveFile file(strPath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(qulonglong(nativeHandle())));
        file.commit();
    }
}

// Reacts only when there is no tray; with one, the menu is the way in and a second start changes
// nothing.
void MainWindow::secondLaunchNotified()
{
    if (m_bTrayMissing)
        StartWizardMenu();
}

// Closes the window, but only from the outermost event loop. While a box is open it hides that
// box, which ends the box's own loop, and tries again 50 ms later; nested boxes are thus taken
// down one per try.
void MainWindow::quitRequested()
{
    constexpr int kRetryMs = 50;
    // A box's own event loop runs inside a controller slot; tearing the
    // controller down under it would return into freed code.
    if (QThread::currentThread()->loopLevel() > 1) {
        if (QWidget* pModal = QApplication::activeModalWidget())
            pModal->hide();
        QTimer::singleShot(kRetryMs, this, &MainWindow::quitRequested);
        return;
    }
    close();
}

// Shows a box that does not block: the caller goes on at once, and the box deletes itself when
// closed. A notify function in the services replaces the box altogether.
void MainWindow::tellUser(const QString& strText)
{
    if (m_services.notify) {
        m_services.notify(strText);
        return;
    }
    auto* pBox = new QMessageBox(QMessageBox::Information, productName(m_services.eEdition), strText, QMessageBox::NoButton);
    pBox->addButton(LanguageTexts::configText(LanguageTexts::kConfigOk), QMessageBox::AcceptRole);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->show();
}

// Used at start-up and again when an uncalibrated module turns up later; updateConfigFile() saves
// the settings when the wizard finishes.
void MainWindow::applyFirstRunDefaults()
{
    m_pConfig->setLensSelect(shellEditionRows(m_services.eEdition).nFirstRunLensSelect);
    m_pConfig->setCheckCeiling(true);
    m_pConfig->setStartProgram(true);
}

// Each side learns of the other: the canvas is posted this window's handle, and the controller is
// given the canvas. The flag is false on this path; handleEventData() passes on whatever flag it
// receives.
void MainWindow::connectWhiteboardApp(WindowHandle canvas)
{
    m_services.pMessenger->postMessage(canvas, kMsgHandshake, std::uint32_t(nativeHandle()), 0);
    m_pMainControl->setWhiteboardWindow(canvas, false);
}

// Starts the program, then looks for its canvas window after each 300 ms sleep, since the window
// appears some time after the process. The event loop stands still meanwhile. If no canvas shows
// up in the four tries, the method ends without a link.
void MainWindow::launchWhiteboardApp()
{
    const QString strPath = whiteboardAppPath(m_services.eEdition, m_services.strProgramFiles);
    if (!m_services.pStarter->startDetached(strPath, {})) {
        tellUser(classroom::text(classroom::kWhiteboardAppFailed).arg(strPath));
        return;
    }
    for (int i = 0; i < kCanvasAttempts; ++i) {
        m_services.pSleeper->sleepMs(kCanvasWaitMs);
        if (const WindowHandle canvas = m_services.pMessenger->findTopLevelWindow(kCanvasClass)) {
            connectWhiteboardApp(canvas);
            return;
        }
    }
}

// Loads the library once and keeps the handle as the mark that it is loaded. The library is
// optional: without it, or without its RunHook function, the program runs on with no hook.
void MainWindow::loadKeyboardHook()
{
    if (!m_hHookDll)
        m_hHookDll = m_services.pHookLoader->load();
    if (!m_hHookDll)
        return;
    if (auto pRun = reinterpret_cast<RunHookFn>(m_services.pHookLoader->resolve(m_hHookDll, "RunHook")))
        pRun(static_cast<unsigned long>(nativeHandle()));
    setFocus();
}

// Must run while the window still exists, because the hook was given its handle. Clearing the
// handle makes a second call do nothing.
void MainWindow::releaseKeyboardHook()
{
    if (!m_hHookDll)
        return;
    if (auto pKill = reinterpret_cast<KillHookFn>(m_services.pHookLoader->resolve(m_hHookDll, "KillHook")))
        pKill();
    m_hHookDll = nullptr;
}

// Can be called again: the old hot key is disconnected and deleted before the new one grabs, so
// two objects never compete for the key.
void MainWindow::installReSenseShortcut()
{
    if (m_pReSenseShortcut) {
        disconnect(m_pReSenseShortcut, nullptr, this, nullptr);
        delete m_pReSenseShortcut;
    }
    m_pReSenseShortcut = m_services.makeHotKey(this).release();
    m_pReSenseShortcut->setParent(this);
    connect(m_pReSenseShortcut, &GlobalHotKey::activated, this, &MainWindow::shortcutReSensingPressed);
    m_pReSenseShortcut->grab();
}

// The controller asks for it through the message boxes' callback. Further calls are ignored while
// a watch exists, as are all calls when desktop watches are switched off.
void MainWindow::startDeviceWatch()
{
    if (!m_services.bDesktopWatches || m_pDeviceWatch)
        return;
    // After teardown the controller pointer is null, and the poll then answers -1, which means
    // that the count is unknown.
    m_pDeviceWatch = makeDeviceWatch([this] { return m_pMainControl ? m_pMainControl->countModules() : -1; },
                                     m_services.nDevicePollMs);
    connect(m_pDeviceWatch.get(), &DeviceWatch::devicesChanged, this, &MainWindow::deviceChangeNotified);
}

// Joins the versions of one or two cameras with the caller's separator: a line break for the
// wizard, spaces for the About box. Any other count, zero included, gives an empty text.
QString MainWindow::firmwareText(const QString& strBetween) const
{
    switch (m_pConfig->count()) {
    case 1: return m_pConfig->firmwareVersion(0);
    case 2: return m_pConfig->firmwareVersion(0) + strBetween + m_pConfig->firmwareVersion(1);
    default: return {};
    }
}

// ---- slots

void MainWindow::StartWizardMenu()
{
    // A message box still open from the controller would lie over the wizard, so it goes first.
    m_pMainControl->deleteMessageBox();
    m_pWizard->initWizard(m_pMainControl->needCalibration(), m_pConfig->count(), firmwareText(QStringLiteral(" \n")));
    m_pWizard->show();
    m_pWizard->activateWindow();
}

// Builds a new check window for each opening and drops the previous one, disconnected first so its
// last signals start nothing.
void MainWindow::StartLPMenu()
{
    if (m_pLightPenCheck) {
        disconnect(m_pLightPenCheck, nullptr, this, nullptr);
        m_pLightPenCheck->hide();
        delete m_pLightPenCheck;
    }
    m_pLightPenCheck = new LightPenCheck(nullptr);
    connect(m_pLightPenCheck, &LightPenCheck::startTracking, this, &MainWindow::StartLPTracking);
    m_pLightPenCheck->setup();
    m_pLightPenCheck->show();
}

void MainWindow::StartLPTracking()
{
    m_pMainControl->startLightPenCheck();
}

void MainWindow::showAlignmentFor(int nDevNum)
{
    m_pAlignment->setDisplay(true, nDevNum);
    m_pAlignment->show();
    m_pAlignment->activateWindow();
    m_pAlignment->raise();
}

// Begins with camera 0; StopAlignmentDisplay() goes on to the next one when the view reports that
// this one is done.
void MainWindow::StartAlignmentDisplay()
{
    m_pMainControl->deleteMessageBox();
    m_pMainControl->startAlignment(0, true);
    showAlignmentFor(0);
}

// Steps through the cameras. With two, finishing camera 0 gives 0 < 1, so camera 1 is started and
// shown; finishing camera 1 gives 1 < 1, which is false, and the alignment ends. With one camera
// the first call already ends it.
void MainWindow::StopAlignmentDisplay(int nDevNum)
{
    // The worker has to stop before it is started again for the next camera.
    m_pMainControl->stopWorker();
    if (nDevNum < m_pConfig->count() - 1) {
        m_pAlignment->setDisplay(false, nDevNum);
        m_pMainControl->startAlignment(nDevNum + 1, true);
        m_pAlignment->setDisplay(true, nDevNum + 1);
        m_pAlignment->show();
        return;
    }
    m_pMainControl->stopAlignmentIfCalibrated();
    m_pAlignment->setDisplay(false, nDevNum);
}

void MainWindow::StartACalibration()
{
    m_pMainControl->requestAutoCalibration();
}

void MainWindow::StartMCalibration()
{
    m_pMainControl->requestManualCalibration();
}

// Does nothing if the controller offers no calibration data or a check is already open. The window
// covers the camera's screen and deletes itself when closed.
void MainWindow::openPenCheck()
{
    CalibrationContext* pContext = m_pMainControl->calibrationContext();
    if (!pContext || m_pPenCheck)
        return;
    // The first camera's screen; the check measures that camera.
    constexpr int kCamera = 0;
    m_pPenCheck = new PenCheckWindow(*pContext, kCamera, pContext->screenRect(kCamera), [](PenCheckText eText) {
        return LanguageTexts::penCheckText(static_cast<int>(eText));
    });
    m_pPenCheck->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_pPenCheck, &PenCheckWindow::manualCalibrationRequested, this, &MainWindow::StartMCalibration);
    m_pPenCheck->show();
    m_pPenCheck->activateWindow();
    m_pPenCheck->raise();
}

// Switches only when the stored mode is 1, while StartFingerMode() switches only when it is 0, so
// picking the mode already in use never restarts anything. The menu marks are refreshed even then,
// to match the stored mode.
void MainWindow::StartPenMode()
{
    if (m_pConfig->penTouchMode() != 1) {
        m_pTray->updateModeChecks();
        return;
    }
    m_pMainControl->setPenMode();
    m_pTray->hide();
    m_pTray->updateModeChecks();
    m_pTray->setConnectedState(m_pMainControl->connected(), false);
    m_pTray->show();
}

void MainWindow::StartFingerMode()
{
    if (m_pConfig->penTouchMode() != 0) {
        m_pTray->updateModeChecks();
        return;
    }
    m_pMainControl->setFingerMode();
    m_pTray->hide();
    m_pTray->updateModeChecks();
    m_pTray->setConnectedState(m_pMainControl->connected(), false);
    m_pTray->show();
}

// How long the pen check's offer waits for tracking after a calibration.
constexpr int kPenCheckOfferWaitMs = 30000;

// Reports a stored calibration in a balloon. An automatic one outside the wizard adds the fit
// figures if there are any, and makes the balloon clickable; one started with the wizard open gets
// the plain balloon and, later, a box offering the pen check. A manual one gets the plain balloon
// only.
void MainWindow::calibrationSaved()
{
    m_pTray->setConnectedState(m_pMainControl->connected(), false);
    // Ask now: the answer depends on the controller's current flow, which changes as tracking
    // resumes.
    const bool bAutomatic = m_pMainControl->automaticCalibrationStored();
    const bool bFromWizard = m_pWizard && m_pWizard->isVisible();
    QString strPx;
    QString strMm;
    // Outside the wizard no box interrupts: the balloon tells the figure and
    // a click on it opens the pen check.
    m_strPenCheckBalloon.clear();
    if (bAutomatic && !bFromWizard && fitFigures(strPx, strMm))
        m_strPenCheckBalloon = classroom::text(classroom::kCalibrationDoneWithFit).arg(strPx, strMm);
    m_pTray->showBalloon(m_strPenCheckBalloon.isEmpty() ? classroom::text(classroom::kCalibrationDone)
                                                         : m_strPenCheckBalloon,
                         QSystemTrayIcon::Information);
    if (bFromWizard && bAutomatic)
        offerPenCheckWhenTracking(QDeadlineTimer(kPenCheckOfferWaitMs));
}

// Polls every 100 ms by timer instead of waiting in a loop, so the window stays responsive. The
// same deadline is passed from call to call, so the 30 seconds run from the calibration and not
// from each poll; when they are over the offer is dropped quietly.
void MainWindow::offerPenCheckWhenTracking(QDeadlineTimer giveUp)
{
    // The sensing pass after the calibration still shows its white window,
    // which would cover the box.
    constexpr int kPollMs = 100;
    if (m_pMainControl->state() != WorkerState::Tracking) {
        if (!giveUp.hasExpired())
            QTimer::singleShot(kPollMs, this, [this, giveUp] { offerPenCheckWhenTracking(giveUp); });
        return;
    }
    // Conditions may have changed during the wait: the user may have closed the wizard or opened
    // the check from the tray.
    if (!m_pWizard || !m_pWizard->isVisible() || m_pPenCheck)
        return;
    // A plain box: the pen check's full-screen window only on request, so no
    // click meant for the wizard lands in it.
    QMessageBox box(QMessageBox::Question, m_pWizard->windowTitle(), penCheckOffer(), QMessageBox::NoButton,
                    m_pWizard);
    QPushButton* pCheck =
        box.addButton(languageSectionText(feedback::kSection, feedback::kCheckThePen), QMessageBox::AcceptRole);
    QPushButton* pLater = box.addButton(classroom::text(classroom::kLater), QMessageBox::RejectRole);
    box.setDefaultButton(pCheck);
    box.setEscapeButton(pLater);
    qDebug() << "pen check offered";
    // Runs its own event loop, which is why quitRequested() looks at the loop level before
    // closing.
    box.exec();
    // Only the check button counts as yes; Escape, closing the box, or having it hidden by a quit
    // all mean later.
    const bool bCheck = box.clickedButton() == pCheck;
    qDebug() << "pen check offer answered:" << (bCheck ? "check" : "later");
    if (bCheck)
        openPenCheck();
}

// Gets the mean distance between the fit and its dots, as text in pixels and millimetres. It
// returns false and leaves both strings alone when there is no calibration data or no residual to
// compute.
bool MainWindow::fitFigures(QString& strPx, QString& strMm) const
{
    // The camera the pen check measures.
    constexpr int kCamera = 0;
    constexpr int kDecimals = 1;
    CalibrationContext* pContext = m_pMainControl->calibrationContext();
    const std::optional<FitResidual> residual =
        pContext ? sixteenPointFitResidual(*pContext, kCamera) : std::nullopt;
    if (!residual)
        return false;
    qDebug().nospace() << "calibration: the fit meets its dots within " << residual->dMeanPx << " px, "
                       << residual->dMeanMm << " mm";
    // Use the language chosen in the program, not the system's, so 1.26 reads 1.3 in English and
    // 1,3 in German.
    const QLocale locale(LanguageTexts::localeLanguage(LanguageTexts::currentIndex()));
    strPx = locale.toString(residual->dMeanPx, 'f', kDecimals);
    strMm = locale.toString(residual->dMeanMm, 'f', kDecimals);
    return true;
}

QString MainWindow::penCheckOffer() const
{
    QString strPx;
    QString strMm;
    if (!fitFigures(strPx, strMm))
        return languageSectionText(feedback::kSection, feedback::kOfferPenCheck);
    return classroom::text(classroom::kOfferPenCheckWithFit).arg(strPx, strMm);
}

// Compares the balloon shown last with the one that carried the figures. If another message has
// been shown since, the click belongs to that one and opens nothing.
void MainWindow::trayBalloonClicked()
{
    if (!m_strPenCheckBalloon.isEmpty() && m_pTray->lastBalloon() == m_strPenCheckBalloon)
        openPenCheck();
}

// Tells the user whether a complete calibration for the present number of cameras remains in the
// settings or none does.
void MainWindow::calibrationCancelled()
{
    const bool bKept = m_pConfig->isCalibrationComplete(m_pConfig->count());
    m_pTray->setConnectedState(m_pMainControl->connected(), false);
    m_pTray->showBalloon(classroom::text(bKept ? classroom::kCancelledKept : classroom::kCancelledNone),
                         QSystemTrayIcon::Information);
}

// Pictures come from the controller, and the view may be gone already during teardown.
void MainWindow::updateAlignImage(QImage sImage)
{
    if (m_pAlignment)
        m_pAlignment->setImage(sImage);
}

void MainWindow::startOnScreenKeyboard()
{
    if (!launchOnScreenKeyboard(*m_services.pStarter))
        tellUser(classroom::text(classroom::kNoOnScreenKeyboard));
}

void MainWindow::startWhiteboardApp()
{
    launchWhiteboardApp();
}

void MainWindow::StartAbout()
{
    AboutBox about(nullptr, m_services.eEdition);
    mirrorIfRightToLeft(&about);
    about.setVersionTexts(LanguageTexts::trayText(8), firmwareText(QStringLiteral("   ")));
    about.setSettingsFolder(QDir::toNativeSeparators(m_pConfig->folder()), isSharedSettingsFolder(m_pConfig->folder()));
    about.exec();
}

void MainWindow::updateConfigFirm()
{
    forwardUpdateConfigFirm(*m_pMainControl, *m_pConfig);
}

// Runs when the wizard is done. The autostart entry follows the setting just chosen, so switching
// the setting off removes the entry.
void MainWindow::updateConfigFile()
{
    m_pMainControl->setNeedCalibration(m_pWizard->firstRun());
    setAutoStartLink(m_services.strAutoStartFolder, m_pConfig->startProgram(), autoStartLinkName(m_services.eEdition),
                     productName(m_services.eEdition));
    m_pConfig->saveConfiguration();
}

void MainWindow::handleEventData(WindowHandle target, bool bIntel)
{
    m_pMainControl->setWhiteboardWindow(target, bIntel);
}

// Reacts to a single or double click only; other reasons, such as the context click, are left to
// the system.
void MainWindow::slotTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger)
        return;
    m_pTray->menu()->activateWindow();
    m_pTray->menu()->popup(QCursor::pos());
}

void MainWindow::changeDevice()
{
    m_pConfig->swapCameraRecords();
}

// Shows a notice above all windows for 3 seconds, then closeMessage() takes it away and starts a
// new sensing pass. The box has no parent, as this window is hidden.
void MainWindow::noiseProcess()
{
    m_pNoticeBox = new QMessageBox(QMessageBox::NoIcon, productName(m_services.eEdition),
                                   classroom::text(classroom::kStepOutOfThePicture),
                                   QMessageBox::NoButton, nullptr, Qt::WindowStaysOnTopHint);
    m_pNoticeBox->show();
    m_pNoticeTimer = new QTimer(this);
    m_pNoticeTimer->start(kNoticeMs);
    connect(m_pNoticeTimer, &QTimer::timeout, this, &MainWindow::closeMessage);
}

// The timer repeats, so it must be stopped here or it would ask for sensing every 3 seconds.
// Deletion is deferred because the call comes from the timer's own signal.
void MainWindow::closeMessage()
{
    if (m_pNoticeBox) {
        m_pNoticeBox->hide();
        m_pNoticeBox->close();
        m_pNoticeBox->deleteLater();
        m_pNoticeBox = nullptr;
    }
    if (m_pNoticeTimer) {
        m_pNoticeTimer->stop();
        m_pNoticeTimer->deleteLater();
        m_pNoticeTimer = nullptr;
    }
    m_pMainControl->requestReSense(0);
}

// Replaces any open engineer window, because its context holds a single camera number and is about
// to be overwritten.
void MainWindow::startEngineerMode(int nDevNum)
{
    if (m_pEngineerMode) {
        disconnect(m_pEngineerMode, nullptr, this, nullptr);
        m_pEngineerMode->hide();
        delete m_pEngineerMode;
    }
    m_engineerContext = {m_pConfig.get(), nDevNum};
    m_pEngineerMode = new EngineerMode(nullptr, &m_engineerContext);
    mirrorIfRightToLeft(m_pEngineerMode);
    connect(m_pEngineerMode, &EngineerMode::engineerModeCameraUpdate, this, &MainWindow::engineerModeCameraUpdate);
    connect(m_pEngineerMode, &EngineerMode::engModeCamParamSend, this, &MainWindow::engModeCamParamSend);
    m_pEngineerMode->initialize();
    m_pEngineerMode->show();
}

void MainWindow::engineerModeCameraUpdate(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange)
{
    forwardEngModeCamUpDate(*m_pMainControl, *m_pConfig, nDevNum, eMode, bModeChange);
}

void MainWindow::engModeCamParamSend(int nDevNum, QString strAddr, QString strValue)
{
    forwardEngModeCamParamSend(*m_pMainControl, nDevNum, strAddr, strValue);
}

void MainWindow::callClose()
{
    close();
}

// Saves first, so that the new process reads the chosen language, then leaves a shell behind that
// waits for this process to end.
void MainWindow::restartForLanguage()
{
    m_pConfig->saveConfiguration();
    // One copy per user: the new one starts once this one has ended.
    const QString strScript = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"");
    if (!m_services.pStarter->startDetached(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), strScript, QStringLiteral("slatework-restart"),
                                        QString::number(QCoreApplication::applicationPid()),
                                        QCoreApplication::applicationFilePath()}))
        qWarning() << "restart: the new start could not be arranged; the language applies at the next start";
    close();
}

// With bWait the answer is sent 200 ms later from the event loop, so the emitting code returns
// first.
void MainWindow::resultKeySendToPJStart(bool bWait)
{
    if (bWait)
        QTimer::singleShot(kKeyAnswerDelayMs, this, &MainWindow::resultKeySendToPJExecute);
    else
        resultKeySendToPJExecute();
}

// Answers by tapping Caps Lock twice, one second apart. Starting from off, the state goes on and
// then off again. If one tap is lost it ends on, which differs from the state noted at the start,
// and a third tap restores it.
void MainWindow::resultKeySendToPJExecute()
{
    KeySynth& keys = *m_services.pKeys;
    const bool bCapsBefore = keys.capsLockOn();
    keys.tapCapsLock();
    // Lets pending events through before the sleep, which blocks the event loop for the whole
    // second.
    QCoreApplication::processEvents();
    m_services.pSleeper->sleepMs(kCapsToggleGapMs);
    keys.tapCapsLock();
    QCoreApplication::processEvents();
    // The two toggles are the message; the user's Caps Lock must end as it
    // began even when a toggle was lost on the way.
    if (keys.capsLockOn() != bCapsBefore) {
        qDebug() << "Caps Lock answer: state changed on the way, restoring it";
        keys.tapCapsLock();
    }
}

// The alignment key is handled here, and only while tracking; any other number goes to the
// controller whatever its state. Unlike the tray's alignment, this one is started with bRaw false.
void MainWindow::keyActionReception(uint nKeyActionNo)
{
    constexpr uint kKeyAlignment = 3050;
    if (nKeyActionNo != kKeyAlignment) {
        m_pMainControl->keyAction(nKeyActionNo);
        return;
    }
    if (m_pMainControl->state() != WorkerState::Tracking)
        return;
    m_pMainControl->startAlignment(0, false);
    m_pAlignment->setDisplay(true, 0);
    m_pAlignment->show();
}

// Ignored unless tracking, so the key cannot cut into a calibration or another sensing pass.
void MainWindow::shortcutReSensingPressed()
{
    if (m_pMainControl->state() == WorkerState::Tracking)
        m_pMainControl->requestReSense(0);
}

// ---- the desktop's notifications

void MainWindow::deviceChangeNotified()
{
    const int nModules = m_pMainControl->countModules();
    // A negative count means the driver cannot tell, which is no reason to drop a working
    // connection. Equal counts are not enough either: with 2 stored and 2 listed, a module may
    // have been unplugged and put back between two polls, and then modulesLost() tells. It is
    // asked only when the counts match.
    if (nModules < 0 ||
        (std::uint16_t(nModules) == std::uint16_t(m_pConfig->count()) && !m_pMainControl->modulesLost()))
        return;
    m_pTray->hide();
    m_pMainControl->controlEvent(ControlEvent::DevicesChanged, -1);
    reconnectFollowUp();
}

// The tray shows the state the controller reports after suspending, without a balloon, since the
// user is not there to act on it.
void MainWindow::suspendNotified()
{
    m_pTray->hide();
    m_pMainControl->controlEvent(ControlEvent::Suspend, -1);
    m_pTray->setConnectedState(m_pMainControl->connected(), false);
}

void MainWindow::resumeNotified()
{
    m_pTray->hide();
    m_pMainControl->controlEvent(ControlEvent::Resume, -1);
    reconnectFollowUp();
}

void MainWindow::displayChangeNotified()
{
    m_pMainControl->controlEvent(ControlEvent::DisplayChange, -1);
}

// Shared end of a device change and a resume. Without a connection it stores the count, stops the
// worker and hides every window that would show a camera no longer there; with one it updates the
// tray and, for an uncalibrated module, opens the wizard.
void MainWindow::reconnectFollowUp()
{
    if (!m_pMainControl->connected()) {
        m_pConfig->saveDeviceCount();
        m_pMainControl->stopWorker();
        m_pMainControl->hideCalibrationWindow();
        m_pWizard->hide();
        m_pAlignment->hide();
        if (m_pEngineerMode)
            m_pEngineerMode->hide();
        m_pTray->hide();
        m_pTray->setConnectedState(false, true);
        return;
    }
    m_pTray->setConnectedState(true, true);
    // A module met for the first time after start-up is a first run like
    // any other: the same defaults, auto start included.
    if (m_pMainControl->needCalibration()) {
        applyFirstRunDefaults();
        StartWizardMenu();
    }
}

// ---- quitting

void MainWindow::teardown()
{
    if (m_bTornDown)
        return;
    m_bTornDown = true;
    releaseKeyboardHook();
    if (m_pReSenseShortcut) {
        disconnect(m_pReSenseShortcut, nullptr, this, nullptr);
        // Give the key back before deleting the object that holds it.
        m_pReSenseShortcut->release();
        delete m_pReSenseShortcut;
        m_pReSenseShortcut = nullptr;
    }
    // The watches go before the controller, because their slots call it without a null check.
    m_pDeviceWatch.reset();
    m_pPowerWatch.reset();
    m_pDisplayWatch.reset();
    m_pScreenSource.reset();
    if (m_pMainControl) {
        // Stop the worker before closing the devices it reads from; the signals are cut only just
        // before deletion.
        m_pMainControl->stopWorker();
        m_pMainControl->closeDevices();
        m_pMainControl->hideCalibrationWindow();
        disconnect(m_pMainControl, nullptr, this, nullptr);
        delete m_pMainControl;
        m_pMainControl = nullptr;
    }
    // These windows are disconnected before hiding, so that closing them cannot trigger slots that
    // use the deleted controller.
    if (m_pWizard) {
        disconnect(m_pWizard, nullptr, this, nullptr);
        m_pWizard->hide();
        delete m_pWizard;
        m_pWizard = nullptr;
    }
    if (m_pAlignment) {
        disconnect(m_pAlignment, nullptr, this, nullptr);
        m_pAlignment->hide();
        delete m_pAlignment;
        m_pAlignment = nullptr;
    }
    if (m_pEngineerMode) {
        disconnect(m_pEngineerMode, nullptr, this, nullptr);
        m_pEngineerMode->hide();
        delete m_pEngineerMode;
        m_pEngineerMode = nullptr;
    }
    if (m_pLightPenCheck) {
        disconnect(m_pLightPenCheck, nullptr, this, nullptr);
        m_pLightPenCheck->hide();
        delete m_pLightPenCheck;
        m_pLightPenCheck = nullptr;
    }
    if (m_pTray) {
        // Disconnecting the tray icon covers only its own signals; the actions are separate
        // senders and need their own calls.
        for (int i = 0; i < TrayIcon::kActionCount; ++i)
            disconnect(m_pTray->action(i), nullptr, this, nullptr);
        disconnect(m_pTray->penCheckAction(), nullptr, this, nullptr);
        disconnect(m_pTray->lightPenCheckAction(), nullptr, this, nullptr);
        disconnect(m_pTray, nullptr, this, nullptr);
        m_pTray->hide();
        delete m_pTray;
        m_pTray = nullptr;
    }
    delete m_pNoticeBox;
    m_pNoticeBox = nullptr;
    // The boxes go last: the controller held pointers to them as its notifier and user interface,
    // and needed them until it was deleted.
    m_pBoxes.reset();
}

// Ends the program. The settings are written on the first close only, after teardown, when the
// controller can no longer change them.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // Read before teardown() sets the flag, or the first close would look like a repeated one.
    const bool bFirstClose = !m_bTornDown;
    teardown();
    if (bFirstClose) {
        // Stores zero modules, so the next start does not begin with the count of this session.
        m_pConfig->setCount(0);
        m_pConfig->saveDeviceCount();
        m_pConfig->saveSensorParameters();
        publishForSecondLaunch(false);
    }
    m_services.pSleeper->sleepMs(kQuitWaitMs);
    event->accept();
    // The window is usually hidden, so the event loop is ended outright instead of relying on the
    // last visible window closing.
    QCoreApplication::exit(0);
}

}  // namespace slate
