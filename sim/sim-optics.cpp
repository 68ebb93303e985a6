/*
 * Maps screen points to camera pixels and back for one simulated camera module. The constructor
 * settles the lens and the installed pose, builds a homography between turned monitor-local pixels
 * and pinhole pixels, inverts it, and then bakes a lookup map for the whole picture. A forward
 * query takes off the monitor origin, turns the point, projects it and distorts it; a backward
 * query undoes these steps in reverse order. Unknown pitch and focal scale are found by measuring
 * the distorted outline of trial poses. The pose's focal scale has to be folded into the lens
 * before the matrices and maps are built.
 */
#include "sim-optics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace slate::sim {

namespace {

// Smallest depth that still counts as in front of the camera. It is compared both with the
// homography's w and with camera-space z in millimetres.
constexpr double kHorizonEpsilon = 1e-9;
constexpr double kDegToRad = M_PI / 180.0;
constexpr int kUndistortIterations = 30;
constexpr int kMapStepPx = 4;          // exact undistortion on this grid, bilinear between
constexpr int kOutlineSamples = 16;    // per edge, when the screen's extent is measured
// Pitch and focal scale each shift what the other was solved for, so the two steps alternate this
// many times.
constexpr int kSolveRounds = 4;
constexpr double kMaxPitchDeg = 80.0;
constexpr double kVignettingExponent = 0.75;  // relative illumination (1 + r^2)^-0.75

// The three lenses. Type 0 is the module's original lens; types 1 and 2
// are the later standard and wide lenses. Each is a little off the image
// centre, with decentring terms, as assembled lenses are.
constexpr Lens kLenses[3] = {
    {200.0, {322.4, 237.6}, -0.042, 0.006, 0.0, 0.0033, -0.0004},
    {195.0, {326.0, 244.0}, -0.03, 0.002, 0.0, -0.0015, 0.0011},
    {165.0, {329.0, 251.5}, -0.045, 0.004, 0.0, 0.0010, -0.0020},
};

// Generator ranges, as parts of the screen width.
constexpr double kDistance[2] = {0.26, 0.38};
constexpr double kBelow[2] = {0.13, 0.24};
constexpr double kWideDistance[2] = {0.18, 0.27};
constexpr double kWideBelow[2] = {0.10, 0.20};
constexpr int kMaxTries = 64;

// Applies a homography and divides by w. A small or negative w means the point is not in front, so
// the matrix must carry the sign that makes w positive there; the constructor sees to that. The
// outputs stay untouched on false.
bool project(const cv::Matx33d& h, double dX, double dY, double& dOutX, double& dOutY)
{
    const double dW = h(2, 0) * dX + h(2, 1) * dY + h(2, 2);
    if (dW < kHorizonEpsilon)
        return false;
    dOutX = (h(0, 0) * dX + h(0, 1) * dY + h(0, 2)) / dW;
    dOutY = (h(1, 0) * dX + h(1, 1) * dY + h(1, 2)) / dW;
    return true;
}

double screenHeightMm(const SetupPose& pose, const RectI& monitor)
{
    // Zero or less means the height follows from the monitor's aspect: a 2000 mm wide screen
    // showing 1920 x 1080 is 2000 * 1080 / 1920 = 1125 mm high.
    if (pose.dScreenHeightMm > 0)
        return pose.dScreenHeightMm;
    return pose.dScreenWidthMm * monitor.nHeight / std::max(1, monitor.nWidth);
}

// World (screen millimetres, z into the wall) to camera: rotation and the
// camera centre.
void poseToCamera(const SetupPose& pose, const RectI& monitor, cv::Matx33d& rotation, cv::Vec3d& centre)
{
    const double dHeightMm = screenHeightMm(pose, monitor);
    // The world origin is the screen's top left corner with y down, so the camera sits past the
    // bottom edge and at negative z, out in the room. A 2000 x 1125 mm screen with 360 mm below,
    // 640 mm distance and no offset gives (1000, 1485, -640).
    centre = {pose.dScreenWidthMm / 2 + pose.dOffsetMm, dHeightMm + pose.dBelowMm, -pose.dDistanceMm};
    const double p = pose.dPitchDeg * kDegToRad;
    const double y = pose.dYawDeg * kDegToRad;
    const double r = pose.dRollDeg * kDegToRad;
    // Camera axes in the world: x right, y down, z forward; pitched up
    // (forward towards -y), then yawed, then rolled about its axis.
    const cv::Matx33d pitch(1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p));
    const cv::Matx33d yaw(std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y));
    const cv::Matx33d roll(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
    // The columns of the product are the camera axes in world coordinates. The transpose of a
    // rotation is its inverse, so it takes world directions to camera directions.
    rotation = (yaw * pitch * roll).t();
}

