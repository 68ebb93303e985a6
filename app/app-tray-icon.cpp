/*
 * Shows the board's state through a tray icon, its tooltip, menu and balloons. The constructor
 * builds the menu from the edition's rows, fits the input switches and pen checks into it and ends
 * in the no-camera state. Later, setConnectedState derives a BoardState from the connection and
 * the stored calibration, and setBoardState applies it to icon, texts and entries together.
 * m_eState remembers that state, so the text of a finished progress line can give way to it.
 * Balloons wait until the icon has its place in the tray.
 */
#include "app-tray-icon.h"

#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include "app-edition.h"
#include "settings-input-choices.h"
#include "dialogs-about.h"
#include "settings-classroom-texts.h"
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
constexpr int kIconSizesPx[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kPlaceWaitTries = 30;
constexpr int kPlaceWaitMs = 100;

}  // namespace

// These names are also part of the icon resource names, so changing one here means renaming the
// images too.
const char* toString(BoardState eState)
{
    switch (eState) {
    case BoardState::NoCamera: return "nocamera";
    case BoardState::NotCalibrated: return "uncalibrated";
    case BoardState::Ready: return "ready";
    }
    return "?";
}

QIcon TrayIcon::stateIcon(BoardState eState)
{
    QIcon icon;
    // One image per size, such as ":/images/tray-ready-16", lets Qt pick a drawn size instead of
    // scaling one.
    for (int nSize : kIconSizesPx)
        icon.addFile(QStringLiteral(":/images/tray-%1-%2").arg(QLatin1String(toString(eState))).arg(nSize),
                     QSize(nSize, nSize));
    return icon;
}

QString TrayIcon::stateText(BoardState eState) const
{
    switch (eState) {
    case BoardState::NoCamera: return classroom::text(classroom::kToolTipNoCamera).arg(m_strProductName);
    case BoardState::NotCalibrated: return classroom::text(classroom::kToolTipNotCalibrated).arg(m_strProductName);
    case BoardState::Ready: return classroom::text(classroom::kToolTipReady).arg(m_strProductName);
    }
    return {};
}

TrayIcon::TrayIcon(QWidget* pMenuParent, ConfigLanguageContext* context, Edition eEdition,
                         bool bWhiteboardInstalled)
    : QSystemTrayIcon(pMenuParent),
      m_pConfig(context->m_pConfig),
      m_pLanguage(context->m_pLanguage),
      m_pMenu(new QMenu(pMenuParent)),
      m_bWhiteboardInstalled(bWhiteboardInstalled),
      m_strProductName(productName(eEdition))
{
    for (int i = 0; i < kActionCount; ++i)
        m_actions[i] = new QAction(LanguageTexts::trayText(i), this);
    m_actions[4]->setCheckable(true);
    m_actions[5]->setCheckable(true);
    // Pen and finger exclude each other: shown as a choice of one.
    auto* pModes = new QActionGroup(this);
    pModes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    pModes->addAction(m_actions[4]);
    pModes->addAction(m_actions[5]);
    // The first line says what the board can do; it is no command.
    m_pStateLine = m_pMenu->addAction(QString());
    m_pStateLine->setEnabled(false);
    m_pMenu->addSeparator();
    // Actions the edition does not list still exist, so code that enables or checks them by index
    // needs no test; they are just absent from the menu.
    for (int nEntry : shellEditionRows(eEdition).trayMenu) {
        if (nEntry == kTraySeparator)
            m_pMenu->addSeparator();
        else
            m_pMenu->addAction(m_actions[nEntry]);
    }
    // After the manual calibration's entry where the edition shows it.
    m_pPenCheck = new QAction(LanguageTexts::penCheckText(kPenCheckTrayText), this);
    const QList<QAction*> entries = m_pMenu->actions();
    // -1 when the edition's menu has no manual calibration; the pen check is then created but not
    // added to the menu.
    const qsizetype nManual = entries.indexOf(m_actions[kManualCalibrationEntry]);
    if (nManual >= 0 && nManual + 1 < entries.size())
        m_pMenu->insertAction(entries[nManual + 1], m_pPenCheck);
    else if (nManual >= 0)
        m_pMenu->addAction(m_pPenCheck);
    m_pPenCheck->setEnabled(false);
    addInputSwitches();
    addLightPenCheckEntry();
    m_pMenu->setDefaultAction(m_actions[0]);
    setContextMenu(m_pMenu);

    updateWhiteboardEntry();
    updateModeChecks();
    for (int i = 0; i <= 5; ++i)
        m_actions[i]->setEnabled(false);
    // Comes last, since it uses the state line and both check entries, which must exist by then.
    setBoardState(BoardState::NoCamera, false);
}

void TrayIcon::addLightPenCheckEntry()
{
    m_pLightPenCheck = new QAction(classroom::text(classroom::kLightPenCheckTitle), this);
    // Right after the last calibration entry the edition's menu shows.
    const QList<QAction*> entries = m_pMenu->actions();
    QAction* pAfter = nullptr;
    // The later match wins: entry 3 if the menu has it, otherwise entry 2. With neither, the new
    // entry goes to the end, as inserting before null appends. Where entry 3 is shown, this one
    // lands between it and the pen check placed there earlier.
    for (QAction* pEntry : {m_actions[2], m_actions[3]})
        if (entries.contains(pEntry))
            pAfter = pEntry;
    const qsizetype nAt = pAfter ? entries.indexOf(pAfter) + 1 : entries.size();
    m_pMenu->insertAction(nAt < entries.size() ? entries[nAt] : nullptr, m_pLightPenCheck);
}

