#include "calibration-window.h"

#include <cmath>

#include <QCloseEvent>
#include <QDebug>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "calibration-layout.h"
#include "display-metrics.h"
#include "platform-display-sync.h"
#include "settings-classroom-texts.h"
#include "settings-config-store.h"
#include "settings-language.h"

namespace slate {

namespace {

constexpr Qt::WindowFlags kWindowFlags = Qt::Dialog | Qt::FramelessWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
static_assert(int(kWindowFlags) == 0x41803);
constexpr int kFormWidth = 400;
constexpr int kFormHeight = 300;
constexpr int kTextWidthPx = 900;
constexpr int kTextHeightPx = 100;
constexpr int kShowWaitRounds = 31;
constexpr int kShowWaitRoundMs = 1;
constexpr int kNinePointLast = 8;
constexpr int kSixteenPointLast = 15;
constexpr double kBaseDpi = 96.0;
constexpr int kTextPixelsAt96 = 12;  // 9 pt
constexpr int kTakenMarkRadiusPx = 40;
// Just outside the target picture, so the target itself stays as drawn.
constexpr int kSeenMarkRadiusPx = kTargetPictureSizePx / 2 + 10;

// The application's screens in device pixels of the X root window: Qt keeps
// a screen's native origin and divides only its size by the scale factor.
class DeviceScreens final : public ScreenProvider {
public:
    static QRect deviceRect(const QScreen* pScreen)
    {
        const QRect g = pScreen->geometry();
        const qreal dRatio = pScreen->devicePixelRatio();
        return QRect(g.topLeft(), (QSizeF(g.size()) * dRatio).toSize());
    }
    QList<QRect> screenGeometries() const override
    {
        QList<QRect> rects;
        for (const QScreen* pScreen : QGuiApplication::screens())
            rects.append(deviceRect(pScreen));
        return rects;
    }
    QRect primaryGeometry() const override
    {
        const QScreen* pScreen = QGuiApplication::primaryScreen();
        return pScreen ? deviceRect(pScreen) : QRect();
    }
    int logicalDpiX() const override { return qtScreenProvider().logicalDpiX(); }
};

const DeviceScreens& deviceScreens()
{
    static const DeviceScreens screens;
    return screens;
}

// Device pixels per pixel of a plain 96-DPI screen for the screen that holds
// device rectangle r: Qt's scale factor times the DPI it reports.
double screenTextScale(const QRect& r, int nLogicalDpi)
{
    double dRatio = 1.0;
    for (const QScreen* pScreen : QGuiApplication::screens())
        if (DeviceScreens::deviceRect(pScreen).contains(r.center()))
            dRatio = pScreen->devicePixelRatio();
    return std::max(1.0, dRatio * std::max(1, nLogicalDpi) / kBaseDpi);
}

// The logical geometry that covers device rectangle r on the screen that
// holds its centre.
QRect logicalGeometry(const QRect& r)
{
    for (const QScreen* pScreen : QGuiApplication::screens()) {
        const QRect device = DeviceScreens::deviceRect(pScreen);
        if (!device.contains(r.center()))
            continue;
        const qreal dRatio = pScreen->devicePixelRatio();
        const QPoint origin = device.topLeft();
        const QPointF topLeft = QPointF(origin) + QPointF(r.topLeft() - origin) / dRatio;
        return QRect(topLeft.toPoint(), (QSizeF(r.size()) / dRatio).toSize());
    }
    return r;
}

QImage loadPicture(const QString& strPath)
{
    QImage image(strPath);
    if (image.isNull())
        qDebug() << "CalibrationWindow: cannot load" << strPath;
    return image;
}

}  // namespace

CalibrationWindow::CalibrationWindow(QWidget* pParent, ConfigStore* pConfig, const CalibTexts* pLang,
                   const ScreenProvider* pScreens)
    : QDialog(pParent), m_pConfig(pConfig), m_pLang(pLang),
      m_pScreens(pScreens ? pScreens : &deviceScreens())
{
    setObjectName(QStringLiteral("CalibrationWindow"));
    resize(kFormWidth, kFormHeight);
    QFont font;
    font.setFamily(QStringLiteral("Tahoma"));
    setFont(font);
    setWindowTitle(LanguageTexts::configText(26));
    setWindowFlags(kWindowFlags);
    // The picture covers every pixel; nothing of the style may show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_background = loadPicture(QStringLiteral(":/images/irpen"));
    m_targetPicture = loadPicture(QStringLiteral(":/images/pen1"));
    // Each timer flips one mark of the picture and repaints.
    const auto makeMarkTimer = [this](int nMs, bool& bMark, bool bValue) {
        auto* pTimer = new QTimer(this);
        pTimer->setSingleShot(true);
        pTimer->setInterval(nMs);
        connect(pTimer, &QTimer::timeout, this, [this, &bMark, bValue] {
            bMark = bValue;
            update();
        });
        return pTimer;
    };
    m_pPenHintTimer = makeMarkTimer(kPenHintMs, m_bPenHint, true);
    m_pTakenTimer = makeMarkTimer(kTakenMarkMs, m_bTakenMark, false);
}

// The owner stops its worker before it destroys the window, so nobody waits.
CalibrationWindow::~CalibrationWindow() = default;

void CalibrationWindow::prepare(int nDevNum, int ePaint, bool bKeyStarted)
{
    m_nDevNum = nDevNum;
    m_ePaint.store(ePaint);
    m_bKeyStarted = bKeyStarted;
    setWindowFlags(kWindowFlags);
    setCursor(Qt::BlankCursor);
    if (nDevNum < 0) {
        m_nWidth = 0;
        m_nHeight = 0;
        m_deviceRect = QRect();
        setGeometry(0, 0, 0, 0);
        return;
    }
    QRect rects[2];
    screenRects(rects, *m_pScreens);
    m_deviceRect = rects[nDevNum > 1 ? 1 : nDevNum];
    m_nWidth = m_deviceRect.width();
    m_nHeight = m_deviceRect.height();
    m_dTextScale = screenTextScale(m_deviceRect, m_pScreens->logicalDpiX());
    m_nFollowedIndex = -1;
    m_bPenHint = false;
    m_bTakenMark = false;
    m_bSpotSeen = false;
    m_pPenHintTimer->stop();
    m_pTakenTimer->stop();
    setGeometry(logicalGeometry(m_deviceRect));
}

void CalibrationWindow::setPenHintMs(int nMs)
{
    m_pPenHintTimer->setInterval(nMs);
}

void CalibrationWindow::followTarget()
{
    const int nIndex = m_ePaint.load() == kPaintTarget && isVisible() ? pointIndex() : -1;
    if (nIndex == m_nFollowedIndex)
        return;
    // One further on: the target before it was taken.
    if (nIndex == m_nFollowedIndex + 1 && m_nFollowedIndex >= 0 && m_nFollowedIndex <= lastTargetIndex()) {
        m_takenTarget = m_targets[m_nFollowedIndex];
        m_bTakenMark = true;
        m_pTakenTimer->start();
    }
    m_nFollowedIndex = nIndex;
    m_bPenHint = false;
    if (nIndex >= 0 && nIndex <= lastTargetIndex() && !m_bSpotSeen)
        m_pPenHintTimer->start();
    else
        m_pPenHintTimer->stop();
}

void CalibrationWindow::setSpotSeen(bool bSeen)
{
    QMetaObject::invokeMethod(
        this,
        [this, bSeen] {
            if (bSeen == m_bSpotSeen)
                return;
            m_bSpotSeen = bSeen;
            // The hint counts the time without a spot.
            m_bPenHint = false;
            QPointF target;
            if (!bSeen && m_ePaint.load() == kPaintTarget && currentTarget(target))
                m_pPenHintTimer->start();
            else
                m_pPenHintTimer->stop();
            update();
        },
        Qt::QueuedConnection);
}

QString CalibrationWindow::progressText() const
{
    const int nIndex = pointIndex();
    if (m_ePaint.load() != kPaintTarget || nIndex < 0 || nIndex > lastTargetIndex())
        return {};
    QString strText = classroom::text(classroom::kTargetOfTotal).arg(nIndex + 1).arg(lastTargetIndex() + 1);
    if (m_bPenHint && nIndex == m_nFollowedIndex)
        strText += QStringLiteral("\n") + classroom::text(classroom::kPenNotSeenHint);
    return strText;
}

void CalibrationWindow::buildGrid(int nVariant)
{
    qDebug() << "CalibrationWindow::buildGrid" << m_nWidth << m_nHeight;
    m_targets = windowTargets(m_nWidth, m_nHeight, nVariant, m_pConfig->lensSelect());
}

int CalibrationWindow::lastTargetIndex() const
{
    const int nLens = m_pConfig->lensSelect();
    if (nLens == 0)
        return kNinePointLast;
    if (nLens == 1 || nLens == 2)
        return kSixteenPointLast;
    return -1;
}

bool CalibrationWindow::currentTarget(QPointF& target) const
{
    const int nIndex = pointIndex();
    if (nIndex < 0 || nIndex > lastTargetIndex())
        return false;
    target = m_targets[nIndex];
    return true;
}

QImage CalibrationWindow::renderPicture() const
{
    QImage picture(std::max(m_nWidth, 1), std::max(m_nHeight, 1), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    const int W = m_nWidth;
    const int H = m_nHeight;
    switch (m_ePaint.load()) {
    case kPaintBlack:
        painter.fillRect(QRect(0, 0, W, H), Qt::black);
        break;
    case kPaintWhite:
        painter.fillRect(QRect(0, 0, W, H), Qt::white);
        break;
    case kPaintTarget: {
        QPointF target;
        const bool bTarget = currentTarget(target);
        // The key pictures hold the sixteen targets of a 1280 x 800 screen;
        // a nine-point grid lies elsewhere, so it draws its own targets.
        if (m_bKeyStarted && m_pConfig->lensSelect() != 0) {
            const QImage key =
                loadPicture(QStringLiteral(":/images/pt%1").arg(pointIndex() + 1));
            if (!key.isNull())
                painter.drawImage(QRect(0, 0, W, H), key,
                                  QRect(0, 0, kKeyPictureWidthPx, kKeyPictureHeightPx));
        } else if (m_dTextScale > 1.0) {
            // Sized for the screen like the text: the pen picture smooth, the
            // target as large as on a plain screen, centred where it was.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            if (!m_background.isNull())
                painter.drawImage(QRect(0, 0, W, H), m_background);
            if (bTarget && !m_targetPicture.isNull()) {
                const double dSize = kTargetPictureSizePx * m_dTextScale;
                painter.drawImage(QRectF(target.x() - dSize / 2, target.y() - dSize / 2, dSize, dSize),
                                  m_targetPicture, QRectF(0, 0, kTargetPictureSizePx, kTargetPictureSizePx));
            }
        } else {
            paintManualTarget(painter, W, H, m_background, m_targetPicture, bTarget, target);
        }
        if (m_bSpotSeen && bTarget) {
            // The pen is seen: its target ringed while it is held there.
            const double dRadius = kSeenMarkRadiusPx * m_dTextScale;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0x2e, 0xcc, 0x40), 3 * m_dTextScale));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(target, dRadius, dRadius);
        }
        if (m_bTakenMark) {
            // The target just taken, ringed: the pen was seen there.
            const double dRadius = kTakenMarkRadiusPx * m_dTextScale;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0x2e, 0xcc, 0x40), 4 * m_dTextScale));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(m_takenTarget, dRadius, dRadius);
        }
        const QString strText = m_pLang ? m_pLang->calibText(0) + QStringLiteral("\r\n\r\n") +
                                              m_pLang->calibText(1)
                                        : QString();
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setPen(Qt::white);
        // Sized for the screen: a 4K board at scale 2 shows the text as large
        // as a plain screen does.
        QFont textFont = font();
        textFont.setPixelSize(int(std::lround(kTextPixelsAt96 * m_dTextScale)));
        painter.setFont(textFont);
        painter.setLayoutDirection(m_pLang && m_pLang->isRightToLeft() ? Qt::RightToLeft
                                                                       : Qt::LeftToRight);
        const int nTextWidth = std::min(W, int(std::lround(kTextWidthPx * m_dTextScale)));
        const int nTextHeight = int(std::lround(kTextHeightPx * m_dTextScale));
        const QRect textBox(W / 2 - nTextWidth / 2, H / 2, nTextWidth, nTextHeight);
        painter.drawText(textBox, Qt::AlignCenter, strText);
        painter.drawText(textBox.translated(0, nTextHeight), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         progressText());
        break;
    }
    case kPaintPattern:
        if (m_bKeyStarted) {
            const QImage key = loadPicture(m_pConfig->checkCeiling()
                                               ? QStringLiteral(":/images/pattern1")
                                               : QStringLiteral(":/images/pattern"));
            if (!key.isNull())
                painter.drawImage(QRect(0, 0, W, H), key,
                                  QRect(0, 0, kKeyPictureWidthPx, kKeyPictureHeightPx));
        } else {
            paintAutoPattern(painter, W, H, m_targets, m_pConfig->checkCeiling());
        }
        break;
    default:
        break;
    }
    return picture;
}

