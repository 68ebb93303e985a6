/*
 * Checks ConfigStore against real files in temporary folders. A test puts down settings as text,
 * builds a store, changes values and saves, then looks at the text on disk or at what a second
 * store reads from it. Building a store reads config.ini, while param.ini waits for
 * loadParamFile(); a changed value reaches the disk only through a save that covers it. Later
 * tests put pipes, device links, oversized files and directories in the files' place, and split
 * the settings between a shared folder and the user's own. The save failure handler and
 * XDG_CONFIG_HOME outlive a single store, so the tests that set them put them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings-config-store.h"
#include "settings-ini.h"
#include "settings-test-ini.h"
#include "test-tempdir.h"

using namespace slate;

namespace {

// Each test gets a fresh, empty folder. The helpers go to the file directly and not through a
// store, so an error that reading and writing have in common cannot hide.
struct ConfigFileFixture : ::testing::Test {
    test::TempFolder folder;

    QByteArray onDisk() const { return folder.read("config.ini"); }
    void givenConfig(const QByteArray& text) const { folder.write("config.ini", text); }
    // The lines come in file order, so the lists in the tests fix the order of the keys as well as
    // their values.
    QStringList groupLines(const QString& group) const
    {
        return test::iniGroupLines(onDisk(), group);
    }
};

TEST_F(ConfigFileFixture, PathsAreInTheGivenFolder)
{
    ConfigStore store(Edition::HALVARD, folder.path());
    EXPECT_EQ(store.configFilePath(), folder.path() + "/config.ini");
    EXPECT_EQ(store.paramFilePath(), folder.path() + "/param.ini");
}

TEST_F(ConfigFileFixture, SavesWriteDecimalTextAndBooleansAsDigits)
{
    ConfigStore store(Edition::HALVARD, folder.path());
    store.setCount(2);
    store.setStartProgram(true);
    store.setRadioServer(1);
    store.setSelectServer(3);
    store.setLanguageId(7);
    store.setPenTouchMode(1);
    store.setGainAlignment(40);
    // A negative number here and a zero below: neither may be lost or taken for a value that was
    // not set.
    store.setGainFinger(-2);
    store.setAreaCountH(75);
    store.setAreaCountL(0);
    store.saveDeviceCount();
    store.saveConfiguration();
    store.savePenTouchMode();
    store.saveSensorParameters();

    EXPECT_EQ(groupLines("Device"), QStringList{"Count=2"});
    // An empty string is written as a key with nothing after the equals sign; the key is not left
    // out.
    EXPECT_EQ(groupLines("Configuration"),
              (QStringList{"LanguageID=7", "Pen_Touch_Mode=1", "Radio_Server=1",
                           "Select_Server=3", "Server_URL=", "Start_Program=1"}));
    // FingerTh_parA, FingerTh_plusB and Gain_AutoCal were not set above, so they show that a save
    // writes the defaults of its group too.
    EXPECT_EQ(groupLines("Sensor_Parameter"),
              (QStringList{"FingerTh_parA=100", "FingerTh_plusB=96", "Gain_Alignment=40",
                           "Gain_AutoCal=15", "Gain_Finger=-2"}));
    EXPECT_EQ(groupLines("Debug_Threshold"),
              (QStringList{"Area_Count_H=75", "Area_Count_L=0", "DIS_Value=1", "PixTh_SkipF=1",
                           "PixTh_X=4", "PixTh_Y=8"}));

    // And a new store reads every value back.
    ConfigStore again(Edition::HALVARD, folder.path());
    EXPECT_EQ(again.count(), 2);
    EXPECT_TRUE(again.startProgram());
    EXPECT_EQ(again.radioServer(), 1);
    EXPECT_EQ(again.selectServer(), 3);
    EXPECT_EQ(again.languageId(), 7);
    EXPECT_EQ(again.penTouchMode(), 1);
    EXPECT_EQ(again.gainAlignment(), 40);
    EXPECT_EQ(again.gainFinger(), -2);
    EXPECT_EQ(again.areaCountH(), 75);
    EXPECT_EQ(again.areaCountL(), 0);
}

TEST_F(ConfigFileFixture, FirstSensorSaveCreatesFolderAndOnlyItsGroup)
{
    // Neither level of this path exists yet; the save has to make both.
    const QString sub = folder.path() + "/Halvard/Slatekit";
    ConfigStore store(Edition::HALVARD, sub);
    store.saveSensorParameters();
    const QString text = QString::fromUtf8(folder.read("Halvard/Slatekit/config.ini"));
    // One bracket means one group: values of the other groups are not written along as defaults.
    EXPECT_EQ(text.count('['), 1) << qPrintable(text);
    EXPECT_TRUE(text.startsWith("[Sensor_Parameter]")) << qPrintable(text);
    EXPECT_TRUE(text.contains("Gain_Alignment=31"));
}

TEST_F(ConfigFileFixture, MissingKeysKeepValuesAndBadNumbersReadZero)
{
    // A key that is there but holds no number reads as 0, as with "abc" and the empty LanguageID.
    // Only an absent key keeps its default. Spaces around a number do no harm, so " 12 " reads as
    // 12.
    givenConfig("[Device]\nCount=1\n[Configuration]\nPen_Touch_Mode=abc\nLanguageID=\n"
                "Start_Program=5\n[Sensor_Parameter]\nGain_Finger= 12 \n");
    ConfigStore store(Edition::HALVARD, folder.path());
    EXPECT_EQ(store.count(), 1);
    EXPECT_TRUE(store.startProgram());  // any non-zero number
    EXPECT_EQ(store.penTouchMode(), 0);
    EXPECT_EQ(store.languageId(), 0);
    EXPECT_EQ(store.gainFinger(), 12);
    EXPECT_EQ(store.gainAlignment(), 31);  // absent: default kept
    EXPECT_EQ(store.areaCountL(), 213);
}

TEST_F(ConfigFileFixture, SaveTouchesOnlyItsOwnKeys)
{
    // Custom and the group Other are unknown to the store and have to outlive its saves.
    givenConfig("[Configuration]\nStart_Program=1\nPen_Touch_Mode=0\nAuto_Sensing=3\n"
                "Custom=kept\n[Other]\nx=1\n");
    ConfigStore store(Edition::HALVARD, folder.path());
    EXPECT_EQ(store.autoSensing(), 3);
    store.setPenTouchMode(1);
    store.setStartProgram(false);  // not saved by savePenTouchMode
    store.savePenTouchMode();
    // The save has put the keys into alphabetical order. Start_Program is still 1 on disk,
    // although the store already holds false.
    EXPECT_EQ(groupLines("Configuration"),
              (QStringList{"Auto_Sensing=3", "Custom=kept", "Pen_Touch_Mode=1",
                           "Start_Program=1"}));
    EXPECT_EQ(groupLines("Other"), QStringList{"x=1"});

    // Auto_Sensing is never written back, even by the full configuration save.
    store.saveConfiguration();
    EXPECT_TRUE(groupLines("Configuration").contains("Auto_Sensing=3"));
    // The change held back above is written now, by the save that covers it.
    EXPECT_TRUE(groupLines("Configuration").contains("Start_Program=0"));
}

TEST_F(ConfigFileFixture, TuioIsOffByDefaultAndSavedInItsOwnSection)
{
    {
        // The folder is still empty here, so these are the built-in defaults.
        ConfigStore store(Edition::HALVARD, folder.path());
        EXPECT_FALSE(store.tuio().bEnabled);
        EXPECT_EQ(store.tuio().strHost, "127.0.0.1");
        EXPECT_EQ(store.tuio().nPort, 3333);
    }
    // There is no Enabled key in this file; the save has to add it and leave Kept alone.
    givenConfig("[Configuration]\nLanguageID=3\n[TUIO]\nHost=10.0.0.7\nPort=3334\nKept=1\n");
    ConfigStore store(Edition::HALVARD, folder.path());
    EXPECT_EQ(store.tuio().strHost, "10.0.0.7");
    EXPECT_EQ(store.tuio().nPort, 3334);
    store.setTuioEnabled(true);
    store.setLanguageId(5);  // not saved with TUIO
    store.saveTuio();
    EXPECT_EQ(groupLines("TUIO"), (QStringList{"Enabled=1", "Host=10.0.0.7", "Kept=1", "Port=3334"}));
    // The language set to 5 stays in memory only, as saveTuio() writes no other section.
    EXPECT_EQ(groupLines("Configuration"), QStringList{"LanguageID=3"});
    EXPECT_TRUE(ConfigStore(Edition::HALVARD, folder.path()).tuio().bEnabled);
}

TEST_F(ConfigFileFixture, ProgramLaunchBelongsToSkylineOnly)
{
    givenConfig("[Configuration]\nProgram_Launch=/opt/board/canvas\n");
    {
        ConfigStore store(Edition::HALVARD, folder.path());
        EXPECT_TRUE(store.programLaunch().isEmpty());  // ignored on reading
        // For this edition the value is ignored on writing as well: the save below leaves the line
        // from the file as it is and does not put /elsewhere there.
        store.setProgramLaunch("/elsewhere");
        store.saveConfiguration();
        EXPECT_TRUE(groupLines("Configuration").contains("Program_Launch=/opt/board/canvas"));
    }
    {
        // The same file now read as the edition that has the setting. With a single folder given,
        // that folder also counts as the user's own, so the value is accepted.
        ConfigStore store(Edition::SKYLINE, folder.path());
        EXPECT_EQ(store.programLaunch(), "/opt/board/canvas");
        // The space must not end the value when it is read back.
        store.setProgramLaunch("/opt/other board/run");
        store.saveConfiguration();
        ConfigStore again(Edition::SKYLINE, folder.path());
        EXPECT_EQ(again.programLaunch(), "/opt/other board/run");
    }
}

TEST_F(ConfigFileFixture, NonAsciiStringsSurviveAsUtf8)
{
    ConfigStore store(Edition::SKYLINE, folder.path());
    // fromUtf8() needs the escapes stored as UTF-8 in the literal, which depends on the compiler's
    // character set for strings.
    store.setProgramLaunch(QString::fromUtf8("/opt/Tafel/Zeichenbrett \u00e4\u00f6\u00fc"));
    store.saveConfiguration();
    ConfigStore again(Edition::SKYLINE, folder.path());
    EXPECT_EQ(again.programLaunch(), store.programLaunch());
}

TEST_F(ConfigFileFixture, SaveLeavesNoTemporaryOrLockFilesBehind)
{
    ConfigStore store(Edition::HALVARD, folder.path());
    store.saveConfiguration();
    store.saveDeviceCount();
    // Hidden files are listed too, as a leftover whose name starts with a dot would otherwise go
    // unseen. The exact list also shows that param.ini is not made by these saves.
    const QStringList entries = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(entries, QStringList{"config.ini"});
}

TEST(EditionProfile, RowsByEdition)
{
    EXPECT_STREQ(editionProfile(Edition::TB72A).instanceKey, "Tracewell");
    EXPECT_STREQ(editionProfile(Edition::TB72B).instanceTitle, "Tracewell");
    EXPECT_STREQ(editionProfile(Edition::OMBRA).instanceKey, "Lumetra2");
    EXPECT_STREQ(editionProfile(Edition::OMBRA).instanceTitle, "Lumetra2");
    EXPECT_STREQ(editionProfile(Edition::ZOL).instanceKey, "Slatekit");
    EXPECT_STREQ(editionProfile(Edition::HALVARD).instanceTitle, "Slatework");
    // The name of each edition has to lead back to the same edition, so two editions cannot share
    // a name.
    for (Edition e : kAllEditions) {
        EXPECT_EQ(editionProfile(e).bShowSplash, e != Edition::SKYLINE) << editionName(e);
        Edition parsed{};
        EXPECT_TRUE(editionFromName(QString::fromLatin1(editionName(e)), &parsed));
        EXPECT_EQ(parsed, e);
    }
    // An unknown name must be refused before anything is written through the pointer, which is
    // null here.
    EXPECT_FALSE(editionFromName("NOPE", nullptr));

    EXPECT_STREQ(editionProfile(Edition::TB72A).settingsSubfolder, "/Norvik/Tracewell");
    EXPECT_STREQ(editionProfile(Edition::TB72B).settingsSubfolder, "/Norvik/Tracewell");
    EXPECT_STREQ(editionProfile(Edition::OMBRA).settingsSubfolder, "/Moravik/Lumetra 2");
    // These five editions use the same subfolder and so meet the same files under one
    // configuration home.
    for (Edition e : {Edition::HALVARD, Edition::HALOMIX, Edition::SKYLINE, Edition::RUSKA,
                      Edition::ZOL})
        EXPECT_STREQ(editionProfile(e).settingsSubfolder, "/Halvard/Slatekit") << editionName(e);
}

}  // namespace

// ---- what stands in a settings file's place

namespace {

// Two things that never give a normal end of file by themselves: opening a FIFO for reading blocks
// until a writer comes, and /dev/zero delivers bytes without end.
enum class Foreign { Fifo, SymlinkToDevice };

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct ForeignCase {
    const char* pName;
    const char* pFile;
    Foreign eKind;
};

// Puts the foreign object in place before a store exists, then runs loading and saving under a
// time limit, so that a store which waits on it fails the test.
class ForeignSettingsFile : public ::testing::TestWithParam<ForeignCase> {
protected:
    void SetUp() override
    {
        const QByteArray path = QFile::encodeName(folder.path() + '/' + GetParam().pFile);
        if (GetParam().eKind == Foreign::Fifo)
            ASSERT_EQ(::mkfifo(path.constData(), 0666), 0);
        else
            ASSERT_EQ(::symlink("/dev/zero", path.constData()), 0);
        // Kept as encoded bytes, since finishes() hands it to a system call.
        m_path = path;
    }

    // A reader that blocks on the FIFO is let go, so the failure shows
    // instead of a hung test.
    template <typename Fn>
    bool finishes(Fn fn)
    {
        // The launch policy matters: a deferred task would not start during wait_for(), and the
        // wait would not report it ready.
        auto done = std::async(std::launch::async, fn);
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            return true;
        // Opening the writing end wakes a reader that waits in open(), and closing it again gives
        // that reader an end of file. Without O_NONBLOCK this open would itself block if no reader
        // is there.
        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        // The task uses variables of the test by reference, so it has to end before the test is
        // left.
        done.wait();
        return false;
    }

    test::TempFolder folder;
    QByteArray m_path;
};

TEST_P(ForeignSettingsFile, IsSkippedAtLoadingAndReplacedBySaving)
{
    // Made on the other thread but needed afterwards, hence the pointer outside the lambda.
    std::unique_ptr<ConfigStore> pStore;
    ASSERT_TRUE(finishes([&] {
        pStore = std::make_unique<ConfigStore>(Edition::HALVARD, folder.path());
        pStore->loadParamFile();
    }));
    // The folder is empty and lives only until the end of this statement. That is enough, as the
    // store reads its file while it is built.
    const ConfigStore defaults(Edition::HALVARD, test::TempFolder().path());
    EXPECT_EQ(pStore->count(), defaults.count());
    EXPECT_EQ(pStore->lensSelect(), defaults.lensSelect());
    // Tells a skipped file from one that was read and happened to hold the defaults.
    EXPECT_FALSE(pStore->paramFileLoaded());

    pStore->setCount(2);
    pStore->setLensSelect(1);
    ASSERT_TRUE(finishes([&] {
        pStore->saveDeviceCount();
        pStore->saveParamFile();
    }));
    const QFileInfo saved(QFile::decodeName(m_path));
    EXPECT_TRUE(saved.isFile());
    // Needed beside isFile(), which follows links: a link to a regular file would pass the first
    // check.
    EXPECT_FALSE(saved.isSymLink());
    // Both files are read again, the one that replaced the foreign object and the one saved in the
    // usual way.
    ConfigStore reloaded(Edition::HALVARD, folder.path());
    reloaded.loadParamFile();
    EXPECT_EQ(reloaded.count(), 2);
    EXPECT_EQ(reloaded.lensSelect(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ForeignSettingsFile,
    ::testing::Values(ForeignCase{"ConfigFifo", "config.ini", Foreign::Fifo},
                      ForeignCase{"ParamFifo", "param.ini", Foreign::Fifo},
                      ForeignCase{"ConfigLinkToDevice", "config.ini", Foreign::SymlinkToDevice},
                      ForeignCase{"ParamLinkToDevice", "param.ini", Foreign::SymlinkToDevice}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.pName); });

}  // namespace

// ---- bounds and failing saves

namespace {

// bRead says whether a file of nBytes is still read; if not, the defaults are expected.
struct SizeCase {
    const char* pName;
    qint64 nBytes;
    bool bRead;
};

class SettingsFileSize : public ::testing::TestWithParam<SizeCase> {
protected:
    test::TempFolder folder;
};

TEST_P(SettingsFileSize, OverTheBoundIsSkippedWithDefaultsKept)
{
    // The setting stands at the very start of the file. Reading only the first part of a file that
    // is too large would still find it, and the test would show that.
    folder.write("config.ini", test::paddedTo("[Device]\nCount=2\n", GetParam().nBytes));
    folder.write("param.ini", test::paddedTo("[Configuration]\nLensSelect=0\n", GetParam().nBytes));
    ConfigStore store(Edition::HALVARD, folder.path());
    store.loadParamFile();
    const ConfigStore defaults(Edition::HALVARD, test::TempFolder().path());
    EXPECT_EQ(store.count(), GetParam().bRead ? 2 : defaults.count());
    EXPECT_EQ(store.lensSelect(), GetParam().bRead ? 0 : defaults.lensSelect());
    EXPECT_EQ(store.paramFileLoaded(), GetParam().bRead);
}

// The bound itself is still allowed and one byte more is not. The last case, 40 << 20, is 41943040
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsFileSize,
    ::testing::Values(SizeCase{"AtTheBound", kSettingsFileMaxBytes, true},
                      SizeCase{"OneByteOver", kSettingsFileMaxBytes + 1, false},
                      SizeCase{"FortyMegabytes", 40 << 20, false}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.pName); });

TEST_F(ConfigFileFixture, UnwritablePathIsToldOnceAndTheSavesWaitForIt)
{
    // A directory with something in it can be neither replaced by a rename nor removed by a plain
    // rmdir. Unlike missing permissions, this also holds for root.
    ASSERT_TRUE(QDir(folder.path()).mkpath("config.ini/in-the-way"));
    int nTold = 0;
    SettingsWriteStatus eTold = SettingsWriteStatus::Written;
    // The handler refers to local variables, so it is taken out again at the end of the test,
    // before they go.
    setSettingsSaveFailureHandler([&](const QString&, SettingsWriteStatus e) {
        ++nTold;
        eTold = e;
    });
    ConfigStore store(Edition::HALVARD, folder.path());
    store.setCount(2);
    store.saveDeviceCount();
    store.setPenTouchMode(1);
    store.savePenTouchMode();
    store.saveSensorParameters();
    // Three saves failed on the same path, but the user is told only once.
    EXPECT_EQ(nTold, 1);
    EXPECT_EQ(eTold, SettingsWriteStatus::NotWritable);
    EXPECT_TRUE(QFileInfo(folder.path() + "/config.ini/in-the-way").isDir());

    // Cleared: the next save writes what waited, and a new failure is told again.
    ASSERT_TRUE(QDir(folder.path() + "/config.ini").removeRecursively());
    // Only the sensor parameters are saved here, yet the device count and the pen mode from the
    // failed saves have to reach the file as well.
    store.saveSensorParameters();
    const ConfigStore reread(Edition::HALVARD, folder.path());
    EXPECT_EQ(reread.count(), 2);
    EXPECT_EQ(reread.penTouchMode(), 1);
    // The successful save in between ends the silence, so the same obstacle counts as a new
    // failure and nTold goes from 1 to 2.
    ASSERT_TRUE(QFile::remove(folder.path() + "/config.ini"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("config.ini/in-the-way"));
    store.saveDeviceCount();
    EXPECT_EQ(nTold, 2);
    setSettingsSaveFailureHandler(nullptr);
}

}  // namespace

// ---- what only the user may choose

namespace {

// The first folder given to a store is the shared one, the second the user's own. Most settings
// may come from the first; those tested here may not.
struct OwnAndSharedFolders : ::testing::Test {
    test::TempFolder shared;
    test::TempFolder own;
};

TEST_F(OwnAndSharedFolders, ProgramLaunchComesOnlyFromTheUsersOwnFile)
{
    shared.write("config.ini", "[Configuration]\nProgram_Launch=/tmp/planted\nLanguageID=3\n");
    ConfigStore store(Edition::SKYLINE, shared.path(), own.path());
    // The language comes from the same shared file, which proves the file was read and only
    // Program_Launch was passed over.
    EXPECT_EQ(store.languageId(), 3);
    EXPECT_TRUE(store.programLaunch().isEmpty());

    store.setProgramLaunch("/opt/board/canvas");
    store.saveConfiguration();
    EXPECT_TRUE(test::iniGroupLines(own.read("config.ini"), "Configuration").contains("Program_Launch=/opt/board/canvas"));
    // The new value went to the user's own file alone, so other users of the shared folder do not
    // get it.
    EXPECT_FALSE(shared.read("config.ini").contains("/opt/board/canvas"));
    EXPECT_EQ(ConfigStore(Edition::SKYLINE, shared.path(), own.path()).programLaunch(), "/opt/board/canvas");
}

TEST_F(OwnAndSharedFolders, TouchInputComesOnlyFromTheUsersOwnFile)
{
    shared.write("config.ini", "[Input]\nTouch_Input=1\n");
    ConfigStore store(Edition::HALVARD, shared.path(), own.path());
    // The shared file says 1, but turning touch input on is left to the user's own file.
    EXPECT_FALSE(store.touchInput());

    store.setTouchInput(true);
    store.saveTouchInput();
    EXPECT_TRUE(test::iniGroupLines(own.read("config.ini"), "Input").contains("Touch_Input=1"));
    // Compares the whole text, so even a rewrite with the same values in another form would show.
    EXPECT_EQ(shared.read("config.ini"), "[Input]\nTouch_Input=1\n");  // untouched
    EXPECT_TRUE(ConfigStore(Edition::HALVARD, shared.path(), own.path()).touchInput());
}

// The choice as an earlier version kept it, for every edition in one file
// under the user's configuration home.
struct FormerInputCase {
    const char* name;
    const char* pOwnConfig;     // nullptr: no own config.ini yet
    const char* pFormerFile;    // nullptr: no former file
    bool bFormerIsLink;         // the former file a link to such a file
    // What a store answers when it first meets these files.
    bool bChosen;
    const char* pOwnInputLine;  // the own file's [Input] line afterwards; nullptr: none
};

// A stored 0 is a choice too, so it wins over the former 1. The row with Program_Launch shows that
// taking over adds to an existing own file and does not replace it.
const FormerInputCase kFormerInputCases[] = {
    {"TakenOverWhenTheOwnFileHasNone", nullptr, "[Input]\nTouch_Input=1\n", false, true, "Touch_Input=1"},
    {"TakenOverBesideOtherOwnKeys", "[Configuration]\nProgram_Launch=x\n", "[Input]\nTouch_Input=1\n", false, true,
     "Touch_Input=1"},
    {"OwnChoiceWins", "[Input]\nTouch_Input=0\n", "[Input]\nTouch_Input=1\n", false, false, "Touch_Input=0"},
    {"FormerFileWithoutTheKey", nullptr, "[Input]\nOther=1\n", false, false, nullptr},
    {"NoFormerFile", nullptr, nullptr, false, false, nullptr},
    {"LinkNotFollowed", nullptr, "[Input]\nTouch_Input=1\n", true, false, nullptr},
};

// Points XDG_CONFIG_HOME at a temporary folder, so the former file is looked for there and not in
// the home of whoever runs the test.
class FormerInputFile : public ::testing::TestWithParam<FormerInputCase> {
protected:
    void SetUp() override
    {
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }
    // A variable that was not set comes back empty, which the XDG rules treat the same as unset.
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_savedConfigHome); }

    // The user's own folder of the edition, below the configuration home.
    static constexpr char kOwn[] = "Halvard/Slatekit/";
    QString ownFolder() const { return home.path() + '/' + kOwn; }
    // Builds a new store on each call, so each call reads the files again. The final slash is cut
    // off to give the path of the edition's folder under the configuration home; in another folder
    // the former file would be ignored.
    ConfigStore store() const { return ConfigStore(Edition::HALVARD, shared.path(), ownFolder().chopped(1)); }

    test::TempFolder home;
    test::TempFolder shared;

private:
    QByteArray m_savedConfigHome;
};

TEST_P(FormerInputFile, IsReadOnceWhenTheOwnFileHoldsNoChoice)
{
    const FormerInputCase& c = GetParam();
    const QString strOwnConfig = QString(kOwn) + "config.ini";
    const QString strFormer = home.path() + "/slatework/input.ini";
    if (c.pOwnConfig)
        home.write(strOwnConfig, c.pOwnConfig);
    // The content goes into another file and the link stands at the former path, so only following
    // the link could lead to the choice.
    if (c.pFormerFile && c.bFormerIsLink) {
        home.write("elsewhere.ini", c.pFormerFile);
        ASSERT_TRUE(QDir().mkpath(home.path() + "/slatework"));
        ASSERT_TRUE(QFile::link(home.path() + "/elsewhere.ini", strFormer));
    } else if (c.pFormerFile) {
        home.write("slatework/input.ini", c.pFormerFile);
    }
    const QString strFormerData = c.bFormerIsLink ? "elsewhere.ini" : "slatework/input.ini";
    // Taken before the first store is built, to check later that taking over only reads the former
    // file.
    const QByteArray formerBefore = home.read(strFormerData);

    // No save is called in this test: building the store is enough to carry the choice into the
    // own file, as the lines checked next show.
    EXPECT_EQ(store().touchInput(), c.bChosen);
    const QStringList ownInput = test::iniGroupLines(home.read(strOwnConfig), "Input");
    if (c.pOwnInputLine)
        EXPECT_EQ(ownInput, QStringList{c.pOwnInputLine});
    else
        EXPECT_TRUE(ownInput.isEmpty()) << ownInput.join(' ').toStdString();
    if (c.pOwnConfig && QByteArray(c.pOwnConfig).contains("Program_Launch"))
        EXPECT_TRUE(home.read(strOwnConfig).contains("Program_Launch=x"));
    EXPECT_EQ(home.read(strFormerData), formerBefore);

    // Once taken over, a later change of the former file is no longer read.
    if (c.pFormerFile && !c.bFormerIsLink) {
        home.write("slatework/input.ini", "[Input]\nTouch_Input=0\n");
        // Where 1 was taken over, the answer stays true although the former file now says 0. With
        // the own choice 0, or with no line in the own file, it is false.
        EXPECT_EQ(store().touchInput(), c.pOwnInputLine && QByteArray(c.pOwnInputLine).endsWith("=1"));
    }
    // Nothing may be carried into the shared folder, where it would count for other users.
    EXPECT_TRUE(shared.read("config.ini").isEmpty());
}

// A store on another folder (a test's, a copy) leaves the former file alone.
TEST(FormerInputFileElsewhere, IsNotTakenIntoAFolderOtherThanTheUsersOwn)
{
    test::TempFolder home;
    test::TempFolder shared;
    test::TempFolder other;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    home.write("slatework/input.ini", "[Input]\nTouch_Input=1\n");
    // The former file holds a 1 and the configuration home points to it; only the own folder lies
    // elsewhere, and that alone has to prevent the takeover.
    const bool bChosen = ConfigStore(Edition::HALVARD, shared.path(), other.path()).touchInput();
    // Put back before the checks, as the store has done its reading by then.
    qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_FALSE(bChosen);
    EXPECT_TRUE(other.read("config.ini").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(OwnAndSharedFolders, FormerInputFile, ::testing::ValuesIn(kFormerInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OwnAndSharedFolders, UserAreaNoticeIsRememberedPerModuleInTheOwnFolder)
{
    const SerialBytes first{'S', 'W', '1'};
    const SerialBytes second{'S', 'W', '2'};
    {
        // Remembering works on a const store and needs no save call: the notice has to be on disk
        // when this block ends, for the next store to find it.
        const ConfigStore store(Edition::HALVARD, shared.path(), own.path());
        EXPECT_FALSE(store.userAreaNoticeGiven(first));
        store.rememberUserAreaNotice(first);
    }
    const ConfigStore later(Edition::HALVARD, shared.path(), own.path());
    EXPECT_TRUE(later.userAreaNoticeGiven(first));
    EXPECT_FALSE(later.userAreaNoticeGiven(second));
    later.rememberUserAreaNotice(second);
    // The second serial is added to the first and does not take its place.
    EXPECT_TRUE(later.userAreaNoticeGiven(first));
    EXPECT_TRUE(later.userAreaNoticeGiven(second));
    EXPECT_FALSE(QFileInfo::exists(shared.path() + "/notices.ini"));
}

}  // namespace
