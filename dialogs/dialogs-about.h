#pragma once
// The About box: the edition's product name, the program version (shown as
// the driver version) and the camera modules' firmware versions.

#include <QDialog>
#include <QString>
#include <memory>

#include "display-metrics.h"
#include "settings-edition.h"

namespace Ui {
class AboutBox;
}

namespace slate {

// The edition's product name: the one name the user sees, in every box.
QString productName(Edition eEdition);

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent, Edition eEdition = buildEdition(),
                      const ScreenProvider& screens = qtScreenProvider());
    ~AboutBox() override;

    void setVersionTexts(QString strTitle, QString strFirmware);
    // Where the settings in use live, and whether every teacher shares them.
    void setSettingsFolder(const QString& strFolder, bool bShared);

public slots:
    void clickOk();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::AboutBox> ui;
};

}  // namespace slate