// The bounds start inverted so that the first sample sets all four. When bValid is false,
// measuring stopped at a point behind the camera and the bounds must not be used.
struct Extent {
    double dMinX = 1e9;
    double dMaxX = -1e9;
    double dMinY = 1e9;
    double dMaxY = -1e9;
    bool bValid = true;
};

// The distorted outline of the screen for a fully given pose.
Extent outlineExtent(const Lens& lens, const SetupPose& pose, const RectI& monitor)
{
    cv::Matx33d rotation;
    cv::Vec3d centre;
    poseToCamera(pose, monitor, rotation, centre);
    const double dHeightMm = screenHeightMm(pose, monitor);
    // The lens passed in must still have its unscaled focal length. Optics::m_lens already
    // contains the scale and would get it twice.
    const double dFocal = lens.dFocalPx * pose.dFocalScale;
    Extent extent;
    // Walks round the screen: top, right, bottom, left. f stops at 15/16, so each corner is
    // sampled once, as the start of an edge. Corners alone would not do, because distortion bows
    // the edges and can push the extreme to somewhere between them.
    for (int nEdge = 0; nEdge < 4; ++nEdge) {
        for (int i = 0; i < kOutlineSamples; ++i) {
            const double f = i / double(kOutlineSamples);
            const double dXs[4] = {f, 1, 1 - f, 0};
            const double dYs[4] = {0, f, 1, 1 - f};
            const cv::Vec3d cam = rotation * (cv::Vec3d(dXs[nEdge] * pose.dScreenWidthMm, dYs[nEdge] * dHeightMm, 0) - centre);
            if (cam[2] < kHorizonEpsilon) {
                extent.bValid = false;
                return extent;
            }
            const double x = cam[0] / cam[2];
            const double y = cam[1] / cam[2];
            const double r2 = x * x + y * y;
            const double g = 1 + lens.dK1 * r2 + lens.dK2 * r2 * r2 + lens.dK3 * r2 * r2 * r2;
            // The same model as Optics::distort. Both must change together, or solved poses miss
            // their targets in the real view.
            const double dDx = lens.centre.dX + dFocal * (x * g + 2 * lens.dP1 * x * y + lens.dP2 * (r2 + 2 * x * x));
            const double dDy = lens.centre.dY + dFocal * (y * g + lens.dP1 * (r2 + 2 * y * y) + 2 * lens.dP2 * x * y);
            extent.dMinX = std::min(extent.dMinX, dDx);
            extent.dMaxX = std::max(extent.dMaxX, dDx);
            extent.dMinY = std::min(extent.dMinY, dDy);
            extent.dMaxY = std::max(extent.dMaxY, dDy);
        }
    }
    return extent;
}

