/*
 * Forwards the calibration calls to the one window it owns and adds no state or locking of its
 * own, so threading and waiting follow the window's rules.
 */
#pragma once
// CalibrationWindow as the controller's calibration window; the controller owns it
// through this.

#include <memory>

#include "calibration-window.h"
#include "calibration-surface.h"

namespace slate {

class CalibrationWindowSurface final : public CalibrationSurface {
public:
    explicit CalibrationWindowSurface(std::unique_ptr<CalibrationWindow> pDlg) : m_pDlg(std::move(pDlg)), m_dlg(*m_pDlg) {}

    CalibrationWindow& dialog() { return m_dlg; }

    QObject* object() override { return &m_dlg; }
    void prepare(int nDevNum, int ePaint, bool bKeyStarted) override
    {
        m_dlg.prepare(nDevNum, ePaint, bKeyStarted);
    }
    void buildGrid(int nVariant) override { m_dlg.buildGrid(nVariant); }
    void showAndWait() override
    {
        // Returns after a bounded wait even if no paint was confirmed, so the two calls below run
        // either way.
        m_dlg.showAndWait();
        m_dlg.activateWindow();
        m_dlg.raise();
    }
    // Hiding a shown window also releases a thread blocked in setPaintState, through the window's
    // hideEvent.
    void hideWindow() override { m_dlg.hide(); }
    bool setPaintState(int nCode) override { return m_dlg.setPaintState(nCode); }
    int pointIndex() const override { return m_dlg.pointIndex(); }
    void setPointIndex(int nIndex) override { m_dlg.setPointIndex(nIndex); }
    void nextPoint() override { m_dlg.nextPoint(); }
    void setSpotSeen(bool bSeen) override { m_dlg.setSpotSeen(bSeen); }

private:
    std::unique_ptr<CalibrationWindow> m_pDlg;
    // Must stay declared after m_pDlg: members initialise in declaration order, and this binds to
    // the window m_pDlg holds, which must not be null.
    CalibrationWindow& m_dlg;
};

}  // namespace slate
