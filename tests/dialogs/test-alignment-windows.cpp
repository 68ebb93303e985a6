// The alignment view and the light-pen check, driven as the main window and
// the pen drive them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "calibration-alignment-view.h"
#include "calibration-light-pen-check.h"
#include "dialogs-test-support.h"

using namespace slate;
using slate::test::FakeScreens;

namespace {

// The two monitors touch: the left one is 1280 wide, and the right one starts at x = 1280.
const QRect kLeft(0, 0, 1280, 800);
const QRect kRight(1280, 0, 1920, 1080);

QImage cameraPicture(int nGrey)
{
    QImage image(640, 480, QImage::Format_Grayscale8);
    image.fill(nGrey);
    return image;
}

// The member order matters. The view is given the address of pConfig and the screens, so these are
// declared before it and outlive it; the spies watch the view and are destroyed ahead of it.
struct AlignmentFixture : ::testing::Test {
    test::TempStore store;
    ConfigStore* pConfig = store.config.get();
    // Desktop order lists the right-hand monitor first; camera 1 is still
    // the right one.
    FakeScreens screens{{kRight, kLeft}, 0};
    AlignmentView view{nullptr, &pConfig, screens};
    QSignalSpy done{&view, &AlignmentView::alignmentDisplayDone};
    QSignalSpy engineer{&view, &AlignmentView::startEngineerMode};

    void showFor(int nDevNum)
    {
        // The camera is chosen first, so the window already has its monitor's geometry when it
        // appears.
        view.setDisplay(true, nDevNum);
        view.show();
    }
    const QLabel* picture() const { return view.findChild<QLabel*>("label"); }
    bool showsPicture() const { return !picture()->pixmap().isNull(); }
};

TEST_F(AlignmentFixture, CoversTheCamerasMonitorWithThePictureCentred)
{
    showFor(1);
    EXPECT_EQ(view.geometry(), kRight);
    // Child geometry is relative to the window, so the monitor's own x offset of 1280 does not
    // enter: the picture starts at 960 - 320 = 640 and 540 - 240 = 300.
    EXPECT_EQ(picture()->geometry(), QRect(1920 / 2 - 320, 1080 / 2 - 240, 640, 480));
    EXPECT_EQ(view.findChild<QPushButton*>("pushButton")->geometry(), QRect(910, 960, 100, 30));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The view is still open for camera 1 here, so this also covers moving a visible window to
    // another monitor.
    showFor(0);
    EXPECT_EQ(view.geometry(), kLeft);
    EXPECT_EQ(view.devNum(), 0);
}

// On a large screen the camera picture grows by a whole factor, as far as it
// stays clear of the frame and the button; the pixels stay sharp squares.
TEST(AlignmentScale, PictureGrowsByAWholeFactorWhereItFits)
{
    struct Row {
        QSize screen;
        int nScale;
    };
    // At 1920x1080 a factor of 2 would be 960 high and reach from y = 60 to 1020, across the
    // button that starts at 960, so the factor stays 1. At 3840x2160 a factor of 3 gives
    // 1920x1440, placed at (960, 360).
    for (const Row& row : {Row{{1280, 800}, 1}, Row{{1920, 1080}, 1}, Row{{2560, 1600}, 2}, Row{{3840, 2160}, 3}}) {
        SCOPED_TRACE(row.screen.width());
        test::TempStore store;
        ConfigStore* pConfig = store.config.get();
        FakeScreens screens{{QRect(QPoint(0, 0), row.screen)}, 0};
        AlignmentView view{nullptr, &pConfig, screens};
        view.setDisplay(true, 0);
        view.show();
        EXPECT_EQ(view.pictureScale(), row.nScale);
        const QLabel* pPicture = view.findChild<QLabel*>("label");
        const QSize picture(640 * row.nScale, 480 * row.nScale);
        EXPECT_EQ(pPicture->geometry(), QRect(QPoint(row.screen.width() / 2 - picture.width() / 2,
                                                     row.screen.height() / 2 - picture.height() / 2), picture));
        EXPECT_LT(pPicture->geometry().bottom(), view.findChild<QPushButton*>("pushButton")->geometry().top());
        QImage camera(640, 480, QImage::Format_Grayscale8);
        camera.fill(0);
        // A single white pixel on black shows how the scaling works. With factor 2, camera pixel
        // (1, 0) has to fill columns 2 to 3 of rows 0 to 1. The probes below read its first
        // column, the black column before it and its far corner, which smooth scaling would blur.
        camera.setPixelColor(1, 0, Qt::white);
        view.setImage(camera);
        const QImage shown = pPicture->pixmap().toImage();
        ASSERT_EQ(shown.size(), picture);
        EXPECT_EQ(qGray(shown.pixel(row.nScale, 0)), 255) << "camera pixel 1 starts a whole factor in";
        EXPECT_EQ(qGray(shown.pixel(row.nScale - 1, 0)), 0);
        EXPECT_EQ(qGray(shown.pixel(2 * row.nScale - 1, row.nScale - 1)), 255);
    }
}

TEST_F(AlignmentFixture, CameraWithoutAMonitorGetsAnEmptyWindow)
{
    // With two monitors the valid cameras are 0 and 1, so these values lie just outside the range
    // on either side.
    for (int nDevNum : {-1, 2}) {
        view.setDisplay(true, nDevNum);
        EXPECT_EQ(view.geometry().size(), QSize(0, 0)) << nDevNum;
    }
}

TEST_F(AlignmentFixture, PicturesAreShownOnlyWhileActiveAndVisible)
{
    view.setImage(cameraPicture(200));
    EXPECT_FALSE(showsPicture()) << "inactive";

    view.setDisplay(true, 0);
    view.setImage(cameraPicture(200));
    EXPECT_FALSE(showsPicture()) << "active but not shown yet";

    view.show();
    view.setImage(cameraPicture(200));
    // The pixel read below needs a picture, so the test stops here if there is none.
    ASSERT_TRUE(showsPicture());
    EXPECT_EQ(picture()->pixmap().toImage().pixelColor(10, 10), QColor(200, 200, 200));

    QTest::keyClick(&view, Qt::Key_Escape);
    // The label keeps its last picture after closing, so a dropped picture shows as the old grey
    // of 200, not as an empty label.
    view.setImage(cameraPicture(50));
    EXPECT_EQ(picture()->pixmap().toImage().pixelColor(10, 10), QColor(200, 200, 200))
        << "a picture after Escape is dropped";
}

TEST_F(AlignmentFixture, EscapeAndOkCloseTheViewOfThatCamera)
{
    showFor(1);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(view.isHidden());
    // Asserted, because the next line indexes into the recorded signals.
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toInt(), 1);

