#pragma once
// CalibrationWindow: the frameless full-screen window on the monitor of the camera
// being calibrated. It shows black, white, the manual target with its
// instruction, or the automatic dot pattern. The worker changes the picture
// through CalibPaintTarget; the paint runs on the GUI thread and the worker
// waits, bounded, until the picture has reached the X server. Escape or
// closing ends the procedure through calDlgWorkingDone.
//
// W, H and the targets are device pixels of the X root window; under Qt's
// high-DPI scaling the window's logical geometry is smaller by the ratio.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <QDialog>
#include <QImage>
#include <QPointF>
#include <QRect>

class QTimer;

#include "calibration-paint-target.h"
#include "calibration-texts.h"

namespace slate {

class ConfigStore;
class ScreenProvider;

class CalibrationWindow : public QDialog, public CalibPaintTarget {
    Q_OBJECT

public:
    // The bound of every wait for the GUI thread.
    static constexpr int kPaintWaitMs = 1000;

    // pScreens gives the monitors in device pixels; null = the application's
    // screens scaled to device pixels.
    CalibrationWindow(QWidget* pParent, ConfigStore* pConfig, const CalibTexts* pLang,
             const ScreenProvider* pScreens = nullptr);
    ~CalibrationWindow() override;

    // GUI thread. Camera, picture and whether a projector key started the
    // procedure; places the window on the camera's monitor (nothing for a
    // negative camera).
    void prepare(int nDevNum, int ePaint, bool bKeyStarted);
    // Target layout: 0 manual (column by column), 1 automatic (row-major).
    void buildGrid(int nVariant);
    // GUI thread: show and return once the first picture is on the display.
    void showAndWait();

    // CalibPaintTarget; setPaintState from any thread but the GUI thread's
    // own calls return at once after painting.
    bool setPaintState(int nCode) override;
    int pointIndex() const override { return m_nPointIndex.load(); }
    void setPointIndex(int nIndex) override { m_nPointIndex.store(nIndex); }
    void nextPoint() override { m_nPointIndex.fetch_add(1); }
    // Queued to the GUI thread: the current target is ringed while the pen
    // is seen, and the hint waits for the pen to be gone.
    void setSpotSeen(bool bSeen) override;
    bool spotSeen() const { return m_bSpotSeen; }

    int paintState() const { return m_ePaint.load(); }
    int deviceNumber() const { return m_nDevNum; }
    bool keyStarted() const { return m_bKeyStarted; }
    QRect deviceGeometry() const { return m_deviceRect; }
    QPointF target(int i) const { return m_targets[i]; }
    // Current manual target in device pixels of the window; nothing when
    // pointIndex is past the last target.
    bool currentTarget(QPointF& target) const;

    // The picture for the current state, W x H device pixels; what the
    // paint event puts on the screen.
    QImage renderPicture() const;

    // How long a target waits for the pen before the window says what to try.
    static constexpr int kPenHintMs = 5000;
    // How long the mark of a taken target stays.
    static constexpr int kTakenMarkMs = 700;
    // Device pixels per pixel of a 96-DPI screen at scale 1, for text.
    double textScale() const { return m_dTextScale; }
    void setPenHintMs(int nMs);
    // The manual procedure's progress line and, after kPenHintMs on one
    // target, the hint; empty outside the manual targets.
    QString progressText() const;

signals:
    void calDlgWorkingDone(int devNum);
    // Escape or the window's close: the stored calibration stays.
    void cancelledByUser();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    struct PaintRequest {
        int nCode = 0;
        quint64 nTicket = 0;
    };

    // GUI thread side of setPaintState: the queued requests in order.
    Q_INVOKABLE void takePaintRequests();
    void applyPaintState(int nCode, quint64 nTicket);
    // The picture of nTicket is on the display.
    void completePaint(quint64 nTicket);
    // GUI thread: bounded local wait for a picture.
    bool waitShownHere(quint64 nTicket);
    // Last target index of the grid in force, -1 for none.
    int lastTargetIndex() const;
    // GUI thread: notes a new current target (hint timer, taken mark).
    void followTarget();
    void cancelByUser();

    ConfigStore* m_pConfig;
    const CalibTexts* m_pLang;
    const ScreenProvider* m_pScreens;
    std::array<QPointF, 16> m_targets{};
    std::atomic<int> m_nPointIndex{0};
    std::atomic<int> m_ePaint{0};
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nDevNum = 0;
    QRect m_deviceRect;
    bool m_bKeyStarted = false;
    QImage m_background;     // manual target screen
    QImage m_targetPicture;  // the target itself
    double m_dTextScale = 1.0;
    int m_nFollowedIndex = -1;
    bool m_bPenHint = false;
    QTimer* m_pPenHintTimer = nullptr;
    QTimer* m_pTakenTimer = nullptr;
    QPointF m_takenTarget;
    bool m_bTakenMark = false;
    bool m_bSpotSeen = false;  // GUI thread

    // Hand-over of a worker's paint request: the ticket it waits for and the
    // last ticket whose picture reached the display.
    std::mutex m_paintMutex;
    std::condition_variable m_paintDone;
    std::deque<PaintRequest> m_requests;
    quint64 m_nRequested = 0;
    quint64 m_nPainted = 0;
    quint64 m_nPending = 0;  // GUI thread: the newest ticket the next paint shows
};

}  // namespace slate