bool CalibrationWindow::setPaintState(int nCode)
{
    if (QThread::currentThread() == thread()) {
        quint64 nTicket = 0;
        {
            std::lock_guard lock(m_paintMutex);
            nTicket = ++m_nRequested;
        }
        applyPaintState(nCode, nTicket);
        return waitShownHere(nTicket);
    }
    // The widget is touched on the GUI thread only; this thread queues the
    // request under the lock, wakes the GUI thread with a call that carries
    // no data, and waits.
    std::unique_lock lock(m_paintMutex);
    const quint64 nTicket = ++m_nRequested;
    m_requests.push_back({nCode, nTicket});
    QMetaObject::invokeMethod(this, "takePaintRequests", Qt::QueuedConnection);
    return m_paintDone.wait_for(lock, std::chrono::milliseconds(kPaintWaitMs),
                                [&] { return m_nPainted >= nTicket; });
}

void CalibrationWindow::takePaintRequests()
{
    std::deque<PaintRequest> requests;
    {
        std::lock_guard lock(m_paintMutex);
        requests.swap(m_requests);
    }
    for (const PaintRequest& request : requests)
        applyPaintState(request.nCode, request.nTicket);
}

void CalibrationWindow::applyPaintState(int nCode, quint64 nTicket)
{
    if (nCode != kPaintRepaint)
        m_ePaint.store(nCode);
    m_nPending = nTicket;
    if (!isVisible()) {
        // Nothing will be painted; the camera sees what it saw.
        completePaint(nTicket);
        return;
    }
    update();
}

