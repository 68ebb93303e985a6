// config.ini [Pen_Parallax]: the pen's emitter height, the board's width and
// the pen check's measurement.
#include <gtest/gtest.h>

#include "settings-config-store.h"
#include "settings-test-ini.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// Feeds a ConfigStore hand-written [Pen_Parallax] text from a temporary folder and compares its
// getters with the edition and board defaults. Loading happens as the store is built, so a file
// has to be written before its store and a changed file needs a new one. The first case also
// saves, then checks the result both as raw lines and through a second store.
TEST(PenParallaxConfig, DefaultsSaveAndLoadTouchOnlyTheirOwnKeys)
{
    test::TempFolder folder;
    folder.write("config.ini", "[Pen_Parallax]\nOther=keep\n[Device]\nCount=1\n");
    {
        ConfigStore store(Edition::HALVARD, folder.path());
        EXPECT_TRUE(store.parallaxCorrection());
        EXPECT_EQ(store.emitterHeightMm(), editionProfile(Edition::HALVARD).dPenEmitterHeightMm);
        EXPECT_EQ(store.boardWidthMm(), kDefaultBoardWidthMm);
        EXPECT_EQ(store.measuredEmitterHeightPx(), 0.0);
        // 4.5, 3.25 and 2040 are exact in binary, so they come back from text unchanged and the
        // plain equality checks below hold.
        store.setParallaxCorrection(false);
        store.setEmitterHeightMm(4.5);
        store.setBoardWidthMm(2040.0);
        store.setMeasuredEmitterHeightPx(3.25);
        store.savePenParallax();
    }
    EXPECT_EQ(test::iniGroupLines(folder.read("config.ini"), "Pen_Parallax"),
              (QStringList{"Board_Width_mm=2040", "Correction=0", "Emitter_Height_mm=4.5",
                           "Measured_Height_px=3.25", "Other=keep"}));
    EXPECT_EQ(test::iniGroupLines(folder.read("config.ini"), "Device"), QStringList{"Count=1"});
    const ConfigStore again(Edition::HALVARD, folder.path());
    EXPECT_FALSE(again.parallaxCorrection());
    EXPECT_EQ(again.emitterHeightMm(), 4.5);
    EXPECT_EQ(again.boardWidthMm(), 2040.0);
    EXPECT_EQ(again.measuredEmitterHeightPx(), 3.25);
}

TEST(PenParallaxConfig, ValuesOutOfRangeOrNotNumbersKeepTheDefaults)
{
    test::TempFolder folder;
    folder.write("config.ini", "[Pen_Parallax]\nEmitter_Height_mm=-2\nBoard_Width_mm=17\n"
                               "Measured_Height_px=nan\n");
    const ConfigStore store(Edition::HALVARD, folder.path());
    EXPECT_EQ(store.emitterHeightMm(), editionProfile(Edition::HALVARD).dPenEmitterHeightMm);
    EXPECT_EQ(store.boardWidthMm(), kDefaultBoardWidthMm);
    // NaN equals nothing, not even itself, so this fails if it got through.
    EXPECT_EQ(store.measuredEmitterHeightPx(), 0.0);
    // 17 above lies under the accepted widths and 1e9 lies over them, so the two files try both
    // ends of the range; mm does not parse as a number at all.
    folder.write("config.ini", "[Pen_Parallax]\nEmitter_Height_mm=mm\nBoard_Width_mm=1e9\n");
    const ConfigStore other(Edition::HALVARD, folder.path());
    EXPECT_EQ(other.emitterHeightMm(), editionProfile(Edition::HALVARD).dPenEmitterHeightMm);
    EXPECT_EQ(other.boardWidthMm(), kDefaultBoardWidthMm);
}

}  // namespace