// Pitch for the bottom row, then focal scale for the width, a few rounds.
SetupPose solvePose(const Lens& lens, SetupPose pose, const RectI& monitor)
{
    // NaN asks for a value to be solved. The flags are taken before the start values overwrite the
    // NaN; a value that was given is never changed.
    const bool bSolvePitch = std::isnan(pose.dPitchDeg);
    const bool bSolveFocal = std::isnan(pose.dFocalScale);
    if (bSolveFocal)
        pose.dFocalScale = 1.0;
    if (bSolvePitch)
        pose.dPitchDeg = 30.0;
    for (int nRound = 0; nRound < kSolveRounds && (bSolvePitch || bSolveFocal); ++nRound) {
        if (bSolvePitch) {
            // Pitching up moves the screen down the picture.
            double dLow = 0.0;
            double dHigh = kMaxPitchDeg;
            // Bisection: the first trial is 40 degrees, and 32 halvings narrow the 80 degree range
            // to about 2e-8. An outline reaching behind the camera counts as pitched too far. If
            // no pitch in the range reaches the target row, the result settles at one end.
            for (int i = 0; i < 32; ++i) {
                pose.dPitchDeg = (dLow + dHigh) / 2;
                const Extent e = outlineExtent(lens, pose, monitor);
                if (!e.bValid || e.dMaxY > pose.dTargetBottomRow)
                    dHigh = pose.dPitchDeg;
                else
                    dLow = pose.dPitchDeg;
            }
        }
        if (bSolveFocal) {
            // Measured afresh because the pitch has just moved. The width is proportional to the
            // focal length, so one multiplication hits the target: 400 px measured against 480
            // wanted gives a factor of 1.2. The changed scale then moves the bottom row, which the
            // next round corrects.
            const Extent e = outlineExtent(lens, pose, monitor);
            if (e.bValid && e.dMaxX > e.dMinX)
                pose.dFocalScale *= pose.dTargetWidthPx / (e.dMaxX - e.dMinX);
        }
    }
    return pose;
}

// splitmix64: seeds expand into independent uniform draws.
struct Draws {
    // Advances by a fixed step per draw, so a value depends on its place in the sequence. Adding,
    // removing or reordering draws changes the setups that existing seeds give.
    std::uint64_t nState;
    double uniform(double dLow, double dHigh)
    {
        nState += 0x9E3779B97F4A7C15ull;
        std::uint64_t n = nState;
        n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
        n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
        n ^= n >> 31;
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so
        // the fraction lies in [0, 1).
        return dLow + (dHigh - dLow) * ((n >> 11) / 9007199254740992.0);
    }
};

// What the program's rules assume of a screen in the picture, with a little
// room for the lens blur.
bool acceptable(const Extent& e, const SetupPose& pose)
{
    const double dWidth = e.dMaxX - e.dMinX;
    // The solver may miss its targets, so the result is judged by its measured outline. The column
    // limits are 6 and 633, the same margin on both sides of a 640 pixel row. An invalid extent
    // fails before its bounds count.
    return e.bValid && dWidth >= 420 && dWidth <= 560 && e.dMaxY <= 236 && e.dMinY >= 6 && e.dMinX >= 6
        && e.dMaxX <= kCameraWidth - 7 && e.dMaxY - e.dMinY >= 110 && pose.dFocalScale >= 0.8
        && pose.dFocalScale <= 1.25;
}

}  // namespace

// Fills in distance and height below the screen as parts of the screen width where they are NaN:
// with lens type 0 or 1, a 2000 mm screen gets 640 mm and 360 mm. Pitch and focal scale are left
// for solvePose.
SetupPose defaultPose(int nLensType)
{
    SetupPose pose;
    if (std::isnan(pose.dDistanceMm))
        pose.dDistanceMm = pose.dScreenWidthMm * (nLensType == 0 || nLensType == 1 ? 0.32 : 0.24);
    if (std::isnan(pose.dBelowMm))
        pose.dBelowMm = pose.dScreenWidthMm * (nLensType == 0 || nLensType == 1 ? 0.18 : 0.19);
    return pose;
}

// A type outside 0 to 2 gets the last lens. defaultPose and randomSetup sort such types the same
// way, so lens and pose stay matched.
Lens lensOfType(int nType)
{
    return kLenses[nType >= 0 && nType <= 2 ? nType : 2];
}

Lens effectiveLens(const ModuleScenario& scenario)
{
    Lens lens = lensOfType(scenario.nLensType);
    // Legacy terms count radii in half image widths.
    const double dScale = lens.dFocalPx / (kCameraWidth / 2.0);
    // With r the radius over the focal length, the legacy radius is r * dScale, so the r^2 term
    // takes dScale squared and the r^4 term its fourth power. A focal length of 200 gives 200 /
    // 320 = 0.625, and a legacy K1 of 0.1 becomes about 0.039.
    if (!std::isnan(scenario.dDistortionK1))
        lens.dK1 = scenario.dDistortionK1 * dScale * dScale;
    if (!std::isnan(scenario.dDistortionK2))
        lens.dK2 = scenario.dDistortionK2 * std::pow(dScale, 4);
    // Replaced as a pair; a centre with one coordinate missing is ignored.
    if (!std::isnan(scenario.distortionCentre.dX) && !std::isnan(scenario.distortionCentre.dY))
        lens.centre = scenario.distortionCentre;
    return lens;
}

