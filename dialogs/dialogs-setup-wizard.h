#pragma once
// The three-page setup wizard: installation (lens, ceiling, language, auto
// start, the SKYLINE program launch), the alignment view and camera exchange,
// then calibration. It changes the ConfigStore and tells the main window by
// signals when the module's flags and the settings file must be written.

#include <QDialog>
#include <QString>
#include <memory>

#include "dialogs-context.h"
#include "display-metrics.h"

namespace Ui {
class SetupWizard;
}

class QCheckBox;
class QLabel;
class QSpinBox;

class QPushButton;

class QFileDialog;

namespace slate {

class ConfigStore;
class LanguageTexts;

// The wizard's two questions to the user, so tests can answer them.
class WizardPrompts {
public:
    virtual ~WizardPrompts() = default;
    // 0 or 1 for the button chosen, anything else for a box closed otherwise.
    virtual int askApply(const QString& strTitle, const QString& strText,
                         const QString& strButton0, const QString& strButton1) = 0;
    // The program chosen to launch at start; empty when cancelled.
    virtual QString chooseProgram() = 0;
};

// Message box and file dialog without a parent, as the user sees them.
WizardPrompts& qtWizardPrompts();
// The file dialog that chooses the whiteboard program, before it runs.
void prepareProgramChooser(QFileDialog& dialog);

class SetupWizard : public QDialog {
    Q_OBJECT
public:
    SetupWizard(QWidget* parent, ConfigLanguageContext* context,
              WizardPrompts& prompts = qtWizardPrompts(),
              const ScreenProvider& screens = qtScreenProvider());
    ~SetupWizard() override;

    // Fills and resets the wizard before it is shown.
    void initWizard(bool bFirstRun, int nCount, QString strFirmware);

    int page() const { return m_nPage; }
    bool firstRun() const { return m_bFirstRun; }

signals:
    void workingDoneFirm();
    void workingDoneFile();
    void reStartDisplay();
    void reStartMCalibration();
    void reStartACalibration();
    void changeDevice();
    void startLPMenu();
    // The pen check, offered beside the automatic calibration.
    void startPenCheck();
    void callClose();
    // The user chose another language and a new start now.
    void restartRequested();

public slots:
    void clickCancel();
    void clickPre();
    void clickNext();
    void clickUpdate();
    void clickView();
    void clickAutoCalib();
    void clickManualCalib();
    void clickTBLens();
    void clickTALens();
    void clickTULens();
    void clickTB72();
    void clickTB72B();
    void clickDefaultServer();
    void clickOtherServer();
    void clickAutoStart();
    void clickCelling();
    void clickRear();
    void clickConvert();
    void changeLanguage(int index);
    void offerRestartForLanguage(int index);
    void changeServerList(int index);
    void changeProgramLaunch();
    void clickSelectProgramLaunch();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* m_pPenCheck = nullptr;
    void applyInstallation();
    // First run: OK with no calibration in use asks once whether to
    // calibrate now; true when the wizard may close.
    bool finishWithoutCalibrationAgreed();
    // Cancel and Escape: close, or at the first run ask before quitting.
    void cancelOrQuit();
    void goToPage2();
    void setLensControls(int nLens);
    QString configText(int nKey) const;
    QString messageText(int nKey) const;

    bool m_bFirstRun = false;
    bool m_bAskedCalibration = false;
    bool m_bUpdateEnabled = false;
    QString m_strFirmware;
    std::unique_ptr<Ui::SetupWizard> ui;
    ConfigStore* m_pConfig = nullptr;
    LanguageTexts* m_pLanguage = nullptr;
    WizardPrompts& m_prompts;
    int m_nLens = 0;
    int m_nPage = 0;
    bool m_bCeiling = false;
    bool m_bRear = false;
    QString m_strProgramLaunch;
    QCheckBox* m_pCheckTouchInput = nullptr;  // this user's choice, saved at once
    QLabel* m_pBoardWidthLabel = nullptr;
    QSpinBox* m_pBoardWidth = nullptr;  // the projected picture's width in mm, saved at once
};

}  // namespace slate
