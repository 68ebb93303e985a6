#include "e2e-steps.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace slate::e2e {

namespace {
constexpr int kWizardOpenMs = 20000;
constexpr int kPageMs = 5000;
constexpr int kCalibrationMs = 90000;
constexpr int kTrackingAfterCalibrationMs = 15000;
constexpr int kPenCheckOfferMs = 5000;
constexpr int kBoxClosesMs = 300;
constexpr int kBoxAnswerMs = 1500;
constexpr int kEscapeTries = 5;
constexpr int kSettleStillMs = 40;   // between two and three frames without a change
constexpr int kSettleLimitMs = 1500;
constexpr int kLeaveMs = 400;
constexpr int kReleaseMs = 500;
}  // namespace

Rig::Rig(std::unique_ptr<Desktop> pDesktop, const std::string& strScenario)
    : pDesk(std::move(pDesktop)), home(strScenario), program(home, *pDesk)
{
}

std::string scenario(const std::string& strModules, const std::string& strExtra)
{
    return "[VirtualProjector]\nCapture = 1\n" + strExtra + strModules;
}

bool wizardToCalibrationPage(Rig& rig)
{
    Desktop& desk = rig.desk();
    if (!desk.waitWindow("Setup Wizard.*1 of 3", kWizardOpenMs)) {
        ADD_FAILURE() << "the first-run wizard did not open\n" << rig.program.log().tail(20);
        return false;
    }
    desk.clickInScaled(wizard::kTitle, wizard::kCeiling[0], wizard::kCeiling[1], wizard::kDesignWidth);
    desk.clickInScaled(wizard::kTitle, wizard::kNext[0], wizard::kNext[1], wizard::kDesignWidth);
    if (!desk.waitWindow("Setup Wizard.*2 of 3", kPageMs)) {
        ADD_FAILURE() << "wizard page 2 did not come";
        return false;
    }
    desk.clickInScaled(wizard::kTitle, wizard::kNext[0], wizard::kNext[1], wizard::kDesignWidth);
    if (!desk.waitWindow("Setup Wizard.*3 of 3", kPageMs)) {
        ADD_FAILURE() << "wizard page 3 did not come";
        return false;
    }
    return true;
}

void startAutomaticCalibration(Rig& rig)
{
    rig.desk().clickInScaled(wizard::kTitle, wizard::kAutoCalib[0], wizard::kAutoCalib[1], wizard::kDesignWidth);
}

CalibrationRun calibrateFromWizard(Rig& rig)
{
    CalibrationRun result;
    Desktop& desk = rig.desk();
    Program& program = rig.program;
    if (!wizardToCalibrationPage(rig))
        return result;
    program.log().skipToEnd();
    const auto start = Clock::now();
    startAutomaticCalibration(rig);
    // Either end of the automatic calibration, whichever comes first.
    const bool bEnded = waitUntil(
        [&] {
            return program.log().contains("auto calibration success") ||
                   program.log().contains("fail auto calibration") || !program.running();
        },
        kCalibrationMs, 50);
    if (!bEnded || !program.log().contains("auto calibration success")) {
        ADD_FAILURE() << "the automatic calibration did not succeed\n" << program.log().tail(30);
        return result;
    }
    std::string strLine;
    if (!program.waitLog("auto calibration success", 1000) ||
        !program.waitTracking(kTrackingAfterCalibrationMs, &strLine)) {
        ADD_FAILURE() << "no tracking after the calibration\n" << program.log().tail(20);
        return result;
    }
    // The sensing pass after a calibration ends with "start tracking" (its map
    // uploaded); "sensing done" there leaves the module without a map, so no pen.
    if (strLine.find("event start tracking") == std::string::npos) {
        ADD_FAILURE() << "the calibration's sensing pass ended without its map: " << strLine;
        return result;
    }
    result.bSuccess = true;
    result.dSeconds = msSince(start) / 1000.0;
    // The wizard offers the pen check once tracking runs; Escape answers
    // "later", as a teacher in a hurry would.
    if (program.waitLog("pen check offered", kPenCheckOfferMs)) {
        // The line comes as the box opens; on a busy machine a key sent then
        // finds no box yet. Like a person, press again until it is answered.
        bool bAnswered = false;
        for (int nTry = 0; nTry < kEscapeTries && !bAnswered; ++nTry) {
            desk.tool({"xdotool", "key", "Escape"});
            bAnswered = program.waitLog("pen check offer answered: later", kBoxAnswerMs);
        }
        if (!bAnswered)
            ADD_FAILURE() << "the pen check offer was not answered\n" << program.log().tail(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(kBoxClosesMs));
    } else {
        ADD_FAILURE() << "the wizard did not offer the pen check\n" << program.log().tail(10);
    }
    // Page 3's Next finishes the first run. A box still closing on a busy
    // machine can take the click: like a person, click again.
    bool bClosed = false;
    for (int nTry = 0; nTry < 3 && !bClosed; ++nTry) {
        desk.clickInScaled(wizard::kTitle, wizard::kNext[0], wizard::kNext[1], wizard::kDesignWidth);
        bClosed = desk.waitNoWindow(wizard::kTitle, kPageMs);
    }
    if (!bClosed)
        ADD_FAILURE() << "the wizard stayed open after finishing";
    return result;
}