SetupPose randomSetup(std::uint64_t nSeed, int nLensType, const RectI& monitor)
{
    // The table's lens without the scenario's overrides, so that the outcome depends on seed, lens
    // type and monitor alone.
    const Lens lens = lensOfType(nLensType);
    const bool bWide = nLensType == 2 || nLensType < 0 || nLensType > 2;
    // The lens type is part of the starting state, so one seed gives different draws for different
    // types. The product wraps at 64 bits, which is well defined for unsigned values.
    Draws draws{nSeed * 0xD1B54A32D192ED03ull + static_cast<std::uint64_t>(nLensType + 7)};
    SetupPose pose;
    for (int nTry = 0; nTry < kMaxTries; ++nTry) {
        // Clears what solvePose wrote on the previous try; a leftover pitch or focal scale would
        // count as given and not be solved again.
        pose = SetupPose{};
        pose.dScreenWidthMm = draws.uniform(1500, 2300);
        // Short throw for the standard lenses, ultra-short for the wide one;
        // the projector's throw ratio ties both offsets to the screen size.
        pose.dDistanceMm = pose.dScreenWidthMm * (bWide ? draws.uniform(kWideDistance[0], kWideDistance[1])
                                                        : draws.uniform(kDistance[0], kDistance[1]));
        pose.dBelowMm = pose.dScreenWidthMm * (bWide ? draws.uniform(kWideBelow[0], kWideBelow[1])
                                                     : draws.uniform(kBelow[0], kBelow[1]));
        pose.dOffsetMm = draws.uniform(-80, 80);
        pose.dYawDeg = draws.uniform(-3, 3);
        pose.dRollDeg = draws.uniform(-2, 2);
        pose.dTargetWidthPx = draws.uniform(425, 555);
        pose.dTargetBottomRow = draws.uniform(165, 232);
        pose = solvePose(lens, pose, monitor);
        if (acceptable(outlineExtent(lens, pose, monitor), pose))
            return pose;
    }
    // No try passed, so the default pose is solved instead. The answer is still the same for the
    // same arguments.
    return solvePose(lens, defaultPose(nLensType), monitor);
}

SetupPose resolvedPose(const ModuleScenario& scenario)
{
    // A seed other than zero decides the whole pose, and scenario.pose is not looked at.
    if (scenario.nSetupSeed != 0)
        return randomSetup(scenario.nSetupSeed, scenario.nLensType, scenario.monitor);
    SetupPose pose = scenario.pose;
    const SetupPose fallback = defaultPose(scenario.nLensType);
    // Keeps the default's proportion at the scenario's own width: at a ratio of 0.32, a 1500 mm
    // screen gets 480 mm.
    if (std::isnan(pose.dDistanceMm))
        pose.dDistanceMm = pose.dScreenWidthMm / fallback.dScreenWidthMm * fallback.dDistanceMm;
    if (std::isnan(pose.dBelowMm))
        pose.dBelowMm = pose.dScreenWidthMm / fallback.dScreenWidthMm * fallback.dBelowMm;
    return solvePose(effectiveLens(scenario), pose, scenario.monitor);
}