void CalibrationWindow::showAndWait()
{
    quint64 nTicket = 0;
    {
        std::lock_guard lock(m_paintMutex);
        nTicket = ++m_nRequested;
    }
    m_nPending = nTicket;
    show();
    waitShownHere(nTicket);
}

bool CalibrationWindow::waitShownHere(quint64 nTicket)
{
    for (int i = 0; i < kShowWaitRounds; ++i) {
        {
            std::lock_guard lock(m_paintMutex);
            if (m_nPainted >= nTicket)
                return true;
        }
        QEventLoop loop;
        QTimer::singleShot(kShowWaitRoundMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    std::lock_guard lock(m_paintMutex);
    return m_nPainted >= nTicket;
}

void CalibrationWindow::completePaint(quint64 nTicket)
{
    std::lock_guard lock(m_paintMutex);
    m_nPainted = std::max(m_nPainted, nTicket);
    m_paintDone.notify_all();
}

void CalibrationWindow::paintEvent(QPaintEvent*)
{
    followTarget();
    QImage picture = renderPicture();
    // Device pixels one to one, whatever Qt's scale factor.
    picture.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture);
    painter.end();
    const quint64 nTicket = m_nPending;
    // The backing store is flushed once this event returns; after that a
    // round trip puts the picture on the server.
    QTimer::singleShot(0, this, [this, nTicket] {
        syncDisplay();
        completePaint(nTicket);
    });
}

void CalibrationWindow::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Escape && isVisible())
        cancelByUser();
}

void CalibrationWindow::closeEvent(QCloseEvent* pEvent)
{
    cancelByUser();
    pEvent->accept();
}

void CalibrationWindow::cancelByUser()
{
    const bool bWasShown = isVisible();
    hide();
    emit calDlgWorkingDone(m_nDevNum);
    if (bWasShown)
        emit cancelledByUser();
}

void CalibrationWindow::hideEvent(QHideEvent* pEvent)
{
    unsetCursor();
    pEvent->accept();
    // Nothing more is painted; whoever waits stops waiting, also for a
    // request not yet taken (the GUI thread may be busy stopping the worker).
    std::lock_guard lock(m_paintMutex);
    m_nPainted = m_nRequested;
    m_paintDone.notify_all();
}

}  // namespace slate
