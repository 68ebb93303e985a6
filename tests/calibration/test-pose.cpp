// The camera pose behind a fitted sixteen-point model and the mapping of the
// pen's emitter plane, against a pinhole camera of known pose.
#include <gtest/gtest.h>

#include <cmath>

#include <QLoggingCategory>

#include "calibration-mapping.h"
#include "calibration-points.h"
#include "calibration-pose.h"
#include "test-tempdir.h"

using namespace slate;
using R = RadialCalib;

namespace {

constexpr double kBoardW = 1920.0;
constexpr double kBoardH = 1080.0;

// A pinhole below the board's bottom edge and in front of it, pitched up at
// the board, with a little yaw and roll. Board coordinates: x right, y down,
// z into the wall, board pixels throughout.
struct Pinhole {
    double dFocalPx = 180.0;
    cv::Point2d centre{326.0, 244.0};
    cv::Vec3d position{1010.0, 1380.0, -620.0};
    cv::Matx33d rows;  // world to camera: right, down, forward

    explicit Pinhole(double dRollRad = -0.01, cv::Vec3d lookAt = {930.0, 430.0, 0.0})
    {
        const cv::Vec3d forward = cv::normalize(lookAt - position);
        cv::Vec3d right = cv::normalize(cv::Vec3d(0, 1, 0).cross(forward));
        cv::Vec3d down = forward.cross(right);
        const double c = std::cos(dRollRad);
        const double s = std::sin(dRollRad);
        const cv::Vec3d r2 = c * right + s * down;
        const cv::Vec3d d2 = -s * right + c * down;
        rows = cv::Matx33d(r2[0], r2[1], r2[2], d2[0], d2[1], d2[2], forward[0], forward[1], forward[2]);
    }
    cv::Point2d project(const cv::Vec3d& world) const
    {
        const cv::Vec3d p = rows * (world - position);
        return {centre.x + dFocalPx * p[0] / p[2], centre.y + dFocalPx * p[1] / p[2]};
    }
    // Camera to board, as a fit without distortion would give it; mirror
    // turns the board frame as a mounting does (board x' = W - 1 - x ...).
    R::Parameters model(const cv::Matx33d& mirror) const
    {
        const cv::Matx33d k(dFocalPx, 0, centre.x, 0, dFocalPx, centre.y, 0, 0, 1);
        const cv::Vec3d t = -(rows * position);
        const cv::Matx33d g = k * cv::Matx33d(rows(0, 0), rows(0, 1), t[0], rows(1, 0), rows(1, 1), t[1],
                                              rows(2, 0), rows(2, 1), t[2]);
        const cv::Matx33d h = mirror * g.inv();
        R::Parameters p{};
        for (int i = 0; i < 8; ++i)
            p[R::H0 + i] = h.val[i] / h.val[8];
        p[R::CX] = centre.x;
        p[R::CY] = centre.y;
        return p;
    }
};

cv::Point2d mapped(const R::Parameters& p, const cv::Point2d& camera)
{
    R model;
    model.setParameters(p);
    cv::Point2d out;
    model.apply(camera.x, camera.y, out.x, out.y);
    return out;
}

cv::Point2d mirrored(const cv::Matx33d& mirror, const cv::Point2d& board)
{
    const cv::Vec3d q = mirror * cv::Vec3d(board.x, board.y, 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

// The largest distance, over a grid on the board, between a touched point
// and where the model maps the camera's view of the emitter dHeightPx in
// front of it.
double worstMiss(const Pinhole& camera, const R::Parameters& model, double dHeightPx,
                 const cv::Matx33d& mirror = cv::Matx33d::eye())
{
    double dWorst = 0.0;
    for (double x = 0; x <= kBoardW; x += kBoardW / 8)
        for (double y = 0; y <= kBoardH; y += kBoardH / 6) {
            // The emitter shines dHeightPx towards the camera.
            const cv::Point2d seen = camera.project({x, y, -dHeightPx});
            dWorst = std::max(dWorst, cv::norm(mapped(model, seen) - mirrored(mirror, {x, y})));
        }
    return dWorst;
}

TEST(BoardPose, EmitterPlaneMapsThePenOntoTheTouchedPointInEveryMounting)
{
    struct Row {
        const char* name;
        cv::Matx33d mirror;
    };
    const Row rows[] = {
        {"floor", cv::Matx33d::eye()},
        {"rear", cv::Matx33d(-1, 0, kBoardW - 1, 0, 1, 0, 0, 0, 1)},
        {"ceiling", cv::Matx33d(-1, 0, kBoardW - 1, 0, -1, kBoardH - 1, 0, 0, 1)},
        {"ceiling-rear", cv::Matx33d(1, 0, 0, 0, -1, kBoardH - 1, 0, 0, 1)},
    };
    const Pinhole camera;
    const double dHeightPx = 7.5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const R::Parameters params = camera.model(row.mirror);
        // Under the homography's own focal length and under the known one.
        for (const double dFocal : {0.0, camera.dFocalPx}) {
            const auto pose = recoverBoardPose(params, dFocal);
            ASSERT_TRUE(pose);
            EXPECT_NEAR(pose->dFocalPx, camera.dFocalPx, 1e-6);
            EXPECT_NEAR(std::abs(pose->cameraInBoard[2]), 620.0, 1e-6);
            const auto plane = emitterPlaneParameters(params, *pose, dHeightPx);
            ASSERT_TRUE(plane);
            EXPECT_LT(worstMiss(camera, *plane, dHeightPx, row.mirror), 0.3);
            // The board's own mapping misses by the parallax.
            EXPECT_GT(worstMiss(camera, params, dHeightPx, row.mirror), 5.0);
        }
        // Height 0 is the fitted model.
        const auto pose = recoverBoardPose(params);
        const auto flat = emitterPlaneParameters(params, *pose, 0.0);
        ASSERT_TRUE(flat);
        const cv::Point2d probe(300.0, 120.0);
        EXPECT_LT(cv::norm(mapped(*flat, probe) - mapped(params, probe)), 1e-6);
    }
}

// A fitted model's distortion centre takes up the lens's decentring as well;
// the pose takes the principal point from the lens design, moved onto the
// points where the board's axes come out orthogonal, and the unit's focal
// length from there.
TEST(BoardPose, UnitFocalLengthAndPrincipalPointNearTheLensDesign)
{
    const LensDesign lens = lensDesign(1);
    struct Row {
        const char* name;
        double dFocalPart;
        cv::Point2d principalOff;  // the unit's principal point off the design's
        bool bFound;
    };
    const Row rows[] = {
        {"short unit", 0.82, {0.0, 0.0}, true},
        {"long unit", 1.22, {0.8, -0.6}, true},
        {"nominal", 1.0, {-0.5, 0.7}, true},
        // Another lens, or a fit of something else: the design's focal
        // length at the distortion centre, as without a design.
        {"far off the design", 1.1, {18.0, -12.0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pinhole camera;
        camera.dFocalPx = lens.dFocalPx * row.dFocalPart;
        camera.centre = lens.principal + row.principalOff;
        R::Parameters params = camera.model(cv::Matx33d::eye());
        params[R::CX] = camera.centre.x - 7.0;
        params[R::CY] = camera.centre.y + 16.0;

        const auto unit = unitCameraFromHomography(params, lens);
        ASSERT_EQ(bool(unit), row.bFound);
        const auto pose = recoverBoardPose(params, lens);
        ASSERT_TRUE(pose);
        if (!row.bFound) {
            EXPECT_EQ(pose->dFocalPx, lens.dFocalPx);
            EXPECT_EQ(pose->centre, cv::Point2d(params[R::CX], params[R::CY]));
            continue;
        }
        EXPECT_NEAR(unit->dFocalPx, camera.dFocalPx, 0.01 * camera.dFocalPx);
        EXPECT_LT(cv::norm(unit->principal - camera.centre), 1.0);
        EXPECT_NEAR(std::abs(pose->cameraInBoard[2]), 620.0, 0.01 * 620.0);
        const double dHeightPx = 7.5;
        const auto plane = emitterPlaneParameters(params, *pose, dHeightPx);
        ASSERT_TRUE(plane);
        // The design's focal length at the distortion centre: the old form.
        const auto nominal = recoverBoardPose(params, lens.dFocalPx);
        ASSERT_TRUE(nominal);
        const auto nominalPlane = emitterPlaneParameters(params, *nominal, dHeightPx);
        ASSERT_TRUE(nominalPlane);
        EXPECT_LT(worstMiss(camera, *plane, dHeightPx), 0.3);
        EXPECT_GT(worstMiss(camera, *nominalPlane, dHeightPx), 0.5);
    }
}

TEST(BoardPose, DegenerateModelsHaveNoPose)
{
    struct Row {
        const char* name;
        R::Parameters params;
        double dFocalPx;
    };
    const R::Parameters affine = {2.0, 0.0, 10.0, 0.0, 1.5, 20.0, 0.0, 0.0, 320.0, 240.0, 0.0, 0.0, 0.0};
    R::Parameters notANumber = Pinhole().model(cv::Matx33d::eye());
    notANumber[R::H3] = NAN;
    R::Parameters stretched = affine;
    stretched[R::H0] = 3.0;
    stretched[R::H4] = 1.0;
    R::Parameters singular = affine;
    singular[R::H0] = singular[R::H1] = singular[R::H2] = 0.0;
    const Row rows[] = {
        // A camera square to the board shows no perspective to find a focal
        // length from.
        {"fronto-parallel", affine, 0.0},
        {"not a number", notANumber, 0.0},
        {"singular", singular, 180.0},
        {"focal too short", Pinhole().model(cv::Matx33d::eye()), 20.0},
        {"focal too long", Pinhole().model(cv::Matx33d::eye()), 5000.0},
        // Axes of different lengths: no camera sees a board like that.
        {"stretched", stretched, 180.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(recoverBoardPose(row.params, row.dFocalPx));
    }
}

class ParallaxFit : public ::testing::Test {
protected:
    test::TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};
    CalibrationContext ctx{store};
    // The standard lens, at its nominal focal length.
    Pinhole camera = [] {
        Pinhole p;
        p.dFocalPx = nominalFocalPx(1);
        return p;
    }();

    ParallaxFit()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("slate.calibration.debug=false"));
        store.setCount(1);
        store.setCheckCeiling(false);
        store.setCheckRear(false);
        ctx.setScreenRect(0, QRect(0, 0, int(kBoardW), int(kBoardH)));
    }
    void storeDots(int nLens, int nAction)
    {
        store.setLensSelect(nLens);
        store.setCalibAction(nAction);
        buildPatternPoints(ctx, kPrepareAfterAuto);
        for (int k = 0; k < 16; ++k) {
            const CalPoint target = store.patternPoint(0, k);
            const cv::Point2d dot = camera.project({target.x, target.y, 0.0});
            store.setImagePoint(0, k, float(dot.x), float(dot.y));
        }
    }
    cv::Point2d map(const cv::Point2d& camera)
    {
        cv::Point2d out;
        mapCameraToScreen(ctx, camera.x, camera.y, 0, out.x, out.y);
        return out;
    }
};

TEST_F(ParallaxFit, AutomaticCalibrationMapsThePenThroughItsEmitterPlane)
{
    storeDots(1, kCalibActionAutomatic);
    // 6 mm on a board 1536 mm wide: 7.5 board pixels.
    store.setEmitterHeightMm(6.0);
    store.setBoardWidthMm(1536.0);
    fitCalibration(ctx, 0);
    ASSERT_TRUE(ctx.fitted());
    EXPECT_NEAR(ctx.models(0).emitterHeightPx(), 7.5, 1e-9);
    // Within what the fitted distortion leaves of a pinhole, against a
    // parallax of several pixels.
    for (const cv::Point2d touched : {cv::Point2d(1500.0, 200.0), cv::Point2d(300.0, 900.0)}) {
        const cv::Point2d seen = camera.project({touched.x, touched.y, -7.5});
        EXPECT_LT(cv::norm(map(seen) - touched), 1.5);
        RadialCalib board;
        board.setParameters(ctx.models(0).fittedParameters());
        cv::Point2d onBoard;
        board.apply(seen.x, seen.y, onBoard.x, onBoard.y);
        EXPECT_GT(cv::norm(onBoard - touched), 4.0);
    }

    // The pen check's measurement takes the place of the nominal height.
    store.setMeasuredEmitterHeightPx(4.0);
    fitCalibration(ctx, 0);
    EXPECT_NEAR(ctx.models(0).emitterHeightPx(), 4.0, 1e-9);
}

TEST_F(ParallaxFit, ManualCalibrationAndSwitchedOffCorrectionMapTheBoard)
{
    struct Row {
        const char* name;
        int nAction;
        bool bCorrection;
    };
    // A manual calibration was taken with the pen: its points are the
    // emitter's already.
    for (const Row row : {Row{"manual", 2, true}, Row{"switched off", kCalibActionAutomatic, false}}) {
        SCOPED_TRACE(row.name);
        storeDots(1, row.nAction);
        store.setParallaxCorrection(row.bCorrection);
        fitCalibration(ctx, 0);
        EXPECT_EQ(ctx.models(0).emitterHeightPx(), 0.0);
        const cv::Point2d onBoard(700.0, 600.0);
        EXPECT_LT(cv::norm(map(camera.project({onBoard.x, onBoard.y, 0.0})) - onBoard), 0.5);
    }
}

// The wide lens's fixed offsets are a rough stand-in for the emitter plane:
// with the plane they are taken out, without a pose they stay.
TEST_F(ParallaxFit, WideLensOffsetsGiveWayToThePlaneAndStayWithoutAPose)
{
    camera.dFocalPx = nominalFocalPx(kLensWide);
    storeDots(kLensWide, kCalibActionAutomatic);
    applyTuning(store, 0, true);
    fitCalibration(ctx, 0);
    ASSERT_GT(ctx.models(0).emitterHeightPx(), 0.0);
    RadialCalib board;
    board.setParameters(ctx.models(0).fittedParameters());
    const cv::Point2d dot = camera.project({700.0, 600.0, 0.0});
    cv::Point2d fittedBoard;
    board.apply(dot.x, dot.y, fittedBoard.x, fittedBoard.y);
    EXPECT_LT(cv::norm(fittedBoard - cv::Point2d(700.0, 600.0)), 0.5);

    // Dots no camera of this lens could see (a stretched, square-on view):
    // no pose, the board's mapping with the offsets, fitted all the same.
    for (int k = 0; k < 16; ++k) {
        const CalPoint target = store.patternPoint(0, k);
        store.setImagePoint(0, k, 100.0f + target.x / 4.0f, 40.0f + target.y / 8.0f);
    }
    applyTuning(store, 0, true);
    fitCalibration(ctx, 0);
    EXPECT_TRUE(ctx.fitted());
    EXPECT_EQ(ctx.models(0).emitterHeightPx(), 0.0);
    store.setParallaxCorrection(false);
    const cv::Point2d probe(250.0, 100.0);
    const cv::Point2d withoutPose = map(probe);
    fitCalibration(ctx, 0);
    EXPECT_LT(cv::norm(map(probe) - withoutPose), 1e-9);
}

}  // namespace