Optics::Optics(const ModuleScenario& scenario)
    : m_monitor(scenario.monitor),
      m_eMount(scenario.eMount),
      m_lens(effectiveLens(scenario)),
      m_pose(resolvedPose(scenario))
{
    // From here on m_lens holds the effective focal length, which the matrix below, the distortion
    // and the illumination all use. It must be multiplied in exactly once.
    m_lens.dFocalPx *= m_pose.dFocalScale;
    const double dHeightMm = screenHeightMm(m_pose, m_monitor);
    m_dMmPerPxX = m_pose.dScreenWidthMm / std::max(1, m_monitor.nWidth);
    m_dMmPerPxY = dHeightMm / std::max(1, m_monitor.nHeight);
    cv::Vec3d centre;
    poseToCamera(m_pose, m_monitor, m_rotation, centre);
    m_cameraCentre = centre;
    // Chosen so that rotation * world + translation equals rotation * (world - centre).
    m_translation = -(m_rotation * centre);

    // The pinhole view of the screen plane, in monitor pixels.
    const cv::Matx33d k(m_lens.dFocalPx, 0, m_lens.centre.dX, 0, m_lens.dFocalPx, m_lens.centre.dY, 0, 0, 1);
    // Screen points have z = 0, so the rotation's third column drops out and the translation takes
    // its place. That turns the projection of a plane into a 3 x 3 homography.
    const cv::Matx33d rt(m_rotation(0, 0), m_rotation(0, 1), m_translation[0], m_rotation(1, 0), m_rotation(1, 1),
                         m_translation[1], m_rotation(2, 0), m_rotation(2, 1), m_translation[2]);
    const cv::Matx33d scale(m_dMmPerPxX, 0, 0, 0, m_dMmPerPxY, 0, 0, 0, 1);
    // Read from the right: monitor pixels to millimetres, to camera space, to the picture. The
    // pose's matrix is needed even with explicit corners, since it supplies those left out.
    m_toCamera = k * rt * scale;

    bool bCornersGiven = false;
    for (const PointD& corner : scenario.corners)
        bCornersGiven |= !std::isnan(corner.dX) && !std::isnan(corner.dY);
    const float fW = static_cast<float>(m_monitor.nWidth);
    const float fH = static_cast<float>(m_monitor.nHeight);
    if (bCornersGiven) {
        // Explicit corners decide the surface's view exactly; corners left
        // out come from the pose.
        const cv::Point2f src[4] = {{0.f, 0.f}, {fW, 0.f}, {fW, fH}, {0.f, fH}};
        cv::Point2f dst[4];
        for (int i = 0; i < 4; ++i) {
            // Corners are pinhole pixels, as the lens is applied after m_toCamera. They belong to
            // the turned picture, so the mounting does not move them. A corner with one NaN
            // coordinate counts as left out.
            PointD corner = scenario.corners[static_cast<std::size_t>(i)];
            if (std::isnan(corner.dX) || std::isnan(corner.dY))
                project(m_toCamera, src[i].x, src[i].y, corner.dX, corner.dY);
            dst[i] = {static_cast<float>(corner.dX), static_cast<float>(corner.dY)};
        }
        const cv::Matx33d h(cv::getPerspectiveTransform(src, dst));
        // A degenerate corner set would make the map singular; keep the pose's.
        if (std::fabs(cv::determinant(h)) > 1e-12)
            m_toCamera = h;
    }
    // Keep w positive in front of the camera in both directions.
    if (m_toCamera(2, 0) * fW / 2 + m_toCamera(2, 1) * fH / 2 + m_toCamera(2, 2) < 0)
        m_toCamera = m_toCamera * -1.0;
    // A homography keeps its meaning under any factor, but project rejects negative w, so the sign
    // has to be settled before the inverse is taken.
    m_toScreen = m_toCamera.inv();
    const cv::Vec3d camCentre = m_toCamera * cv::Vec3d(fW / 2, fH / 2, 1);
    if ((m_toScreen * camCentre)[2] < 0)
        m_toScreen = m_toScreen * -1.0;
    // Turning maps the centre onto itself, so no turn is needed here.
    m_dReferenceMm = cv::norm(worldPoint(fW / 2.0, fH / 2.0, 0.0) - m_cameraCentre);
    // Comes last because it reads the finished lens, m_toScreen, the mount and the monitor.
    buildMaps();
}

