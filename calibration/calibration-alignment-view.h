#pragma once
// The alignment view: covers one camera's monitor, frames it with a thick
// black border and shows the live camera picture in its centre so the user
// can aim the camera at the projected image. F10 asks for the engineer mode.

#include <QDialog>
#include <QImage>
#include <memory>

#include "display-metrics.h"

namespace Ui {
class AlignmentView;
}

namespace slate {

class ConfigStore;

class AlignmentView : public QDialog {
    Q_OBJECT
public:
    // Screen pixels per camera pixel, a whole number for the monitor shown.
    int pictureScale() const { return m_nPictureScale; }
    AlignmentView(QWidget* parent, ConfigStore** ppConfig,
                 const ScreenProvider& screens = qtScreenProvider());
    ~AlignmentView() override;

    // Shows (geometry of camera nDevNum's monitor) or hides the view; the
    // caller shows, activates and raises the window itself.
    void setDisplay(bool bShow, int nDevNum);
    // Dropped unless the view is active and visible.
    void setImage(QImage image);

    bool isActive() const { return active; }
    int devNum() const { return nDevNum; }

signals:
    void alignmentDisplayDone(int nDevNum);
    void startEngineerMode(int nDevNum);

public slots:
    void clickOK();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::AlignmentView> ui;
    ConfigStore* m_pConfig = nullptr;
    const ScreenProvider& m_screens;
    // Window size in device pixels of the X screen.
    int W = 0;
    int H = 0;
    bool active = false;
    int nDevNum = 0;
    // Device pixels per logical pixel on the camera's monitor.
    double m_dRatio = 1.0;
    int m_nPictureScale = 1;
};

}  // namespace slate
