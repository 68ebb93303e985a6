#pragma once
// Steps that several scenarios take, written as a user would take them.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e-desktop.h"
#include "e2e-program.h"

namespace slate::e2e {

// A desktop, a home on a scenario and the program in it.
struct Rig {
    Rig(std::unique_ptr<Desktop> pDesktop, const std::string& strScenario);
    std::unique_ptr<Desktop> pDesk;
    Home home;
    Program program;
    Desktop& desk() { return *pDesk; }
    Vp& vp() { return program.vp(); }
};

// [VirtualProjector] with the screen captured and the given modules.
std::string scenario(const std::string& strModules, const std::string& strExtra = {});

struct CalibrationRun {
    bool bSuccess = false;
    double dSeconds = 0;  // from the button to tracking
};

// First-run wizard: floor mounting, then Next to the calibration page.
bool wizardToCalibrationPage(Rig& rig);
// The calibration page's automatic calibration button.
void startAutomaticCalibration(Rig& rig);
// First-run wizard: floor mounting (the first-run default is ceiling),
// Next, Next, automatic calibration, then finish once tracking runs.
CalibrationRun calibrateFromWizard(Rig& rig);

// The stored calibration of the first start, into this home.
bool haveStoredCalibration();
void useStoredCalibration(Rig& rig);
// A desktop (1280 x 800 unless given) and a home holding that calibration.
std::unique_ptr<Rig> calibratedRig(std::unique_ptr<Desktop> pDesktop = nullptr,
                                   const std::string& strScenario = {});
// The pen pressed at (x, y) moves the pointer there, within the
// calibration's error; released again afterwards.
bool penFollows(Rig& rig, int nX, int nY);

struct MappingError {
    int nPoints = 0;
    int nMissed = 0;  // points where the pointer never settled
    double dMean = 0, dP95 = 0, dMax = 0;
};

// The pen held on the pixel nearest each cell centre of a cols x rows grid
// over rect (desktop pixels), the pointer read back once it settled; the
// error is the pointer's distance from that pixel.
MappingError measureGrid(Rig& rig, int nX, int nY, int nWidth, int nHeight, int nCols = 20, int nRows = 12,
                         int nPen = 1);
// The pen check opened from the tray of a calibrated program on a W x H
// screen: its five targets touched with the pen, the measurement kept.
// The emitter height it found (mm), or a negative number when it did not
// finish.
double penCheckFromTheTray(Rig& rig, int nWidth, int nHeight);
// The pen pressed at one point; where the pointer settles.
bool penPoint(Rig& rig, double dX, double dY, int& nPointerX, int& nPointerY, int nPen = 1);

void printFigure(const std::string& strName, double dValue, const std::string& strUnit);

}  // namespace slate::e2e

// The program started on a stored calibration and tracking.
#define SLATE_E2E_START_CALIBRATED(rig)                                                     \
    do {                                                                                    \
        if (!::slate::e2e::haveStoredCalibration())                                         \
            GTEST_SKIP() << "no stored calibration: the first-start scenario did not pass"; \
        SLATE_E2E_REQUIRE_DESKTOP(rig);                                                     \
        (rig).program.start();                                                              \
        ASSERT_TRUE((rig).program.waitTracking(20000)) << (rig).program.log().tail(20);    \
    } while (0)

#define SLATE_E2E_REQUIRE_DESKTOP(rig)                                          \
    do {                                                                        \
        if (!(rig).desk().ready())                                              \
            GTEST_SKIP() << "no private X server: " << (rig).desk().failure();  \
        ASSERT_TRUE((rig).desk().trayOwned()) << (rig).desk().failure();        \
    } while (0)