void Optics::buildMaps()
{
    // Exact rays on a coarse grid; the view is smooth enough that bilinear
    // steps between grid points stay within hundredths of a screen pixel.
    const int nGridW = kCameraWidth / kMapStepPx + 2;
    // The grid reaches past the picture so that the last pixels have a neighbour: row 479 lies in
    // cell 119 and also reads grid row 120, of 122 rows.
    const int nGridH = kCameraHeight / kMapStepPx + 2;
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // Starting as NaN marks the points the loop skips as misses.
    std::vector<float> gridX(static_cast<std::size_t>(nGridW * nGridH), fNaN);
    std::vector<float> gridY(gridX.size(), fNaN);
    for (int gy = 0; gy < nGridH; ++gy) {
        // Each grid point starts Newton from its left neighbour's ray.
        double dUx = 0.0;
        double dUy = gy * kMapStepPx;
        bool bWarm = false;
        for (int gx = 0; gx < nGridW; ++gx) {
            const double dDx = gx * kMapStepPx;
            const double dDy = gy * kMapStepPx;
            // After a miss the last ray is no use as a start, so the next point starts from its
            // own distorted position. bWarm also tells whether the current ray is valid.
            bWarm = undistortFrom(dDx, dDy, bWarm ? dUx : dDx, bWarm ? dUy : dDy, dUx, dUy);
            double dSx = 0.0;
            double dSy = 0.0;
            if (!bWarm || !project(m_toScreen, dUx, dUy, dSx, dSy))
                continue;
            turn(dSx, dSy);  // turning is its own inverse
            const auto n = static_cast<std::size_t>(gy * nGridW + gx);
            gridX[n] = static_cast<float>(dSx);
            gridY[n] = static_cast<float>(dSy);
        }
    }
    m_mapX.create(kCameraHeight, kCameraWidth, CV_32F);
    m_mapY.create(kCameraHeight, kCameraWidth, CV_32F);
    for (int y = 0; y < kCameraHeight; ++y) {
        float* pX = m_mapX.ptr<float>(y);
        float* pY = m_mapY.ptr<float>(y);
        const int gy = y / kMapStepPx;
        // The fraction inside the cell: y = 10 lies in cell 2 with fy = 0.5, and x = 5 in cell 1
        // with fx = 0.25, which gives the weights 0.375, 0.125, 0.375 and 0.125.
        const float fy = static_cast<float>(y - gy * kMapStepPx) / kMapStepPx;
        for (int x = 0; x < kCameraWidth; ++x) {
            const int gx = x / kMapStepPx;
            const float fx = static_cast<float>(x - gx * kMapStepPx) / kMapStepPx;
            const auto n = static_cast<std::size_t>(gy * nGridW + gx);
            const auto nBelow = n + static_cast<std::size_t>(nGridW);
            const float w00 = (1 - fx) * (1 - fy);
            const float w01 = fx * (1 - fy);
            const float w10 = (1 - fx) * fy;
            const float w11 = fx * fy;
            // A NaN corner (a ray that misses) makes the pixel NaN too.
            pX[x] = gridX[n] * w00 + gridX[n + 1] * w01 + gridX[nBelow] * w10 + gridX[nBelow + 1] * w11;
            // NaN times a zero weight is still NaN, so even a pixel right on a grid point needs
            // all four corners.
            pY[x] = gridY[n] * w00 + gridY[n + 1] * w01 + gridY[nBelow] * w10 + gridY[nBelow + 1] * w11;
        }
    }
}

// Works on offsets from the lens centre in focal lengths: g scales radially, and the dP1 and dP2
// terms add the decentring. With dK1 = -0.04 and the other terms zero, a point 200 px from the
// centre at focal length 200 has g = 0.96 and lands at 192 px.
void Optics::distort(double dUx, double dUy, double& dDx, double& dDy) const
{
    const Lens& l = m_lens;
    const double x = (dUx - l.centre.dX) / l.dFocalPx;
    const double y = (dUy - l.centre.dY) / l.dFocalPx;
    const double r2 = x * x + y * y;
    const double g = 1 + l.dK1 * r2 + l.dK2 * r2 * r2 + l.dK3 * r2 * r2 * r2;
    dDx = l.centre.dX + l.dFocalPx * (x * g + 2 * l.dP1 * x * y + l.dP2 * (r2 + 2 * x * x));
    dDy = l.centre.dY + l.dFocalPx * (y * g + l.dP1 * (r2 + 2 * y * y) + 2 * l.dP2 * x * y);
}

bool Optics::undistort(double dDx, double dDy, double& dUx, double& dUy) const
{
    return undistortFrom(dDx, dDy, dDx, dDy, dUx, dUy);
}

