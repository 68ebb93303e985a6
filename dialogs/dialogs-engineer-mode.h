#pragma once
// The installer's service window for one camera: sensor gains, finger
// thresholds, the camera view of the alignment view and a raw sensor-register
// write. It changes only ConfigStore values and emits two signals; the main
// window saves and reprograms the camera.

#include <QDialog>
#include <QString>
#include <memory>

#include "dialogs-context.h"
#include "display-metrics.h"
#include "settings-view-mode.h"

namespace Ui {
class EngineerMode;
}
class QMessageBox;
class QRadioButton;

namespace slate {

class ConfigStore;

class EngineerMode : public QDialog {
    Q_OBJECT
public:
    EngineerMode(QWidget* parent, ConfigDeviceContext* context,
                 const ScreenProvider& screens = qtScreenProvider());
    ~EngineerMode() override;

    // After the signals are connected, before showing: view 0 with a change.
    void initialize();
    void loadValues();

    ALIGNMENT_VIEW_MODE viewMode() const { return m_eViewMode; }
    // The box that explains a refused register write; null until one was.
    QMessageBox* refusalBox() const { return m_pRefusalBox; }

signals:
    void engineerModeCameraUpdate(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange);
    void engModeCamParamSend(int nDevNum, QString m_sStrAddr, QString m_sStrValue);

public slots:
    void valueAlignmentGain();
    void valueFingerModeGain();
    void valueAutoCalGain();
    void valueFingerTh_Apar();
    void valueFingerTh_Bplus();
    void clickOk();
    void clickSend();
    void clickReset();
    void clickDisp_AV();
    void clickDisp_ACal();
    void clickDisp_Pen_MCal();
    void clickDisp_Finger();
    void clickDisp_Pen_Analysis();
    void clickDisp_Finger_Analysis();
    void clickSaveTracking();

private:
    // Every visible text from the language file.
    void showTexts();
    void chooseView(QRadioButton* pRadio, ALIGNMENT_VIEW_MODE eView);
    void refuseRegisterWrite(const QString& strReason);

    std::unique_ptr<Ui::EngineerMode> ui;
    ConfigStore* m_pConfig = nullptr;
    int m_nDevNum = 0;
    QString m_sStrAddr;
    QString m_sStrValue;
    ALIGNMENT_VIEW_MODE m_eViewMode = VIEW_AV;
    QMessageBox* m_pRefusalBox = nullptr;
};

// The register write's input rule: an address of one or two hexadecimal
// digits and a hexadecimal value of 0 to 255. Empty when the pair is good,
// otherwise the reason shown to the user.
QString registerWriteProblem(const QString& strAddr, const QString& strValue);

}  // namespace slate
