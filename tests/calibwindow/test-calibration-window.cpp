// The real calibration window on a private X server: what it puts on the
// screen for every paint state, read back from the root window.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "calibration-window.h"
#include "calibration-layout.h"
#include "display-metrics.h"
#include "settings-config-store.h"
#include "settings-language.h"
#include "test-event-wait.h"
#include "test-tempdir.h"
#include "test-xvfb.h"
#include "test-calib-texts.h"

using namespace slate;

namespace {

// The worker's calls each wait at most CalibrationWindow::kPaintWaitMs.
constexpr int kWorkerBoundMs = 60000;

using StubTexts = test::StubCalibTexts;

// The grey level of root pixels, read on a connection of our own.
class RootReader {
public:
    RootReader() : m_pDisplay(XOpenDisplay(test::privateDisplay().c_str())) {}
    ~RootReader()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    QImage grab(const QRect& r)
    {
        XImage* pImage = XGetImage(m_pDisplay, DefaultRootWindow(m_pDisplay), r.x(), r.y(),
                                   r.width(), r.height(), AllPlanes, ZPixmap);
        QImage grey(r.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                grey.scanLine(y)[x] = uchar(qGray(QRgb(XGetPixel(pImage, x, y))));
        XDestroyImage(pImage);
        return grey;
    }
    int at(int x, int y) { return qGray(grab(QRect(x, y, 1, 1)).pixel(0, 0)); }

private:
    ::Display* m_pDisplay;
};

struct CalibrationWindowTest : ::testing::Test {
    test::TempFolder folder;
    ConfigStore config{Edition::HALVARD, folder.path()};
    StubTexts texts;
    std::unique_ptr<CalibrationWindow> dlg;
    std::unique_ptr<RootReader> root;

    void SetUp() override
    {
        if (test::privateDisplay().empty())
            GTEST_SKIP() << "no Xvfb";
        config.setCheckCeiling(false);
        config.setLensSelect(2);
        dlg = std::make_unique<CalibrationWindow>(nullptr, &config, &texts);
        root = std::make_unique<RootReader>();
    }

    // Shown as the controller shows it, then the picture made sure.
    void open(int ePaint, int nVariant, bool bKeyStarted = false)
    {
        dlg->prepare(0, ePaint, bKeyStarted);
        dlg->buildGrid(nVariant);
        dlg->showAndWait();
        dlg->activateWindow();
        dlg->raise();
        paintFromWorker(kPaintRepaint);
    }

