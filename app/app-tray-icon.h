#pragma once
// The tray icon: the program's only permanent face. Its menu reaches every
// command; its tool tip and balloons tell whether the modules are connected.

#include <array>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "dialogs-context.h"
#include "settings-edition.h"

namespace slate {

// What the board can do right now, as the tray shows it.
enum class BoardState { NoCamera, NotCalibrated, Ready };
const char* toString(BoardState eState);

class TrayIcon : public QSystemTrayIcon {
public:
    static constexpr int kActionCount = 10;
    static constexpr int kBalloonMs = 10000;

    // pMenuParent: the main window (parent of the icon and the menu).
    // bWhiteboardInstalled is read once, as the whiteboard entry is.
    TrayIcon(QWidget* pMenuParent, ConfigLanguageContext* context, Edition eEdition,
                bool bWhiteboardInstalled);
    ~TrayIcon() override;

    QAction* action(int index) const { return m_actions[index]; }
    // Opens the pen check; beside the calibration entries.
    QAction* penCheckAction() const { return m_pPenCheck; }
    // Switches of the input routes: touch input (this user's), TUIO output.
    QAction* touchInputAction() const { return m_pTouchInput; }
    QAction* tuioAction() const { return m_pTuio; }
    // Opens the light-pen check; after the calibration entries.
    QAction* lightPenCheckAction() const { return m_pLightPenCheck; }
    QMenu* menu() const { return m_pMenu; }

    void updateModeChecks();
    void setConnectedState(bool bConnected, bool bBalloon);
    // Icon, tool tip, the menu's state line and, when asked, a balloon.
    void setBoardState(BoardState eState, bool bBalloon);
    BoardState boardState() const { return m_eState; }
    // A running procedure's line in the tool tip and the state line; empty
    // gives the board's state back.
    void setProgress(const QString& strLine);
    QAction* stateLine() const { return m_pStateLine; }
    void updateWhiteboardEntry();
    // A notice from the icon: shown once the icon has its place in the tray,
    // so it points at the icon, not at a corner of the screen.
    void showBalloon(const QString& strText, QSystemTrayIcon::MessageIcon eIcon);
    // The text of the last notice asked for, shown or still waiting.
    const QString& lastBalloon() const { return m_strLastBalloon; }

    static QIcon stateIcon(BoardState eState);
    // The state under the product's own name: one name in front of the user.
    QString stateText(BoardState eState) const;

private:
    void addInputSwitches();
    void addLightPenCheckEntry();
    void showBalloonWhenPlaced(const QString& strText, QSystemTrayIcon::MessageIcon eIcon, int nTriesLeft);

    ConfigStore* m_pConfig;
    LanguageTexts* m_pLanguage;
    QMenu* m_pMenu;
    std::array<QAction*, kActionCount> m_actions{};
    QAction* m_pPenCheck = nullptr;
    QAction* m_pTouchInput = nullptr;
    QAction* m_pTuio = nullptr;
    QAction* m_pLightPenCheck = nullptr;
    bool m_bWhiteboardInstalled;
    QString m_strProductName;
    QAction* m_pStateLine = nullptr;
    BoardState m_eState = BoardState::NoCamera;
    quint64 m_nBalloonSerial = 0;
    QString m_strLastBalloon;
};

}  // namespace slate
