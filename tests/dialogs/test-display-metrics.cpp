/*
 * Feeds made-up monitor layouts and DPI values to the screen, calibration and widget helpers and
 * compares the results with fixed figures. FakeScreens takes the monitor rectangles, the index of
 * the primary and optionally a DPI, so the outcome doesn't depend on the machine; one DPI check
 * alone asks the real screen. The widget tests pass the DPI in directly and read the changed font
 * or style sheet back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>

#include "display-metrics.h"
#include "dialogs-dpi-widgets.h"
#include "dialogs-test-support.h"

using namespace slate;
using slate::test::FakeScreens;

namespace {

TEST(ScreenRects, LeftMonitorComesFirstWhateverThePrimary)
{
    const QRect left(0, 0, 1366, 768);
    const QRect right(1366, 0, 1920, 1200);
    QRect out[2];
    // Desktop order lists the right-hand primary first.
    screenRects(out, FakeScreens({right, left}, 0));
    EXPECT_EQ(out[0], left);
    EXPECT_EQ(out[1], right);

    // The same two monitors in the opposite list order, with the right one still primary through
    // index 1. Neither the order nor the primary may decide which entry comes first.
    screenRects(out, FakeScreens({left, right}, 1));
    EXPECT_EQ(out[0], left);
    EXPECT_EQ(out[1], right);

    // A monitor placed at negative coordinates is still the left one.
    const QRect negative(-1920, 0, 1920, 1200);
    screenRects(out, FakeScreens({left, negative}, 0));
    EXPECT_EQ(out[0], negative);
}

// Callers can read both entries without counting the monitors first.
TEST(ScreenRects, OneScreenGivesTwoEqualEntries)
{
    const QRect only(0, 0, 1920, 1080);
    QRect out[2];
    screenRects(out, FakeScreens({only}, 0));
    EXPECT_EQ(out[0], only);
    EXPECT_EQ(out[1], only);
}

TEST(ReferenceMarks, SizesAndMargins)
{
    struct Row {
        int w, h, nLarge, nSmall;
        double dMarginPlain, dMarginScaled;
    };
    // The mark sizes agree with the larger of 3/64 of the width and 3/40 of the height, and two
    // thirds of that before rounding. For 1024x768 the height gives 57.6, so 58, and 38.4, so 38;
    // two thirds of the rounded 58 would give 39.
    const Row rows[] = {
        {1280, 800, 60, 40, 70.0, 70.0},
        {1920, 1080, 90, 60, 70.0, 100.0},
        {1024, 768, 58, 38, 70.0, 68.0},
        {1920, 1200, 90, 60, 105.0, 105.0},
        {1366, 768, 64, 43, 70.0, 74.0},
        {1360, 768, 64, 43, 70.0, 74.0},  // small mark 42.5: halves go up
        {640, 400, 30, 20, 35.0, 35.0},
    };
    for (const Row& r : rows) {
        int nLarge = 0, nSmall = 0;
        referenceMarkSizes(r.w, r.h, nLarge, nSmall);
        EXPECT_EQ(nLarge, r.nLarge) << r.w << "x" << r.h;
        EXPECT_EQ(nSmall, r.nSmall) << r.w << "x" << r.h;
        EXPECT_DOUBLE_EQ(calibrationMargin(r.w, r.h, false), r.dMarginPlain) << r.w << "x" << r.h;
        EXPECT_DOUBLE_EQ(calibrationMargin(r.w, r.h, true), r.dMarginScaled) << r.w << "x" << r.h;
    }
}

TEST(ScreenDpi, ReadsTheScreenOrFallsBackTo96)
{
    EXPECT_EQ(screenDpi(FakeScreens({QRect(0, 0, 10, 10)}, 0, 144)), 144);
    // No screen at all, and a DPI of 0, must still give a usable divisor.
    EXPECT_EQ(screenDpi(FakeScreens({}, 0, 0)), 96);
    EXPECT_GT(screenDpi(), 0);  // the real (offscreen) screen
}

TEST(DpiWidgets, FontsScaleDownAboveBaseDpi)
{
    struct Row {
        int nDpi;
        double dBefore, dAfter;
    };
    // The size is multiplied by 96 / DPI: 9 * 96 / 120 = 7.2 and 12 * 96 / 144 = 8.
    const Row rows[] = {{96, 9.0, 9.0}, {120, 9.0, 7.2}, {144, 12.0, 8.0}, {192, 10.0, 5.0}};
    for (const Row& r : rows) {
        QWidget w;
        QFont f = w.font();
        f.setPointSizeF(r.dBefore);
        w.setFont(f);
        scaleFontForDpi(&w, r.nDpi);
        EXPECT_NEAR(w.font().pointSizeF(), r.dAfter, 1e-9) << r.nDpi;
    }
}

// Such a font reports a point size of -1, so there is no point size to scale.
TEST(DpiWidgets, PixelSizedFontsAreLeftAlone)
{
    QWidget w;
    QFont f = w.font();
    f.setPixelSize(14);
    w.setFont(f);
    scaleFontForDpi(&w, 144);
    EXPECT_EQ(w.font().pixelSize(), 14);
}

TEST(DpiWidgets, IndicatorsPinnedOnlyAbove96)
{
    QCheckBox check;
    QRadioButton radio;
    check.setStyleSheet("color: red;");
    fixCheckIndicatorSize(&check, 96);
    fixRadioIndicatorSize(&radio, 96);
    EXPECT_EQ(check.styleSheet(), "color: red;");
    EXPECT_TRUE(radio.styleSheet().isEmpty());

    // Above 96 the fix replaces the whole style sheet: the "color: red" kept at 96 is gone
    // afterwards.
    fixCheckIndicatorSize(&check, 144);
    fixRadioIndicatorSize(&radio, 120);
    EXPECT_EQ(check.styleSheet(), "QCheckBox::indicator { width: 13px; height: 13px; }");
    EXPECT_EQ(radio.styleSheet(), "QRadioButton::indicator { width: 13px; height: 13px; }");
}

}  // namespace