    // Runs fn on a thread of its own while this (GUI) thread keeps serving
    // events, as the controller's worker does.
    void onWorker(const std::function<void()>& fn)
    {
        std::atomic<bool> bDone{false};
        std::thread worker([&] {
            fn();
            bDone = true;
        });
        test::serveEventsUntil([&] { return bDone.load(); }, kWorkerBoundMs);
        worker.join();
    }
    bool paintFromWorker(int nCode)
    {
        bool bOk = false;
        onWorker([&] { bOk = dlg->setPaintState(nCode); });
        return bOk;
    }
    int at(const QPointF& p) { return root->at(roundedPixel(p.x()), roundedPixel(p.y())); }
};

TEST_F(CalibrationWindowTest, WorkerPaintCallReturnsOnlyOnceThePictureIsOnTheServer)
{
    open(kPaintBlack, kLayoutAutomatic);
    // Read back right after each call returns, on the worker, before the GUI
    // thread has had another chance to paint.
    std::vector<std::array<int, 3>> seen;
    onWorker([&] {
        RootReader reader;
        for (int i = 0; i < 12; ++i) {
            EXPECT_TRUE(dlg->setPaintState(i % 2 ? kPaintBlack : kPaintWhite));
            seen.push_back({reader.at(0, 0), reader.at(640, 400), reader.at(1279, 799)});
        }
    });
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const int nWant = i % 2 ? 0 : 255;
        EXPECT_EQ(seen[i], (std::array{nWant, nWant, nWant})) << "call " << i;
    }
}

TEST_F(CalibrationWindowTest, PatternDotsSitOnTheTargetsLargeOnesFormingTheU)
{
    for (const bool bCeiling : {false, true}) {
        SCOPED_TRACE(bCeiling);
        config.setCheckCeiling(bCeiling);
        open(kPaintBlack, kLayoutAutomatic);
        ASSERT_TRUE(paintFromWorker(kPaintPattern));
        int nLarge = 0;
        int nSmall = 0;
        referenceMarkSizes(1280, 800, nLarge, nSmall);
        ASSERT_EQ(nLarge, 60);
        ASSERT_EQ(nSmall, 40);
        const QImage screen = root->grab(QRect(0, 0, 1280, 800));
        for (int k = 0; k < 16; ++k) {
            const QPoint c(roundedPixel(dlg->target(k).x()), roundedPixel(dlg->target(k).y()));
            EXPECT_EQ(qGray(screen.pixel(c)), 0) << k;
            // Halfway between the two radii: inside a large dot only.
            const bool bLarge = (k / 4 == (bCeiling ? 3 : 0)) || k % 4 == 0 || k % 4 == 3;
            EXPECT_EQ(qGray(screen.pixel(c + QPoint(50, 0))), bLarge ? 0 : 255) << k;
            EXPECT_EQ(qGray(screen.pixel(c + QPoint(0, 62))), 255) << k;
        }
        EXPECT_EQ(qGray(screen.pixel(0, 0)), 255);
    }
}

TEST_F(CalibrationWindowTest, ManualTargetFollowsThePointIndexColumnByColumn)
{
    config.setLensSelect(0);
    open(kPaintTarget, kLayoutManual);
    // Margin 100, then the grid's half-step rounding (h = 1 over 2 steps).
    EXPECT_EQ(dlg->target(0), QPointF(100.5, 100.5));
    EXPECT_EQ(dlg->target(1), QPointF(100.5, 400));
    EXPECT_EQ(dlg->target(3), QPointF(640, 100.5));
    // The target picture's centre is white, the background dark.
    EXPECT_GT(at(dlg->target(0)), 200);
    EXPECT_LT(at(dlg->target(1)), 60);
    dlg->nextPoint();
    ASSERT_TRUE(paintFromWorker(kPaintRepaint));
    EXPECT_EQ(dlg->paintState(), kPaintTarget);
    EXPECT_LT(at(dlg->target(0)), 60);
    EXPECT_GT(at(dlg->target(1)), 200);
    // Past the ninth target nothing is drawn, the background still is.
    dlg->setPointIndex(9);
    ASSERT_TRUE(paintFromWorker(kPaintRepaint));
    for (int k = 0; k < 9; ++k)
        EXPECT_LT(at(dlg->target(k)), 60) << k;
}

TEST_F(CalibrationWindowTest, KeyStartedPatternIsThePictureDrawnAtBuildTime)
{
    open(kPaintPattern, kLayoutAutomatic);
    const QImage drawn = root->grab(QRect(0, 0, 1280, 800));
    dlg->hide();
    open(kPaintPattern, kLayoutAutomatic, true);
    const QImage key = root->grab(QRect(0, 0, 1280, 800));
    int nDiffer = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1280; ++x)
            nDiffer += std::abs(drawn.scanLine(y)[x] - key.scanLine(y)[x]) > 64;
    EXPECT_LT(nDiffer, 1280 * 800 / 1000);
}

TEST_F(CalibrationWindowTest, EscapeEndsTheProcedureOnlyWhileShown)
{
    QSignalSpy spy(dlg.get(), &CalibrationWindow::calDlgWorkingDone);
    dlg->prepare(1, kPaintBlack, false);  // one monitor: camera 1 shares it
    dlg->hide();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(spy.count(), 0);
    dlg->showAndWait();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(dlg->isVisible());
    QTest::keyClick(dlg.get(), Qt::Key_A);
    dlg->showAndWait();
    dlg->close();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(dlg->isVisible());
}

// Escape tells the owner that the teacher left, so the stored calibration can
// be said to stay; a window hidden by the controller tells nothing.
TEST_F(CalibrationWindowTest, EscapeIsACancelByTheUserOnlyWhileShown)
{
    QSignalSpy cancelled(dlg.get(), &CalibrationWindow::cancelledByUser);
    open(kPaintTarget, kLayoutManual);
    dlg->hide();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 0);
    open(kPaintTarget, kLayoutManual);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
}

// The manual targets say how far the teacher is, and after a while on one
// target what to try; a taken target gets its ring.
// The progress line and the hint in plain words, for as long as it lives.
struct ProgressTexts {
    ProgressTexts()
    {
        folder.write("ENU.lng", "[CLASSROOM]\nCR9=\"Target %1 of %2\"\nCR10=\"Pen not seen\"\n");
        LanguageTexts::setFolder(folder.path());
        LanguageTexts::load(LanguageTexts::kEnglishIndex + 1);
    }
    ~ProgressTexts() { LanguageTexts::setFolder(QString()); }
    test::TempFolder folder;
};