// Finds the pinhole point that distort would send to (dDx, dDy), beginning at the given start. The
// outputs may hold a rejected result on false, so test the return value before using them.
bool Optics::undistortFrom(double dDx, double dDy, double dStartX, double dStartY, double& dUx, double& dUy) const
{
    // Newton's method on the normalised forward model.
    const Lens& l = m_lens;
    const double xd = (dDx - l.centre.dX) / l.dFocalPx;
    const double yd = (dDy - l.centre.dY) / l.dFocalPx;
    double x = (dStartX - l.centre.dX) / l.dFocalPx;
    double y = (dStartY - l.centre.dY) / l.dFocalPx;
    for (int i = 0; i < kUndistortIterations; ++i) {
        const double r2 = x * x + y * y;
        const double g = 1 + l.dK1 * r2 + l.dK2 * r2 * r2 + l.dK3 * r2 * r2 * r2;
        // The derivative of g by r2; the chain rule adds the factors 2x and 2y below.
        const double gr = l.dK1 + 2 * l.dK2 * r2 + 3 * l.dK3 * r2 * r2;
        const double fx = x * g + 2 * l.dP1 * x * y + l.dP2 * (r2 + 2 * x * x) - xd;
        const double fy = y * g + l.dP1 * (r2 + 2 * y * y) + 2 * l.dP2 * x * y - yd;
        // The Jacobian of the residuals fx and fy. Both mixed derivatives are equal, so b stands
        // for the two of them.
        const double a = g + 2 * x * x * gr + 2 * l.dP1 * y + 6 * l.dP2 * x;
        const double b = 2 * x * y * gr + 2 * l.dP1 * x + 2 * l.dP2 * y;
        const double d = g + 2 * y * y * gr + 6 * l.dP1 * y + 2 * l.dP2 * x;
        const double det = a * d - b * b;
        if (det <= 1e-6)
            return false;  // past the lens's fold: no ray lands here
        // The Newton step, solved directly with the inverse of the symmetric 2 x 2 matrix.
        const double dx = (d * fx - b * fy) / det;
        const double dy = (a * fy - b * fx) / det;
        x -= dx;
        y -= dy;
        if (std::fabs(dx) + std::fabs(dy) < 1e-11)
            break;
    }
    // Past the lens's fold no ray lands: the radial map must still grow.
    const double r2 = x * x + y * y;
    // The derivative of r * g by r. Newton can also settle on a solution beyond the fold, and this
    // refuses it: with dK1 = -0.5 alone the map stops growing at r2 = 2/3.
    if (1 + 3 * l.dK1 * r2 + 5 * l.dK2 * r2 * r2 + 7 * l.dK3 * r2 * r2 * r2 <= 0)
        return false;
    double dCheckX = 0.0;
    double dCheckY = 0.0;
    dUx = l.centre.dX + l.dFocalPx * x;
    dUy = l.centre.dY + l.dFocalPx * y;
    // Sending the result forward again catches iterations that ran out before they converged; it
    // must come back within a millionth of a pixel.
    distort(dUx, dUy, dCheckX, dCheckY);
    return std::fabs(dCheckX - dDx) + std::fabs(dCheckY - dDy) < 1e-6;
}

// Ceiling mirrors both axes, which is a half turn; Rear mirrors x and CeilingRear y. Coordinates
// are continuous, so the mirror is width - x without a further -1: 100 becomes 1820 on a 1920
// pixel monitor.
void Optics::turn(double& dX, double& dY) const
{
    const bool bMirrorX = m_eMount == Mount::Ceiling || m_eMount == Mount::Rear;
    const bool bMirrorY = m_eMount == Mount::Ceiling || m_eMount == Mount::CeilingRear;
    if (bMirrorX)
        dX = m_monitor.nWidth - dX;
    if (bMirrorY)
        dY = m_monitor.nHeight - dY;
}

// Takes turned monitor-local pixels. The height is negated because z points into the wall and an
// emitter stands out from it.
cv::Vec3d Optics::worldPoint(double dX, double dY, double dHeightMm) const
{
    return {dX * m_dMmPerPxX, dY * m_dMmPerPxY, -dHeightMm};
}

