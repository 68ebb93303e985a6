#pragma once
// The calibration window without a display: it lays out its targets and
// draws its pictures with the window's own layout code and hands each
// picture straight to the virtual projector's module, as the capture of a
// real window would. While hidden the module sees a dark desktop.

#include <atomic>
#include <mutex>

#include <QObject>
#include <QPointF>
#include <QRect>

#include "calibration-layout.h"
#include "calibration-surface.h"
#include "display-metrics.h"
#include "settings-config-store.h"
#include "sim-projector.h"

namespace slate::test {

class SimPictureWindow final : public QObject, public CalibrationSurface {
    Q_OBJECT
public:
    static constexpr int kDesktopGrey = 40;

    SimPictureWindow(sim::VirtualProjector& projector, const ConfigStore& config,
                     const ScreenProvider& screens);

    QObject* object() override { return this; }
    void prepare(int nDevNum, int ePaint, bool bKeyStarted) override;
    void buildGrid(int nVariant) override;
    void showAndWait() override;
    void hideWindow() override;
    bool setPaintState(int nCode) override;
    int pointIndex() const override { return m_nPoint.load(); }
    void setPointIndex(int nIndex) override { m_nPoint = nIndex; }
    void nextPoint() override { ++m_nPoint; }

    // The manual target now shown, in desktop pixels; false when none is.
    bool currentTarget(QPointF& target) const;
    int paintState() const { return m_ePaint.load(); }
    bool visible() const { return m_bVisible.load(); }
    int paintCalls() const { return m_nPaints.load(); }

signals:
    void calDlgWorkingDone(int devNum);

private:
    void present();

    sim::VirtualProjector& m_projector;
    const ConfigStore& m_config;
    const ScreenProvider& m_screens;
    mutable std::mutex m_mutex;  // layout and module, written on the GUI thread
    QRect m_rect;
    int m_nDevNum = 0;
    int m_nVariant = 0;
    std::array<QPointF, kTargetSlots> m_targets{};
    std::atomic<int> m_ePaint{0};
    std::atomic<int> m_nPoint{0};
    std::atomic<bool> m_bVisible{false};
    std::atomic<int> m_nPaints{0};
};

}  // namespace slate::test