TEST_F(CalibrationWindowTest, ManualTargetsShowProgressAndAHintWhenThePenStaysAway)
{
    ProgressTexts language;
    dlg->setPenHintMs(150);
    open(kPaintTarget, kLayoutManual);
    EXPECT_EQ(dlg->progressText(), "Target 1 of 16");
    QTest::qWait(400);
    EXPECT_EQ(dlg->progressText(), "Target 1 of 16\nPen not seen");
    const QPointF taken = dlg->target(0);
    dlg->nextPoint();
    ASSERT_TRUE(paintFromWorker(kPaintRepaint));
    EXPECT_EQ(dlg->progressText(), "Target 2 of 16") << "a new target starts without the hint";
    // The ring: 40 px around the taken target, the target's centre stays dark.
    EXPECT_GT(root->at(roundedPixel(taken.x()) + 40, roundedPixel(taken.y())), 60);
    EXPECT_LT(at(taken), 60);
    config.setLensSelect(0);
    dlg->setPointIndex(8);
    ASSERT_TRUE(paintFromWorker(kPaintRepaint));
    EXPECT_EQ(dlg->progressText(), "Target 9 of 9");
    dlg->setPointIndex(9);
    EXPECT_EQ(dlg->progressText(), "") << "past the last target";
    ASSERT_TRUE(paintFromWorker(kPaintBlack));
    EXPECT_EQ(dlg->progressText(), "");
}

// The capture's "pen seen" rings the current target, and the hint counts
// only the time without the pen.
TEST_F(CalibrationWindowTest, ThePenSeenRingsTheTargetAndHoldsTheHintBack)
{
    ProgressTexts language;
    dlg->setPenHintMs(150);
    open(kPaintTarget, kLayoutManual);
    const QPointF target = dlg->target(0);
    auto ring = [&] { return root->at(roundedPixel(target.x()) + 66, roundedPixel(target.y())); };
    EXPECT_LT(ring(), 60);
    const int nCentre = at(target);
    onWorker([&] { dlg->setSpotSeen(true); });
    test::serveEventsUntil([&] { return dlg->spotSeen(); }, kWorkerBoundMs);
    ASSERT_TRUE(paintFromWorker(kPaintRepaint));
    EXPECT_GT(ring(), 60);
    EXPECT_EQ(at(target), nCentre) << "the target itself stays as it is";
    QTest::qWait(400);
    EXPECT_EQ(dlg->progressText(), "Target 1 of 16") << "no hint while the pen is seen";
    onWorker([&] { dlg->setSpotSeen(false); });
    test::serveEventsUntil([&] { return !dlg->spotSeen(); }, kWorkerBoundMs);
    ASSERT_TRUE(paintFromWorker(kPaintRepaint));
    EXPECT_LT(ring(), 60);
    QTest::qWait(400);
    EXPECT_EQ(dlg->progressText(), "Target 1 of 16\nPen not seen");
}

TEST_F(CalibrationWindowTest, PaintCallOnAHiddenWindowDoesNotWaitForAPaint)
{
    dlg->prepare(0, kPaintBlack, false);
    EXPECT_TRUE(paintFromWorker(kPaintWhite));
    EXPECT_EQ(dlg->paintState(), kPaintWhite);
}

