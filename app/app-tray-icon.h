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
    QMenu* menu() const { return m_pMenu; }

    void updateModeChecks();
    void setConnectedState(bool bConnected, bool bBalloon);
    void updateWhiteboardEntry();

private:
    void addInputSwitches();

    ConfigStore* m_pConfig;
    LanguageTexts* m_pLanguage;
    QMenu* m_pMenu;
    std::array<QAction*, kActionCount> m_actions{};
    QAction* m_pPenCheck = nullptr;
    QAction* m_pTouchInput = nullptr;
    QAction* m_pTuio = nullptr;
    bool m_bWhiteboardInstalled;
};

}  // namespace slate