    // Already hidden: nothing more to report.
    view.clickOK();
    EXPECT_EQ(done.count(), 1);

    showFor(0);
    QTest::mouseClick(view.findChild<QPushButton*>("pushButton"), Qt::LeftButton);
    // The spy keeps counting across both openings, so the second close is entry 1.
    ASSERT_EQ(done.count(), 2);
    EXPECT_EQ(done.at(1).at(0).toInt(), 0);
    EXPECT_EQ(engineer.count(), 0);
}

TEST_F(AlignmentFixture, F10AsksForTheEngineerModeAndKeepsTheViewOpen)
{
    showFor(1);
    QTest::keyClick(&view, Qt::Key_F10);
    ASSERT_EQ(engineer.count(), 1);
    EXPECT_EQ(engineer.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(done.count(), 0);

    // Return and Space are the keys that usually press buttons in Qt, so they are tried here as
    // well.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_F9, Qt::Key_A})
        QTest::keyClick(&view, key);
    EXPECT_TRUE(view.isVisible()) << "other keys do nothing";
    EXPECT_EQ(engineer.count(), 1);
    EXPECT_EQ(done.count(), 0);
}

TEST_F(AlignmentFixture, HiddenViewIgnoresKeys)
{
    // setDisplay() was not called either, so the view is both hidden and without a camera.
    QTest::keyClick(&view, Qt::Key_F10);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(engineer.count(), 0);
    EXPECT_EQ(done.count(), 0);
}

TEST_F(AlignmentFixture, PaintsAThickBlackFrameInsideTheWindow)
{
    showFor(0);
    const QImage shot = view.grab().toImage();
    // A 50-pixel pen centred on x = 50 covers roughly 25 to 75, so 26 is still black and 100 is
    // clear of it. Row 400 is the middle of the 800-pixel monitor, far from the frame's corners.
    EXPECT_EQ(shot.pixelColor(50, 400), QColor(Qt::black)) << "on the frame's line";
    EXPECT_EQ(shot.pixelColor(26, 400), QColor(Qt::black)) << "inner edge of the 50-pixel pen";
    EXPECT_NE(shot.pixelColor(100, 400), QColor(Qt::black)) << "inside the frame";
}

// The window is built from the screens, and the spy from the window, so the three have to be
// declared in this order.
struct LightPenFixture : ::testing::Test {
    FakeScreens screens{{QRect(0, 0, 1920, 1080)}, 0};
    std::unique_ptr<LightPenCheck> check = std::make_unique<LightPenCheck>(nullptr, screens);
    QSignalSpy tracking{check.get(), &LightPenCheck::startTracking};

    void SetUp() override
    {
        check->setup();
        check->show();
    }
    // Sends the press without a release, since the press alone has to move the check on.
    void press(Qt::MouseButton button = Qt::LeftButton) { QTest::mousePress(check.get(), button); }
    // Off the grid lines that cross at each target, inside its disc.
    QColor pixelAt(const LightPenTarget& t) const
    {
        // Five pixels on both axes is about 7.1 from the centre, inside the radius of 10.
        constexpr int kOffGridPx = 5;
        return check->grab().toImage().pixelColor(int(t.x) + kOffGridPx, int(t.y) + kOffGridPx);
    }
};

// Read from across the room on a dense screen too: the disc grows with the
// screen's DPI, as large to the eye as 10 px on a plain one.
TEST(LightPenTargets, GrowWithTheScreensDpi)
{
    struct Row {
        int nDpi;
        int nRadiusPx;
    };
    // The radius is 10 * DPI / 96, so 144 DPI gives 15 and 192 DPI gives 20.
    for (const Row& row : {Row{96, 10}, Row{144, 15}, Row{192, 20}}) {
        SCOPED_TRACE(row.nDpi);
        FakeScreens screens{{QRect(0, 0, 1920, 1080)}, 0, row.nDpi};
        LightPenCheck check(nullptr, screens);
        check.setup();
        check.show();
        const QImage image = check.grab().toImage();
        const QPoint centre(int(check.target(0).x), int(check.target(0).y));
        // Along the diagonal, clear of the grid lines through the centre.
        const auto lit = [&](int nPx) {
            // Scaling by the square root of one half puts the point nPx from the centre along the
            // diagonal, rounded to whole pixels. The margin of 2 px around the radius absorbs that
            // rounding.
            return image.pixelColor(centre + QPoint(nPx, nPx) * M_SQRT1_2) == QColor(Qt::white);
        };
        EXPECT_TRUE(lit(row.nRadiusPx - 2));
        EXPECT_FALSE(lit(row.nRadiusPx + 2));
    }
}

TEST_F(LightPenFixture, TargetsGoDownTheColumnsOfTheScreen)
{
    // The outer targets lie 70 px in from the first and last pixel, 1919 - 70 = 1849. The steps
    // between them are 1779 / 4 = 444.75 and 939 / 4 = 234.75, with fractions cut off: 514.75
    // becomes 514.
    const int xs[] = {70, 514, 959, 1404, 1849};
    const int ys[] = {70, 304, 539, 774, 1009};
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b) {
            // Targets are numbered down each column, a being the column and b the row: number 7 is
            // column 1, row 2, at (514, 539).
            EXPECT_EQ(check->target(5 * a + b).x, xs[a]) << a << "," << b;
            EXPECT_EQ(check->target(5 * a + b).y, ys[b]) << a << "," << b;
        }
    }
    EXPECT_EQ(check->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(check->windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(LightPenFixture, DashedLinesJoinTheTargetsOfEachRowAndColumn)
{
    const QImage image = check->grab().toImage();
    // Walks one pixel at a time towards the end point, which is not counted, and returns the white
    // fraction. The two points must differ, or the division is by zero. If the distances are
    // unequal the path runs diagonally first, then straight: the last check goes from (90, 90) to
    // (284, 284) and on along that row to (494, 284).
    const auto whiteShare = [&image](QPoint from, QPoint to) {
        int nWhite = 0, nAll = 0;
        for (QPoint p = from; p != to; p += QPoint((to.x() > p.x()) - (to.x() < p.x()),
                                                   (to.y() > p.y()) - (to.y() < p.y()))) {
            ++nAll;
            nWhite += image.pixelColor(p) == QColor(Qt::white);
        }
        return double(nWhite) / nAll;
    };
    const auto at = [this](int i) { return QPoint(int(check->target(i).x), int(check->target(i).y)); };
    // Each piece between two neighbouring targets, clear of the disc.
    const auto expectDashed = [&](int nFrom, int nTo, QPoint step) {
        // The step trims 15 px at both ends, 5 more than the disc's radius, so the disc lit at
        // target 0 does not add to the share.
        const double dShare = whiteShare(at(nFrom) + step, at(nTo) - step);
        // A missing line would give 0 and a solid one 1, so both bounds are needed to show dashes.
        EXPECT_GT(dShare, 0.4) << nFrom << "-" << nTo;
        EXPECT_LT(dShare, 0.9) << nFrom << "-" << nTo << " dashed";
    };
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Adding 5 moves to the next column in the same row, adding 1 moves down the column.
            // With i = 2 and k = 1 the pairs are 7 to 12 and 11 to 12.
            expectDashed(i + 5 * k, i + 5 * (k + 1), QPoint(15, 0));  // row i
            expectDashed(5 * i + k, 5 * i + k + 1, QPoint(0, 15));    // column i
        }
    }
    // Nothing between the lines.
    EXPECT_EQ(whiteShare(at(0) + QPoint(20, 20), at(6) - QPoint(20, 20)), 0.0);
}

