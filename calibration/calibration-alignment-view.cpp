#include "calibration-alignment-view.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "calibration-fullscreen-flags.h"
#include "display-device-geometry.h"
#include "settings-camera-geometry.h"
#include "settings-config-store.h"
#include "settings-language.h"
#include "ui_calibration-alignment-view.h"

namespace slate {

namespace {

constexpr int kBorderPenPx = 50;
constexpr int kBorderInsetPx = 50;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;
constexpr int kButtonFromBottomPx = 120;
constexpr int kPictureClearancePx = 10;

// The largest whole number of screen pixels per camera pixel that keeps the
// picture clear of the frame and of the button: whole, so the camera's
// pixels stay sharp squares an installer can aim by.
int wholePictureScale(int W, int H)
{
    const int nFrameEdgePx = kBorderInsetPx + kBorderPenPx / 2 + kPictureClearancePx;
    const int nByWidth = (W / 2 - nFrameEdgePx) / (kFrameWidth / 2);
    const int nByHeight = (H / 2 - kButtonFromBottomPx - kPictureClearancePx) / (kFrameHeight / 2);
    return std::max(1, std::min(nByWidth, nByHeight));
}

}  // namespace

AlignmentView::AlignmentView(QWidget* parent, ConfigStore** ppConfig, const ScreenProvider& screens)
    : QDialog(parent), ui(std::make_unique<Ui::AlignmentView>()), m_pConfig(*ppConfig), m_screens(screens)
{
    ui->setupUi(this);
    // Named as the tray entry that opens it; its button is the wizard's OK,
    // which the wizard's help text quotes.
    setWindowTitle(LanguageTexts::trayText(1));
    ui->pushButton->setText(LanguageTexts::configText(LanguageTexts::kConfigOk));
    connect(ui->pushButton, &QPushButton::clicked, this, &AlignmentView::clickOK);
}

AlignmentView::~AlignmentView() = default;

void AlignmentView::setDisplay(bool bShow, int nDevNumber)
{
    active = bShow;
    if (!bShow) {
        hide();
        return;
    }
    nDevNum = nDevNumber;
    setWindowFlags(kFullScreenDialogFlags);

    // A camera index without a monitor (negative, or beyond the two the
    // system serves) gets an empty window rather than a stray read.
    QRect rScreen(0, 0, 0, 0);
    if (nDevNum >= 0 && nDevNum < kCameraCount) {
        QRect rects[2];
        screenRects(rects, m_screens);
        rScreen = rects[nDevNum];
    }
    W = rScreen.width();
    H = rScreen.height();
    m_dRatio = devicePixelRatioAt(rScreen);
    setGeometry(logicalFromDevice(rScreen));

    // The picture is placed and shown in device pixels, one camera pixel per
    // screen pixel. The button keeps its readable size in logical pixels and
    // its lower edge where the form has it, clear of the frame.
    m_nPictureScale = wholePictureScale(W, H);
    const int nPictureW = kFrameWidth * m_nPictureScale;
    const int nPictureH = kFrameHeight * m_nPictureScale;
    const QRect rLabel(W / 2 - nPictureW / 2, H / 2 - nPictureH / 2, nPictureW, nPictureH);
    ui->label->setGeometry(QRect(int(rLabel.x() / m_dRatio), int(rLabel.y() / m_dRatio),
                                 int(rLabel.width() / m_dRatio), int(rLabel.height() / m_dRatio)));
    const int nButtonBottomPx = H - kButtonFromBottomPx + kButtonHeight;
    ui->pushButton->setGeometry(int(W / 2 / m_dRatio) - kButtonWidth / 2,
                                int(nButtonBottomPx / m_dRatio) - kButtonHeight, kButtonWidth, kButtonHeight);
}

void AlignmentView::setImage(QImage image)
{
    if (!active || !isVisible() || isHidden())
        return;
    if (m_nPictureScale > 1)
        image = image.scaled(image.size() * m_nPictureScale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(m_dRatio);
    ui->label->setPixmap(pixmap);
}

void AlignmentView::clickOK()
{
    if (!isVisible() || isHidden())
        return;
    hide();
    emit alignmentDisplayDone(nDevNum);
}

void AlignmentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.scale(1.0 / m_dRatio, 1.0 / m_dRatio);
    painter.setPen(QPen(Qt::black, kBorderPenPx, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(kBorderInsetPx, kBorderInsetPx, W - 2 * kBorderInsetPx, H - 2 * kBorderInsetPx);
}

void AlignmentView::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible())
        return;
    if (event->key() == Qt::Key_Escape)
        clickOK();
    else if (event->key() == Qt::Key_F10)
        emit startEngineerMode(nDevNum);
}

}  // namespace slate
