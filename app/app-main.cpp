// The program's entry: one copy per edition, splash screen, main window.

#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

#include "app-log.h"
#include "app-main-window.h"
#include "app-single-application.h"
#include "dialogs-about.h"
#include "platform-memory.h"
#include "platform-sleeper.h"
#include "platform-termination.h"
#include "settings-classroom-texts.h"
#include "settings-config-store.h"
#include "settings-language.h"

using namespace slate;

namespace {

// The project's version, the one the package carries too.
constexpr char kVersion[] = SLATE_VERSION;
constexpr int kSplashMs = 2000;
// Kept apart from the 0 returned when the running copy could be asked to open its wizard, so a
// script can tell the two outcomes of a second start.
constexpr int kAlreadyRunningExit = 1;

// Nothing went wrong: the program the user wants is already there, so an
// information box, in the language the running copy speaks.
void tellAlreadyRunning(Edition eEdition)
{
    const ConfigStore config(eEdition);
    LanguageTexts::load(config.languageId());
    QGuiApplication::setLayoutDirection(LanguageTexts::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    QMessageBox box(QMessageBox::Information, productName(eEdition), LanguageTexts::messageText(1),
                    QMessageBox::NoButton);
    box.addButton(LanguageTexts::configText(LanguageTexts::kConfigOk), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    // Window messages, the hot key and the whiteboard window are X11's: in a
    // Wayland session our windows go through XWayland, whatever Qt prefers.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    tuneAllocator();
    const Edition eEdition = buildEdition();
    const EditionProfile& profile = editionProfile(eEdition);
    auto* pApp = new SingleApplication(argc, argv, eEdition);
    installLogRepeatLimit();
    SingleApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // The windows come and go; only the main window's close ends the program.
    SingleApplication::setQuitOnLastWindowClosed(false);
    SingleApplication::setWindowIcon(QIcon(QStringLiteral(":/images/icon")));
    // Before any window, tray icon or splash: a second copy shows nothing
    // but its one box.
    if (!pApp->acquireInstanceLock()) {
        if (askRunningCopyForWizard(eEdition))
            return 0;
        tellAlreadyRunning(eEdition);
        std::exit(kAlreadyRunningExit);
    }

    auto* pWindow = new MainWindow(nullptr);
    QObject::connect(pApp, &SingleApplication::eventData, pWindow, &MainWindow::handleEventData);
    QObject::connect(pApp, &SingleApplication::keyActionSend, pWindow, &MainWindow::keyActionReception);
    QObject::connect(pApp, &SingleApplication::openWizardRequested, pWindow, &MainWindow::secondLaunchNotified);
    // From here a session's request to end is answered: the orderly quit once
    // the start routine is done, or the signal's own end after a grace.
    bool bStarted = false;
    bool bQuitAsked = false;
    onTerminationRequest([pWindow, &bStarted, &bQuitAsked] {
        if (bStarted)
            pWindow->quitRequested();
        else
            bQuitAsked = true;
    });

    auto* pSplashPixmap = new QPixmap(QStringLiteral(":/images/splash"));
    auto* pSplash = new QSplashScreen(*pSplashPixmap);
    if (profile.bShowSplash) {
        pSplash->show();
        pSplash->showMessage(classroom::text(classroom::kStarting), Qt::AlignLeft, Qt::white);
        SingleApplication::processEvents();
    }

    systemSleeper().sleepMs(kSplashMs);
    pWindow->hide();
    // The splash stays while the start routine connects the modules, and
    // goes once it has: finish() would wait for the hidden window to show.
    pWindow->startUp();
    pSplash->close();
    bStarted = true;
    // Inside the event loop: an exit asked before it starts would be lost.
    if (bQuitAsked)
        QTimer::singleShot(0, pWindow, &MainWindow::quitRequested);

    const int nResult = SingleApplication::exec();
    delete pSplash;
    delete pSplashPixmap;
    delete pWindow;
    delete pApp;
    return nResult;
}
