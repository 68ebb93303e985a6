#include "app-tray-icon.h"

#include <QApplication>
#include <QIcon>

#include "app-edition.h"
#include "settings-input-choices.h"
#include "settings-config-store.h"
#include "settings-language.h"

namespace slate {

namespace {

// Message texts by their key number (M15 is index 14).
QString message(int nKey)
{
    return LanguageTexts::messageText(nKey - 1);
}

constexpr int kManualCalibrationEntry = 3;
constexpr int kPenCheckTrayText = 10;

}  // namespace

TrayIcon::TrayIcon(QWidget* pMenuParent, ConfigLanguageContext* context, Edition eEdition,
                         bool bWhiteboardInstalled)
    : QSystemTrayIcon(pMenuParent),
      m_pConfig(context->m_pConfig),
      m_pLanguage(context->m_pLanguage),
      m_pMenu(new QMenu(pMenuParent)),
      m_bWhiteboardInstalled(bWhiteboardInstalled)
{
    for (int i = 0; i < kActionCount; ++i)
        m_actions[i] = new QAction(LanguageTexts::trayText(i), this);
    m_actions[4]->setCheckable(true);
    m_actions[5]->setCheckable(true);
    for (int nEntry : shellEditionRows(eEdition).trayMenu) {
        if (nEntry == kTraySeparator)
            m_pMenu->addSeparator();
        else
            m_pMenu->addAction(m_actions[nEntry]);
    }
    // After the manual calibration's entry where the edition shows it.
    m_pPenCheck = new QAction(LanguageTexts::penCheckText(kPenCheckTrayText), this);
    const QList<QAction*> entries = m_pMenu->actions();
    const qsizetype nManual = entries.indexOf(m_actions[kManualCalibrationEntry]);
    if (nManual >= 0 && nManual + 1 < entries.size())
        m_pMenu->insertAction(entries[nManual + 1], m_pPenCheck);
    else if (nManual >= 0)
        m_pMenu->addAction(m_pPenCheck);
    m_pPenCheck->setEnabled(false);
    addInputSwitches();
    m_pMenu->setDefaultAction(m_actions[0]);
    setContextMenu(m_pMenu);
    setIcon(QIcon(QStringLiteral(":/images/icon")));

    updateWhiteboardEntry();
    updateModeChecks();
    for (int i = 0; i <= 5; ++i)
        m_actions[i]->setEnabled(false);
    setToolTip(message(17));
    setVisible(true);
}

void TrayIcon::addInputSwitches()
{
    m_pTouchInput = new QAction(LanguageTexts::inputText(0), this);
    m_pTouchInput->setCheckable(true);
    m_pTouchInput->setChecked(InputChoices::instance().touchInputChosen());
    connect(m_pTouchInput, &QAction::toggled, this,
            [](bool bChecked) { InputChoices::instance().setTouchInputChosen(bChecked); });
    m_pTuio = new QAction(LanguageTexts::inputText(1), this);
    m_pTuio->setCheckable(true);
    m_pTuio->setChecked(m_pConfig->tuio().bEnabled);
    connect(m_pTuio, &QAction::toggled, this, [this](bool bChecked) {
        m_pConfig->setTuioEnabled(bChecked);
        m_pConfig->saveTuio();
        InputChoices::instance().setTuio(m_pConfig->tuio());
    });
    // Just above the last entry (the one that ends the program).
    const QList<QAction*> entries = m_pMenu->actions();
    QAction* pBefore = entries.isEmpty() ? nullptr : entries.last();
    m_pMenu->insertAction(pBefore, m_pTouchInput);
    m_pMenu->insertAction(pBefore, m_pTuio);
    m_pMenu->insertSeparator(pBefore);
}

TrayIcon::~TrayIcon()
{
    delete m_pMenu;
}

void TrayIcon::updateWhiteboardEntry()
{
    m_actions[6]->setEnabled(m_bWhiteboardInstalled);
}

void TrayIcon::updateModeChecks()
{
    const int nMode = m_pConfig->penTouchMode();
    if (nMode != 0 && nMode != 1)
        return;
    QFont bold = QApplication::font();
    bold.setBold(true);
    QFont normal = QApplication::font();
    normal.setBold(false);
    m_actions[4]->setChecked(nMode == 0);
    m_actions[4]->setFont(nMode == 0 ? bold : normal);
    m_actions[5]->setChecked(nMode == 1);
    m_actions[5]->setFont(nMode == 1 ? bold : normal);
}

void TrayIcon::setConnectedState(bool bConnected, bool bBalloon)
{
    for (int i = 0; i <= 5; ++i)
        m_actions[i]->setEnabled(bConnected);
    m_pPenCheck->setEnabled(bConnected);
    setToolTip(message(bConnected ? 16 : 17));
    setVisible(true);
    if (bBalloon)
        showMessage(message(15), QStringLiteral("\r\n") + message(bConnected ? 18 : 19),
                    bConnected ? QSystemTrayIcon::Information : QSystemTrayIcon::Critical, kBalloonMs);
}

}  // namespace slate