// The controller hides the window while it stops the worker, without
// serving events: a worker waiting for its picture must not wait out the
// bound then.
TEST_F(CalibrationWindowTest, HidingReleasesAWorkerWaitingForItsPicture)
{
    open(kPaintBlack, kLayoutAutomatic);
    bool bResult = false;
    std::thread worker([&] { bResult = dlg->setPaintState(kPaintWhite); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its request is queued
    dlg->hide();
    worker.join();
    EXPECT_TRUE(bResult);
}

TEST_F(CalibrationWindowTest, NegativeCameraGivesAnEmptyWindow)
{
    dlg->prepare(-1, kPaintBlack, false);
    EXPECT_EQ(dlg->deviceGeometry(), QRect());
    EXPECT_EQ(dlg->geometry(), QRect(0, 0, 0, 0));
}

// Run with QT_SCALE_FACTOR=2 (its own test entry): Qt's logical geometry is
// half the device pixels, the window still covers every device pixel.
TEST_F(CalibrationWindowTest, DevicePixelsUnderScaleFactorTwo)
{
    if (QGuiApplication::primaryScreen()->devicePixelRatio() != 2.0)
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    open(kPaintWhite, kLayoutAutomatic);
    EXPECT_EQ(dlg->deviceGeometry(), QRect(0, 0, 1280, 800));
    EXPECT_EQ(dlg->geometry(), QRect(0, 0, 640, 400));
    EXPECT_EQ(root->at(1279, 799), 255);
    EXPECT_EQ(root->at(700, 450), 255);
    ASSERT_TRUE(paintFromWorker(kPaintPattern));
    EXPECT_EQ(dlg->target(15), QPointF(70 + (3 * 1139 + 1) / 3.0, 70 + (3 * 659 + 1) / 3.0));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(at(dlg->target(k)), 0) << k;
}

// Text is sized for the screen: twice the pixels under scale 2.
TEST_F(CalibrationWindowTest, DevicePixelsTextFollowsTheScaleFactor)
{
    open(kPaintTarget, kLayoutManual);
    EXPECT_DOUBLE_EQ(dlg->textScale(), QGuiApplication::primaryScreen()->devicePixelRatio() *
                                           QGuiApplication::primaryScreen()->logicalDotsPerInchX() / 96.0);
    // The target's outer ring, 50 pixels out on a plain screen, grows with it.
    const QPointF centre = dlg->target(0);
    // Looked at on the diagonal, clear of the cross hair.
    const double dScale = dlg->textScale();
    const auto onDiagonal = [&](double dRadius) {
        const double d = dRadius / std::sqrt(2.0);
        return root->at(roundedPixel(centre.x() + d), roundedPixel(centre.y() + d));
    };
    EXPECT_GT(at(centre), 200);
    EXPECT_GT(onDiagonal(50 * dScale), 150);
    EXPECT_LT(onDiagonal(58 * dScale), 100);
}

// The calibration pairs each dot with its target in pixel coordinates (the
// pointer's): the dot's darkness must be centred there, not on the corner of
// the nearest pixel (which put the dots 0.2 to 0.8 px off on 1280 x 800).
TEST(AutoPattern, EveryDotIsCentredOnItsTarget)
{
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080), QSize(1366, 768)}) {
        const auto targets = windowTargets(size.width(), size.height(), kLayoutAutomatic, 2);
        QImage image(size, QImage::Format_Grayscale8);
        QPainter painter(&image);
        paintAutoPattern(painter, size.width(), size.height(), targets, false);
        painter.end();
        int nLarge = 0;
        int nSmall = 0;
        referenceMarkSizes(size.width(), size.height(), nLarge, nSmall);
        for (int k = 0; k < kTargetSlots; ++k) {
            const int nReach = (isLargeDot(k, false) ? nLarge : nSmall) + 2;
            double dMass = 0.0;
            double dX = 0.0;
            double dY = 0.0;
            for (int y = int(targets[k].y()) - nReach; y <= int(targets[k].y()) + nReach; ++y) {
                const uchar* pRow = image.constScanLine(y);
                for (int x = int(targets[k].x()) - nReach; x <= int(targets[k].x()) + nReach; ++x) {
                    const double dDark = 255.0 - pRow[x];
                    dMass += dDark;
                    dX += dDark * x;
                    dY += dDark * y;
                }
            }
            EXPECT_NEAR(dX / dMass, targets[k].x(), 0.02) << size.width() << " dot " << k;
            EXPECT_NEAR(dY / dMass, targets[k].y(), 0.02) << size.width() << " dot " << k;
        }
    }
}

// The pictures a projector-key procedure shows, drawn at build time by the
// window's own layout for 1280 x 800.
TEST(KeyPictures, PatternsAndTargetsSitWhereTheLayoutPutsThem)
{
    const auto automatic = windowTargets(1280, 800, kLayoutAutomatic, 2);
    for (const bool bCeiling : {false, true}) {
        const QImage pattern(bCeiling ? ":/images/pattern1" : ":/images/pattern");
        ASSERT_EQ(pattern.size(), QSize(1280, 800)) << bCeiling;
        for (int k = 0; k < 16; ++k) {
            const QPoint c(roundedPixel(automatic[k].x()), roundedPixel(automatic[k].y()));
            EXPECT_EQ(qGray(pattern.pixel(c)), 0) << k;
            EXPECT_EQ(qGray(pattern.pixel(c + QPoint(50, 0))), isLargeDot(k, bCeiling) ? 0 : 255) << k;
        }
    }
    const auto manual = windowTargets(1280, 800, kLayoutManual, 2);
    for (int k = 0; k < 16; ++k) {
        const QImage target(QString(":/images/pt%1").arg(k + 1));
        ASSERT_EQ(target.size(), QSize(1280, 800)) << k;
        for (int j = 0; j < 16; ++j) {
            const QPoint c(roundedPixel(manual[j].x()), roundedPixel(manual[j].y()));
            if (j == k)
                EXPECT_GT(qGray(target.pixel(c)), 200) << k;
            else
                EXPECT_LT(qGray(target.pixel(c)), 60) << k << " shows " << j;
        }
    }
}

}  // namespace