TEST_F(LightPenFixture, EachLeftPressMovesToTheNextTarget)
{
    EXPECT_EQ(pixelAt(check->target(0)), QColor(Qt::white));
    // The disc's radius is 10.
    const QPoint edge(int(check->target(0).x) + 11, int(check->target(0).y) + 3);
    // This point is about 11.4 px from the centre, just outside the disc, and 3 px below the
    // horizontal grid line, which could otherwise be white here.
    EXPECT_EQ(check->grab().toImage().pixelColor(edge), QColor(Qt::black));
    EXPECT_EQ(pixelAt(check->target(1)), QColor(Qt::black));
    press();
    EXPECT_EQ(check->counter(), 1);
    EXPECT_EQ(tracking.count(), 1);
    EXPECT_EQ(pixelAt(check->target(0)), QColor(Qt::black));
    EXPECT_EQ(pixelAt(check->target(1)), QColor(Qt::white));
}

TEST_F(LightPenFixture, RightAndMiddlePressesDoNotAdvance)
{
    press(Qt::RightButton);
    press(Qt::MiddleButton);
    EXPECT_EQ(check->counter(), 0);
    EXPECT_EQ(tracking.count(), 0);
}

TEST_F(LightPenFixture, TwentySixthPressClosesAndReleasesTheWindow)
{
    // One press for each of the 5 x 5 targets. The counter then stands at 25, past the last index
    // of 24, so the window stays open with no disc lit.
    for (int i = 0; i < 25; ++i)
        press();
    EXPECT_EQ(check->counter(), 25);
    EXPECT_EQ(tracking.count(), 25);
    EXPECT_TRUE(check->isVisible());
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(pixelAt(check->target(i)), QColor(Qt::black)) << "no target after the 25th, " << i;

    press();
    // The closing press is signalled like the others, and the counter returns to 0, its value
    // before the first press.
    EXPECT_EQ(tracking.count(), 26);
    EXPECT_EQ(check->counter(), 0);
    EXPECT_TRUE(check->isHidden());
    EXPECT_FALSE(check->testAttribute(Qt::WA_WState_Created)) << "native window released";
}

}  // namespace