void TrayIcon::addInputSwitches()
{
    m_pTouchInput = new QAction(LanguageTexts::inputText(0), this);
    m_pTouchInput->setCheckable(true);
    // Set before the signal is connected, so showing the stored choice is not taken for a new one
    // and written back. The TUIO switch below keeps the same order.
    m_pTouchInput->setChecked(InputChoices::instance().touchInputChosen());
    connect(m_pTouchInput, &QAction::toggled, this,
            [this](bool bChecked) { InputChoices::instance().chooseTouchInput(*m_pConfig, bChecked); });
    m_pTuio = new QAction(LanguageTexts::inputText(1), this);
    m_pTuio->setCheckable(true);
    m_pTuio->setChecked(m_pConfig->tuio().bEnabled);
    connect(m_pTuio, &QAction::toggled, this,
            [this](bool bChecked) { InputChoices::instance().chooseTuio(*m_pConfig, bChecked); });
    // Just above the last entry (the one that ends the program).
    const QList<QAction*> entries = m_pMenu->actions();
    QAction* pBefore = entries.isEmpty() ? nullptr : entries.last();
    // Each insertion goes directly before the same entry, so the result reads touch, TUIO,
    // separator, last entry.
    m_pMenu->insertAction(pBefore, m_pTouchInput);
    m_pMenu->insertAction(pBefore, m_pTuio);
    m_pMenu->insertSeparator(pBefore);
}

TrayIcon::~TrayIcon()
{
    // The menu's parent is the widget given to the constructor, not the icon, so it would not go
    // with the icon by itself.
    delete m_pMenu;
}

void TrayIcon::updateWhiteboardEntry()
{
    m_actions[6]->setEnabled(m_bWhiteboardInstalled);
}

void TrayIcon::updateModeChecks()
{
    const int nMode = m_pConfig->penTouchMode();
    // Any other stored value leaves the marks and fonts as they were.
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
    // Completeness is asked for the configured number of cameras, and matters only while
    // connected.
    const bool bCalibrated = m_pConfig->isCalibrationComplete(m_pConfig->count());
    setBoardState(!bConnected ? BoardState::NoCamera : bCalibrated ? BoardState::Ready : BoardState::NotCalibrated,
                  bBalloon);
}

// Replaces just the tooltip and the state line; icon and entries stay as they are. An empty line
// brings back the text of m_eState. A state change during progress overwrites the line until the
// next one arrives.
void TrayIcon::setProgress(const QString& strLine)
{
    const QString strText = strLine.isEmpty() ? stateText(m_eState) : strLine;
    setToolTip(strText);
    m_pStateLine->setText(strText);
}

void TrayIcon::setBoardState(BoardState eState, bool bBalloon)
{
    m_eState = eState;
    const bool bConnected = eState != BoardState::NoCamera;
    // Entries 0 to 5 and the two checks need a camera. Entry 6 is left alone because it depends on
    // the whiteboard application, see updateWhiteboardEntry.
    for (int i = 0; i <= 5; ++i)
        m_actions[i]->setEnabled(bConnected);
    m_pPenCheck->setEnabled(bConnected);
    m_pLightPenCheck->setEnabled(bConnected);
    setIcon(stateIcon(eState));
    setToolTip(stateText(eState));
    m_pStateLine->setText(stateText(eState));
    m_pStateLine->setIcon(stateIcon(eState));
    // Must precede the balloon, which is dropped while the icon is not visible.
    setVisible(true);
    if (!bBalloon)
        return;
    // "You can write" only where the pen moves the pointer.
    switch (eState) {
    case BoardState::Ready: showBalloon(message(18), QSystemTrayIcon::Information); break;
    case BoardState::NotCalibrated:
        showBalloon(classroom::text(classroom::kBalloonNotCalibrated), QSystemTrayIcon::Warning);
        break;
    case BoardState::NoCamera: showBalloon(message(19), QSystemTrayIcon::Critical); break;
    }
}

void TrayIcon::showBalloon(const QString& strText, QSystemTrayIcon::MessageIcon eIcon)
{
    // Recorded at once, even if the balloon is later dropped or replaced while waiting.
    m_strLastBalloon = strText;
    showBalloonWhenPlaced(strText, eIcon, kPlaceWaitTries);
}

void TrayIcon::showBalloonWhenPlaced(const QString& strText, QSystemTrayIcon::MessageIcon eIcon, int nTriesLeft)
{
    // A freshly shown icon has no place in the tray until the tray host has
    // taken it; a balloon shown before that sits in the screen's corner.
    // Only the newest notice waits: an older one is out of date.
    const quint64 nSerial = nTriesLeft == kPlaceWaitTries ? ++m_nBalloonSerial : m_nBalloonSerial;
    if (!isVisible())
        return;
    // Asks again every 100 ms, 30 times at most. After about 3 seconds the balloon is shown even
    // without a known place, so a tray that never reports one still gets the notice.
    if (geometry().isEmpty() && nTriesLeft > 0) {
        QTimer::singleShot(kPlaceWaitMs, this, [this, strText, eIcon, nTriesLeft, nSerial] {
            if (nSerial == m_nBalloonSerial)
                showBalloonWhenPlaced(strText, eIcon, nTriesLeft - 1);
        });
        return;
    }
    showMessage(m_strProductName, QStringLiteral("\r\n") + strText, eIcon, kBalloonMs);
}

}  // namespace slate