bool haveStoredCalibration()
{
    return std::filesystem::exists(std::filesystem::path(SLATE_E2E_CALIBRATED) / "vp");
}

void useStoredCalibration(Rig& rig)
{
    if (haveStoredCalibration())
        rig.home.copyStateFrom(SLATE_E2E_CALIBRATED);
}

std::unique_ptr<Rig> calibratedRig(std::unique_ptr<Desktop> pDesktop, const std::string& strScenario)
{
    auto pRig = std::make_unique<Rig>(pDesktop ? std::move(pDesktop) : Desktop::xvfb(1280, 800),
                                      strScenario.empty() ? scenario(Home::wideModule(0)) : strScenario);
    useStoredCalibration(*pRig);
    return pRig;
}

bool penFollows(Rig& rig, int nX, int nY)
{
    // The pen works when the pointer gets there; a loaded machine may hold a
    // frame back longer than the settle rule's still time, so no settling.
    constexpr int kToleranceXy = 25;
    constexpr int kFollowMs = 2000;
    int nPx = -1, nPy = -1;
    // Away first, so a pointer left there by an earlier check proves nothing.
    rig.desk().warpPointer(nX < 320 ? nX + 300 : nX - 300, nY);
    rig.vp().penDown(1, nX, nY);
    const bool bFollowed = waitUntil(
        [&] {
            return rig.desk().pointer(nPx, nPy) && std::abs(nPx - nX) < kToleranceXy &&
                std::abs(nPy - nY) < kToleranceXy;
        },
        kFollowMs, 4);
    rig.vp().penUp(1);
    if (!bFollowed)
        std::cerr << "pen at " << nX << "," << nY << ": the pointer stayed at " << nPx << "," << nPy << "\n";
    waitUntil([&] { return rig.desk().buttons() == 0; }, kReleaseMs, 4);
    return bFollowed;
}

namespace {
// The pointer leaves where it was (the pen's frame went through), then holds still.
bool settleAway(Desktop& desk, int nFromX, int nFromY, int& nX, int& nY)
{
    waitUntil([&] { return desk.pointer(nX, nY) && (nX != nFromX || nY != nFromY); }, kLeaveMs, 4);
    return desk.waitPointerSettled(kSettleStillMs, kSettleLimitMs, nX, nY);
}
}  // namespace

bool penPoint(Rig& rig, double dX, double dY, int& nPointerX, int& nPointerY, int nPen)
{
    int nFromX = 0, nFromY = 0;
    rig.desk().pointer(nFromX, nFromY);
    rig.vp().penDown(nPen, dX, dY);
    const bool bSettled = settleAway(rig.desk(), nFromX, nFromY, nPointerX, nPointerY);
    rig.vp().penUp(nPen);
    return bSettled;
}