// The pinhole view from the pose alone. Explicit corners do not enter here, so cameraFromEmitter
// uses just the difference of two such points.
bool Optics::projectWorld(const cv::Vec3d& world, double& dUx, double& dUy) const
{
    const cv::Vec3d cam = m_rotation * world + m_translation;
    if (cam[2] < kHorizonEpsilon)
        return false;
    dUx = m_lens.centre.dX + m_lens.dFocalPx * cam[0] / cam[2];
    dUy = m_lens.centre.dY + m_lens.dFocalPx * cam[1] / cam[2];
    return true;
}

bool Optics::cameraFromScreen(double dX, double dY, double& dCamX, double& dCamY) const
{
    return cameraFromEmitter(dX, dY, 0.0, dCamX, dCamY);
}

bool Optics::cameraFromEmitter(double dX, double dY, double dHeightMm, double& dCamX, double& dCamY) const
{
    double dLx = dX - m_monitor.nX;
    double dLy = dY - m_monitor.nY;
    // The origin has to come off first, because turn mirrors within the monitor's own width and
    // height.
    turn(dLx, dLy);
    double dUx = 0.0;
    double dUy = 0.0;
    if (!project(m_toCamera, dLx, dLy, dUx, dUy))
        return false;
    if (dHeightMm != 0.0) {
        // The pose carries the depth: the emitter's offset from its surface
        // point, added to the surface view (exact with explicit corners too).
        double dSx = 0.0;
        double dSy = 0.0;
        double dEx = 0.0;
        double dEy = 0.0;
        if (!projectWorld(worldPoint(dLx, dLy, 0.0), dSx, dSy)
            || !projectWorld(worldPoint(dLx, dLy, dHeightMm), dEx, dEy))
            return false;
        // If the pose sees the surface point at (298, 201) and the emitter at (298, 205), a
        // surface view of (300, 200) becomes (300, 204). The shift is in pinhole pixels, so it has
        // to be added before the distortion.
        dUx += dEx - dSx;
        dUy += dEy - dSy;
    }
    distort(dUx, dUy, dCamX, dCamY);
    return true;
}

// The outputs are written only on success. The point may lie outside the monitor, since the screen
// plane goes on beyond it; isOnMonitor tells the two apart.
bool Optics::screenFromCamera(double dCamX, double dCamY, double& dX, double& dY) const
{
    double dUx = 0.0;
    double dUy = 0.0;
    if (!undistort(dCamX, dCamY, dUx, dUy))
        return false;
    if (!project(m_toScreen, dUx, dUy, dX, dY))
        return false;
    turn(dX, dY);
    dX += m_monitor.nX;
    dY += m_monitor.nY;
    return true;
}

// Takes global desktop pixels. The far edges are excluded, so that monitors side by side do not
// share a point.
bool Optics::isOnMonitor(double dX, double dY) const
{
    return dX >= m_monitor.nX && dY >= m_monitor.nY && dX < m_monitor.nX + m_monitor.nWidth
        && dY < m_monitor.nY + m_monitor.nHeight;
}

double Optics::distanceMm(double dX, double dY) const
{
    double dLx = dX - m_monitor.nX;
    double dLy = dY - m_monitor.nY;
    turn(dLx, dLy);
    return cv::norm(worldPoint(dLx, dLy, 0.0) - m_cameraCentre);
}

double Optics::curtainDistanceMm(double dX, double dY, double dAboveMm) const
{
    double dLx = dX - m_monitor.nX;
    double dLy = dY - m_monitor.nY;
    turn(dLx, dLy);
    double dUx = m_monitor.nWidth / 2.0;
    // Millimetres above the content's top edge become negative rows. The point is then turned like
    // the content, so it stays at the content's top edge for each mounting.
    double dUy = -dAboveMm / m_dMmPerPxY;
    turn(dUx, dUy);
    return cv::norm(worldPoint(dLx, dLy, 0.0) - worldPoint(dUx, dUy, 0.0));
}

// Measured from the lens centre in focal lengths, in distorted pixels as given. One focal length
// off the axis gives 2^-0.75, about 0.59.
double Optics::relativeIllumination(double dCamX, double dCamY) const
{
    const double x = (dCamX - m_lens.centre.dX) / m_lens.dFocalPx;
    const double y = (dCamY - m_lens.centre.dY) / m_lens.dFocalPx;
    return std::pow(1.0 + x * x + y * y, -kVignettingExponent);
}

}  // namespace slate::sim