double penCheckFromTheTray(Rig& rig, int nWidth, int nHeight)
{
    constexpr int kTrayIconX = 12;  // the first icon of the tray host, bottom left
    constexpr int kTrayIconFromBottom = 12;
    constexpr int kMenuOpensMs = 400;
    // Past the state line: the four calibration entries, the light-pen
    // check, then the pen check.
    constexpr int kPenCheckEntry = 6;
    constexpr int kWindowMs = 5000;
    constexpr double kInset = 1.0 / 6.0;
    constexpr double kPixelCentre = 0.5;
    const char* const kTitle = "^Pen Check$";
    Desktop& desk = rig.desk();
    desk.tool({"xdotool", "mousemove", std::to_string(kTrayIconX), std::to_string(nHeight - kTrayIconFromBottom),
               "click", "3"});
    waitUntil([] { return false; }, kMenuOpensMs, 20);
    for (int i = 0; i < kPenCheckEntry; ++i)
        desk.tool({"xdotool", "key", "Down"});
    desk.tool({"xdotool", "key", "Return"});
    if (!desk.waitWindow(kTitle, kWindowMs)) {
        ADD_FAILURE() << "the pen check did not open\n" << rig.program.log().tail(10);
        return -1.0;
    }
    // The window's targets: the corners inset by a sixth, then the centre,
    // each touched in the middle of its pixel.
    const double dLeft = kInset * nWidth, dRight = (1.0 - kInset) * nWidth;
    const double dTop = kInset * nHeight, dBottom = (1.0 - kInset) * nHeight;
    const double targets[][2] = {{dLeft, dTop}, {dRight, dTop}, {dRight, dBottom}, {dLeft, dBottom},
                                 {nWidth / 2.0, nHeight / 2.0}};
    rig.program.log().skipToEnd();
    for (const auto& target : targets) {
        int nPx = 0, nPy = 0;
        if (!penPoint(rig, std::floor(target[0]) + kPixelCentre, std::floor(target[1]) + kPixelCentre, nPx, nPy)) {
            ADD_FAILURE() << "the pointer did not settle on a pen check target";
            return -1.0;
        }
        waitUntil([&] { return rig.desk().buttons() == 0; }, kReleaseMs, 4);
    }
    // Keep is the default button when the pointer came close.
    desk.tool({"xdotool", "key", "Return"});
    std::string strLine;
    if (!rig.program.waitLog("Pen check: emitter ", kWindowMs, &strLine) || !desk.waitNoWindow(kTitle, kWindowMs)) {
        ADD_FAILURE() << "the pen check's measurement was not kept\n" << rig.program.log().tail(10);
        return -1.0;
    }
    const std::size_t nAt = strLine.find("emitter ") + std::string("emitter ").size();
    return std::atof(strLine.c_str() + nAt);
}

MappingError measureGrid(Rig& rig, int nX, int nY, int nWidth, int nHeight, int nCols, int nRows, int nPen)
{
    MappingError error;
    std::vector<double> distances;
    // A tap at each point: a new contact starts its smoothing at the point
    // itself, so the pointer shows the mapping alone. (A pen that slides and
    // stops leaves the pointer behind it, see the pen scenario.)
    // The pen touches the middle of a pixel (the projector's coordinates
    // name pixel corners); the pointer is right when it is on that pixel.
    constexpr double kPixelCentre = 0.5;
    for (int r = 0; r < nRows; ++r) {
        for (int c = 0; c < nCols; ++c) {
            const int nTouchX = int(std::lround(nX + (c + 0.5) * nWidth / nCols));
            const int nTouchY = int(std::lround(nY + (r + 0.5) * nHeight / nRows));
            int nPx = 0, nPy = 0;
            const bool bSettled =
                penPoint(rig, nTouchX + kPixelCentre, nTouchY + kPixelCentre, nPx, nPy, nPen);
            waitUntil([&] { return rig.desk().buttons() == 0; }, kReleaseMs, 4);
            if (!bSettled) {
                ++error.nMissed;
                continue;
            }
            if (std::getenv("SLATE_E2E_TRACE"))
                std::cout << nTouchX << "," << nTouchY << " -> " << nPx << "," << nPy << "\n";
            distances.push_back(std::hypot(nPx - nTouchX, nPy - nTouchY));
        }
    }
    error.nPoints = int(distances.size());
    if (distances.empty())
        return error;
    std::sort(distances.begin(), distances.end());
    double dSum = 0;
    for (double d : distances)
        dSum += d;
    error.dMean = dSum / double(distances.size());
    error.dP95 = distances[std::size_t(0.95 * double(distances.size() - 1))];
    error.dMax = distances.back();
    return error;
}

void printFigure(const std::string& strName, double dValue, const std::string& strUnit)
{
    std::cout << "[ FIGURE   ] " << strName << ": " << dValue << " " << strUnit << std::endl;
}

}  // namespace slate::e2e
