// The setup wizard's pages, what they change in the store and what they tell
// the main window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "dialogs-forwards.h"
#include "dialogs-test-support.h"
#include "dialogs-setup-wizard.h"
#include "settings-input-choices.h"

using namespace slate;

namespace {

// Answers the wizard's questions as scripted and remembers them.
class ScriptedPrompts final : public WizardPrompts {
public:
    // Answer to the next questions until a test changes it: 0 is the first button, 1 the second,
    // -1 a box closed without either.
    int nAnswer = 0;
    QString strProgram;
    QStringList asked;
    int askApply(const QString& strTitle, const QString& strText, const QString& strButton0,
                 const QString& strButton1) override
    {
        // Title, text and both buttons become one string, so a test compares a whole question at
        // once, as in "C1|M5|C14|C13".
        asked << QStringList{strTitle, strText, strButton0, strButton1}.join('|');
        return nAnswer;
    }
    QString chooseProgram() override
    {
        asked << QStringLiteral("chooseProgram");
        return strProgram;
    }
};

// Member order matters: members are destroyed from last to first, so the spies go before the
// wizard they watch, and the wizard goes before the prompts and the store it works with.
struct WizardFixture : ::testing::Test {
    // In place before build() runs, because the wizard picks up its texts and font when it is
    // constructed.
    test::KeyTexts texts;
    std::unique_ptr<test::TempStore> store;
    // Points into store and owns nothing; build() sets it anew.
    ConfigStore* pConfig = nullptr;
    ScriptedPrompts prompts;
    std::unique_ptr<SetupWizard> wizard;
    test::RecordingOps ops;
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;

    // Must run before the other helpers. A second call replaces store, wizard and spies, so
    // pointers taken from child() earlier are then dead and the signal counts start again at zero.
    void build(Edition eEdition = Edition::HALVARD, const ScreenProvider& screens = qtScreenProvider())
    {
        store = std::make_unique<test::TempStore>(eEdition);
        pConfig = store->config.get();
        ConfigLanguageContext context{pConfig, nullptr};
        wizard = std::make_unique<SetupWizard>(nullptr, &context, prompts, screens);
        spies["firm"] = std::make_unique<QSignalSpy>(wizard.get(), &SetupWizard::workingDoneFirm);
        spies["file"] = std::make_unique<QSignalSpy>(wizard.get(), &SetupWizard::workingDoneFile);
        spies["display"] = std::make_unique<QSignalSpy>(wizard.get(), &SetupWizard::reStartDisplay);
        spies["manual"] = std::make_unique<QSignalSpy>(wizard.get(), &SetupWizard::reStartMCalibration);
        spies["auto"] = std::make_unique<QSignalSpy>(wizard.get(), &SetupWizard::reStartACalibration);
        spies["change"] = std::make_unique<QSignalSpy>(wizard.get(), &SetupWizard::changeDevice);
        spies["lp"] = std::make_unique<QSignalSpy>(wizard.get(), &SetupWizard::startLPMenu);
        spies["close"] = std::make_unique<QSignalSpy>(wizard.get(), &SetupWizard::callClose);
        // The main window's answers to the two that change stored data.
        QObject::connect(wizard.get(), &SetupWizard::changeDevice, wizard.get(),
                         [this] { pConfig->swapCameraRecords(); });
        // The recording ops show where the flags went: with one module writeModuleFlags() appears
        // in ops.calls, with two the list stays empty. The wizard is also the receiver, so the
        // connection ends with it.
        QObject::connect(wizard.get(), &SetupWizard::workingDoneFirm, wizard.get(),
                         [this] { forwardUpdateConfigFirm(ops, *pConfig); });
    }
    // May be called again on the same wizard to stand for a later visit. Values a test puts into
    // pConfig before this call are what initWizard loads into the controls.
    void open(bool bFirstRun, int nCount = 1)
    {
        pConfig->setCount(nCount);
        wizard->initWizard(bFirstRun, nCount, "1.2");
        wizard->show();
    }
    // Counts from build() on, not from the last open(), so two visits that both end the program
    // give 2.
    int emitted(const char* name) { return int(spies[name]->count()); }
    // Signals other than those named stayed quiet.
    void expectOnly(std::initializer_list<const char*> names)
    {
        // A named signal is merely allowed here; whether it really came has to be checked with
        // emitted(). restartRequested is not among the spies and needs one of its own.
        for (const auto& [name, spy] : spies) {
            bool bAllowed = false;
            for (const char* n : names)
                bAllowed = bAllowed || name == n;
            if (!bAllowed) {
                EXPECT_EQ(spy->count(), 0) << name;
            }
        }
    }
    // EXPECT_NE is used because ASSERT needs a function returning void. An unknown name is
    // reported as a failure and the caller still gets the null pointer.
    template <typename T>
    T* child(const char* name) const
    {
        T* p = wizard->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    // Near the left edge: a check box reacts only on its indicator and text.
    void click(const char* name)
    {
        // QAbstractButton is the common base of push buttons, radio buttons and check boxes, so
        // one helper serves all three.
        QAbstractButton* p = child<QAbstractButton>(name);
        QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(8, p->height() / 2));
    }
    // Counts from zero: 0 is what the tests call page 1, and 2 is the last page.
    int page() const { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
};

// The expected strings are text keys, not wording, which ties each widget to one entry. Language
// names count from 1 while the list counts from 0: item 22 shows L23, and the current index 6
// gives L7.
TEST_F(WizardFixture, TextsComeFromTheLanguageFile)
{
    build();
    open(false);
    EXPECT_EQ(wizard->windowTitle(), "C1");
    EXPECT_EQ(child<QPushButton>("pushPre")->text(), "C11");
    EXPECT_FALSE(child<QPushButton>("pushPre")->isEnabled());
    EXPECT_EQ(child<QPushButton>("pushNext")->text(), "C12");
    EXPECT_EQ(child<QPushButton>("pushCancel")->text(), "C13");
    EXPECT_EQ(child<QGroupBox>("groupLens")->title(), "C25");
    EXPECT_EQ(child<QRadioButton>("radioTALens")->text(), "C21");
    EXPECT_EQ(child<QRadioButton>("radioTULens")->text(), "C18");
    EXPECT_EQ(child<QCheckBox>("checkAutoStart")->text(), "C5");
    EXPECT_EQ(child<QCheckBox>("checkCelling")->text(), "C19");
    EXPECT_EQ(child<QLabel>("labelUseL")->text(), "L7");
    EXPECT_EQ(child<QComboBox>("comboLanguage")->count(), 23);
    EXPECT_EQ(child<QComboBox>("comboLanguage")->itemText(22), "L23");
    EXPECT_EQ(child<QTextEdit>("textEditInfo1")->toPlainText(), "M9");
    const QTextBlockFormat info = child<QTextEdit>("textEditInfo1")->document()->firstBlock().blockFormat();
    EXPECT_EQ(info.lineHeightType(), QTextBlockFormat::FixedHeight);
    EXPECT_EQ(info.lineHeight(), 20.0);
    EXPECT_EQ(info.alignment(), Qt::AlignJustify);
    EXPECT_EQ(child<QPushButton>("pushView")->text(), "T2");
    EXPECT_EQ(child<QLabel>("labelInfo3")->text(), "M11");
    EXPECT_EQ(child<QTextEdit>("textEditInfo3")->toPlainText(), "M13");
    EXPECT_EQ(child<QTextEdit>("textEditInfo4")->toPlainText(), "M12");
    EXPECT_EQ(child<QPushButton>("pushAutoCalib")->text(), "C16");
    EXPECT_EQ(child<QPushButton>("pushManualCalib")->text(), "C15");
    EXPECT_EQ(pConfig->languageId(), 7) << "current language index + 1";
    EXPECT_EQ(wizard->size(), QSize(560, 450));
    // The left-to-right counterpart of the mirroring test below.
    EXPECT_EQ(child<QGroupBox>("groupLens")->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(wizard->font().family(), "Tahoma");
}

// The picture's width sits with the mounting on page 1 and is stored once
// entered, where the next start reads it.
TEST_F(WizardFixture, BoardWidthIsShownAndStoredOnceEntered)
{
    build();
    open(false);
    QSpinBox* pWidth = child<QSpinBox>("spinBoardWidth");
    ASSERT_NE(pWidth, nullptr);
    EXPECT_EQ(child<QLabel>("labelBoardWidth")->text(), LanguageTexts::penCheckText(11));
    EXPECT_EQ(pWidth->value(), int(kDefaultBoardWidthMm));
    EXPECT_TRUE(pWidth->isVisibleTo(wizard.get()));
    pWidth->setValue(2400);
    // setValue() from code does not emit editingFinished, which is what stores the width, so the
    // test emits it as leaving the field would.
    emit pWidth->editingFinished();
    EXPECT_EQ(pConfig->boardWidthMm(), 2400.0);
    // A second store on the same folder has to read the file, so this shows the width was written
    // and not just kept in pConfig.
    ConfigStore reread(Edition::HALVARD, pConfig->folder());
    reread.loadConfig();
    EXPECT_EQ(reread.boardWidthMm(), 2400.0);
    // A spin box clamps to its range: 1 lies below the minimum and becomes the minimum.
    pWidth->setValue(1);
    EXPECT_EQ(pWidth->value(), int(kBoardWidthMinMm)) << "only widths the settings accept";
}

TEST_F(WizardFixture, RightToLeftLanguagesMirrorTheWholeWindow)
{
    // Geometry of the named widgets in a left-to-right build, the reference the mirrored positions
    // are worked out from.
    std::map<std::string, QRect> leftToRight;
    build();
    // Names starting with qt_ belong to Qt's own inner widgets and can occur more than once, so
    // they would overwrite one another in the map.
    for (QWidget* pWidget : wizard->findChildren<QWidget*>())
        if (!pWidget->objectName().isEmpty() && !pWidget->objectName().startsWith("qt_"))
            leftToRight[pWidget->objectName().toStdString()] = pWidget->geometry();
    // Two right-to-left languages, at list indexes 0 and 7, stored as ids 1 and 8.
    for (int nIndex : {0, 7}) {
        // Has to exist before build(), and lasts for one turn of the loop.
        test::KeyTexts rightToLeft(nIndex);
        build();
        open(false);
        EXPECT_EQ(wizard->layoutDirection(), Qt::RightToLeft);
        for (const char* name : {"groupLens", "groupBasic", "groupLanguage", "groupUpdate", "groupAdjust",
                                 "groupCalib"})
            EXPECT_EQ(child<QWidget>(name)->layoutDirection(), Qt::RightToLeft) << nIndex << name;
        // Each control sits where its mirror image in its parent would.
        for (const char* name : {"pushNext", "pushCancel", "pushPre", "groupLens", "groupBasic", "radioTALens",
                                 "checkAutoStart", "comboLanguage", "pushAutoCalib", "textEditInfo3"}) {
            const QWidget* pWidget = child<QWidget>(name);
            const QRect was = leftToRight.at(name);
            // QRect::right() is x + width - 1, hence the extra - 1. In a parent 560 wide, a
            // control at x 10 with width 100 has right() 109 and moves to 560 - 109 - 1 = 450,
            // which leaves the same 10 pixels on the other side.
            EXPECT_EQ(pWidget->geometry(),
                      QRect(pWidget->parentWidget()->width() - was.right() - 1, was.y(), was.width(), was.height()))
                << nIndex << name;
        }
        EXPECT_GT(child<QWidget>("pushPre")->x(), child<QWidget>("pushNext")->x()) << "Back on the right";
        EXPECT_EQ(pConfig->languageId(), nIndex + 1);
    }
}

TEST_F(WizardFixture, KoreanTakesAFaceWithHangul)
{
    // Index 14 is the Korean entry. The wizard is not opened here, so the font must already be
    // chosen in its constructor.
    test::KeyTexts korean(14);
    build();
    EXPECT_EQ(wizard->font().family(), "Malgun Gothic");
}

TEST_F(WizardFixture, AboveNinetySixDpiFontsShrinkAndIndicatorsArePinned)
{
    const test::FakeScreens screens({QRect(0, 0, 1920, 1080)}, 0, 144);
    build(Edition::SKYLINE, screens);
    // 144 dpi is 1.5 times 96, so sizes are divided by 1.5: 6.0 stands for 9 points, and 16 points
    // become about 10.67.
    EXPECT_DOUBLE_EQ(wizard->font().pointSizeF(), 6.0);
    EXPECT_NEAR(child<QLabel>("labelAppName")->font().pointSizeF(), 16.0 / 1.5, 1e-9);
    // The indicators get a fixed size in pixels, so they do not follow the resolution as the fonts
    // do.
    for (const char* name : {"radioTBLens", "radioTULens", "radioTALens", "radioTB72", "radioTB72b"})
        EXPECT_EQ(child<QWidget>(name)->styleSheet(), "QRadioButton::indicator { width: 13px; height: 13px; }")
            << name;
    for (const char* name : {"checkAutoStart", "checkCelling", "checkRear", "checkChangeDevice", "checkTouchInput"})
        EXPECT_EQ(child<QWidget>(name)->styleSheet(), "QCheckBox::indicator { width: 13px; height: 13px; }")
            << name;
}

TEST_F(WizardFixture, TouchInputIsTheUsersOwnChoiceInTheRearBoxsPlace)
{
    build();
    open(false);
    QCheckBox* pTouch = child<QCheckBox>("checkTouchInput");
    EXPECT_EQ(pTouch->text(), "IN1");
    EXPECT_TRUE(pTouch->isVisible());
    // Both boxes share one place, which works because checkRear stays hidden.
    EXPECT_EQ(pTouch->geometry(), child<QCheckBox>("checkRear")->geometry());
    EXPECT_FALSE(pTouch->isChecked());
    // A click is in effect at once and saved in the user's own settings.
    click("checkTouchInput");
    EXPECT_TRUE(InputChoices::instance().touchInputChosen());
    // A new store on the same folder, so the value comes from the file and not from the wizard's
    // own store.
    EXPECT_TRUE(ConfigStore(Edition::HALVARD, store->folder.path()).touchInput());
    EXPECT_TRUE(store->configFile().contains("Touch_Input=1"));
    // Switching off has to reach the file as well, or the old 1 would come back at the next start.
    click("checkTouchInput");
    EXPECT_FALSE(InputChoices::instance().touchInputChosen());
    EXPECT_FALSE(ConfigStore(Edition::HALVARD, store->folder.path()).touchInput());
}

TEST_F(WizardFixture, HiddenPartsStayHidden)
{
    build();
    open(false);
    // isHidden() is true for a widget that was hidden itself. isVisible() would also be false for
    // one that merely sits on a page not shown now, so it could not prove this.
    for (const char* name : {"radioTBLens", "radioTB72", "radioTB72b", "checkRear", "groupUpdate",
                             "labelHWVersion", "labelSWVersion", "groupProgramLaunch", "labelIcon",
                             "labelAppName"})
        EXPECT_TRUE(child<QWidget>(name)->isHidden()) << name;
    // The first visible lens radio takes the hidden one's place.
    EXPECT_EQ(child<QWidget>("radioTALens")->geometry(), child<QWidget>("radioTBLens")->geometry());
    EXPECT_FALSE(child<QLabel>("label")->pixmap().isNull());
}

// A stored lens number and what page 1 must show for it. The ceiling box is disabled for lens 0
// and enabled for the other rows.
struct LensRow {
    int nLensSelect;
    const char* checked;  // nullptr: none
    bool bCeilingEnabled;
};

// Joins the fixture with the row parameter, so the tests below can use build(), open() and
// GetParam() together.
class WizardLens : public WizardFixture, public ::testing::WithParamInterface<LensRow> {};

TEST_P(WizardLens, StoredLensChecksItsRadio)
{
    const LensRow& row = GetParam();
    build();
    // Set after build() and before open(), since initWizard is what carries the stored lens to the
    // radio buttons.
    pConfig->setLensSelect(row.nLensSelect);
    open(false);
    // row.checked is tested first because comparing a std::string with a null pointer is
    // undefined. In the row with nullptr no radio may be checked.
    for (const char* name : {"radioTBLens", "radioTALens", "radioTULens"})
        EXPECT_EQ(child<QRadioButton>(name)->isChecked(), row.checked && std::string(name) == row.checked)
            << name;
    EXPECT_EQ(child<QCheckBox>("checkCelling")->isEnabled(), row.bCeilingEnabled);
}

// 0, 1 and 2 have a radio button each. 7 matches none of them, so all three stay unchecked, yet
// the ceiling box is enabled.
INSTANTIATE_TEST_SUITE_P(Rows, WizardLens,
                         ::testing::Values(LensRow{0, "radioTBLens", false}, LensRow{1, "radioTALens", true},
                                           LensRow{2, "radioTULens", true}, LensRow{7, nullptr, true}));

TEST_F(WizardFixture, ChangedInstallationIsAppliedOnlyWhenTheUserAgrees)
{
    build();
    pConfig->setCheckCeiling(true);
    open(false);
    click("checkCelling");
    // The second button refuses: page 1 stays, the box keeps the user's change and the store keeps
    // the old value.
    prompts.nAnswer = 1;
    click("pushNext");
    EXPECT_EQ(prompts.asked, QStringList{"C1|M5|C14|C13"});
    EXPECT_EQ(page(), 0) << "button 1 stays on page 1";
    EXPECT_FALSE(child<QCheckBox>("checkCelling")->isChecked());
    EXPECT_TRUE(pConfig->checkCeiling());
    expectOnly({});

    // Reopened: the stored value again.
    open(false);
    // initWizard loads the controls afresh, so the refused change is gone after reopening.
    EXPECT_TRUE(child<QCheckBox>("checkCelling")->isChecked());

    click("checkCelling");
    click("radioTALens");
    // The first button applies both changes together, with a single workingDoneFirm for the two.
    prompts.nAnswer = 0;
    click("pushNext");
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(wizard->windowTitle(), "C2");
    EXPECT_FALSE(pConfig->checkCeiling());
    EXPECT_EQ(pConfig->lensSelect(), 1);
    EXPECT_EQ(emitted("firm"), 1);
    EXPECT_EQ(ops.calls, QStringList{"writeModuleFlags()"}) << "one module: flags to its EEPROM";
    expectOnly({"firm"});
}

// The third outcome of the same question. 0 applies and goes on, 1 stays on page 1, and -1 goes on
// to page 2 but drops the changes.
TEST_F(WizardFixture, BoxClosedOtherwiseGoesOnWithoutApplying)
{
    build();
    open(false);
    click("radioTALens");
    prompts.nAnswer = -1;
    click("pushNext");
    EXPECT_EQ(page(), 1);
    // The radio for lens 1 was clicked, but the store still holds 2, the value from before.
    EXPECT_EQ(pConfig->lensSelect(), 2);
    expectOnly({});
}

// Next compares the controls with the store; with no difference there is nothing to ask or to
// announce.
TEST_F(WizardFixture, UnchangedInstallationAsksNothing)
{
    build();
    open(false);
    click("pushNext");
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(page(), 1);
    expectOnly({});
}

// The rear box is hidden, so the user can neither see nor undo a difference in it. A stored true
// must therefore be loaded into the working copy, or Next would ask about a change nobody made.
TEST_F(WizardFixture, StoredRearMountingIsNoChange)
{
    build();
    pConfig->setCheckRear(true);
    open(false);
    click("pushNext");
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(page(), 1);
    EXPECT_TRUE(pConfig->checkRear());
}

TEST_F(WizardFixture, FirstRunAppliesWithoutAskingAndFinishes)
{
    build();
    open(true, 2);
    // The ceiling setting starts as true, so this click takes it away.
    click("checkCelling");
    click("pushNext");
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_FALSE(pConfig->checkCeiling());
    EXPECT_EQ(emitted("firm"), 1);
    EXPECT_TRUE(ops.calls.isEmpty()) << "two modules: the flags go to param.ini instead";
    // Applying page 1 does not end the first run; that happens when the wizard finishes on the
    // last page.
    EXPECT_TRUE(wizard->firstRun());

    click("pushNext");
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(wizard->windowTitle(), "C3");
    // The button reads C14 on the last page and goes back to C12 when the user returns to page 2.
    EXPECT_EQ(child<QPushButton>("pushNext")->text(), "C14");

    click("pushPre");
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(child<QPushButton>("pushNext")->text(), "C12");
    click("pushNext");

    // 1 means later here: the wizard finishes without a calibration.
    prompts.nAnswer = 1;
    click("pushNext");
    EXPECT_EQ(prompts.asked, QStringList{"C3|CR1|CR2|CR3"}) << "not calibrated: asked, answered later";
    EXPECT_EQ(emitted("file"), 1);
    EXPECT_TRUE(wizard->isHidden());
    EXPECT_FALSE(wizard->firstRun());
    expectOnly({"firm", "file"});
}

// One way to press OK on the last page: whether a calibration exists, the answer given, whether
// the wizard closes and whether it starts the automatic calibration.
struct FinishRow {
    // Becomes the test's name, so it must consist of letters, digits and underscores.
    const char* name;
    bool bCalibrated;
    int nAnswer;
    bool bFinished;
    bool bAutoCalibration;
};

class WizardFinish : public WizardFixture, public ::testing::WithParamInterface<FinishRow> {};

// OK on the last page at the first run: with no calibration in use the pen
// would move nothing, so the wizard asks once before it closes.
TEST_P(WizardFinish, OkWithoutCalibrationAsksOnce)
{
    const FinishRow& row = GetParam();
    build();
    open(true);
    // Sixteen corners stored for module 0 are enough to count as calibrated.
    if (row.bCalibrated)
        pConfig->setCornerCount(0, 16);
    click("pushNext");
    click("pushNext");
    // Drops whatever was asked on the way here, so the count below belongs to the last page alone.
    prompts.asked.clear();
    prompts.nAnswer = row.nAnswer;
    click("pushNext");
    EXPECT_EQ(prompts.asked.size(), row.bCalibrated ? 0 : 1);
    EXPECT_EQ(wizard->isHidden(), row.bFinished);
    EXPECT_EQ(emitted("file"), row.bFinished ? 1 : 0);
    EXPECT_EQ(emitted("auto"), row.bAutoCalibration ? 1 : 0);
    // Finishing reports through workingDoneFile; callClose is kept for ending the program.
    EXPECT_EQ(emitted("close"), 0);
    // The remaining steps need a wizard that is still open, as in the rows calibrateNow and
    // boxClosed.
    if (row.bFinished)
        return;
    // Asked once: the next OK finishes whatever came of the calibration.
    click("pushNext");
    // Still 1: the second OK closes the wizard without asking again, although no calibration was
    // stored in between.
    EXPECT_EQ(prompts.asked.size(), 1);
    EXPECT_TRUE(wizard->isHidden());
    EXPECT_EQ(emitted("file"), 1);
}

// With no calibration, 0 starts the automatic one and leaves the wizard open, 1 closes it, and -1
// does neither. The calibrated row is not asked, so its answer has no effect.
INSTANTIATE_TEST_SUITE_P(Rows, WizardFinish,
                         ::testing::Values(FinishRow{"calibrated", true, 0, true, false},
                                           FinishRow{"calibrateNow", false, 0, false, true},
                                           FinishRow{"later", false, 1, true, false},
                                           FinishRow{"boxClosed", false, -1, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rear-projection box is hidden in every edition, but a stored value
// travels with the other installation settings.
TEST_F(WizardFixture, RearMountingIsAppliedWithTheOthers)
{
    build();
    pConfig->setCheckRear(false);
    open(true);
    // setChecked() does not emit clicked, and a hidden box cannot be clicked, so the slot is
    // called by hand on the next line.
    child<QCheckBox>("checkRear")->setChecked(true);
    wizard->clickRear();
    EXPECT_FALSE(pConfig->checkRear()) << "working copy until Next";
    click("pushNext");
    EXPECT_TRUE(pConfig->checkRear());
}

// Page 1 has nothing before it, so Back must be disabled again on return and not just when the
// wizard opens.
TEST_F(WizardFixture, BackToPageOneDisablesBack)
{
    build();
    open(false);
    click("pushNext");
    EXPECT_TRUE(child<QPushButton>("pushPre")->isEnabled());
    click("pushPre");
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(wizard->windowTitle(), "C1");
    EXPECT_FALSE(child<QPushButton>("pushPre")->isEnabled());
}

TEST_F(WizardFixture, CancelAndEscapeAskBeforeTheyEndTheProgramInFirstRun)
{
    build();
    // Outside the first run, Cancel and Escape act alike: the wizard hides, with no question and
    // no signal.
    open(false);
    click("pushCancel");
    EXPECT_TRUE(wizard->isHidden());
    open(false);
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_TRUE(wizard->isHidden());
    EXPECT_TRUE(prompts.asked.isEmpty()) << "a later visit just closes";
    expectOnly({});

    open(true);
    // Going to page 2 first shows that the question carries the title of the current page, C2.
    click("pushNext");
    prompts.nAnswer = 1;
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_EQ(prompts.asked, QStringList{"C2|CR4|CR5|CR6"});
    EXPECT_TRUE(wizard->isVisible()) << "back to the setup";
    // Unlike the question on page 1, a box closed with -1 counts as staying, so a stray Escape in
    // the box cannot end the program.
    prompts.nAnswer = -1;
    click("pushCancel");
    EXPECT_TRUE(wizard->isVisible()) << "a box closed otherwise is no quit";
    EXPECT_EQ(emitted("close"), 0);

    prompts.nAnswer = 0;
    QTest::keyClick(wizard.get(), Qt::Key_Escape);
    EXPECT_TRUE(wizard->isHidden());
    EXPECT_EQ(emitted("close"), 1) << "Escape, quit confirmed";

    // The answer is still 0 from above, and the spy goes on counting, so the second confirmed quit
    // makes 2.
    open(true);
    click("pushCancel");
    EXPECT_EQ(emitted("close"), 2) << "Cancel, quit confirmed";
}

// The texts are read at start-up: choosing another language offers the new
// start it needs; choosing the current one asks nothing.
TEST_F(WizardFixture, AnotherLanguageOffersARestart)
{
    build();
    open(false);
    // This signal is not in the fixture's list, so the test watches it itself.
    QSignalSpy restart(wizard.get(), &SetupWizard::restartRequested);
    auto* pCombo = child<QComboBox>("comboLanguage");
    // activated is what Qt emits when the user picks an item, even the current one. Calls from
    // code do not emit it, so the test does.
    emit pCombo->activated(LanguageTexts::currentIndex());
    EXPECT_TRUE(prompts.asked.isEmpty());
    prompts.nAnswer = 1;
    // Changing the index stores the language, here 10 + 1 = 11. The question hangs on activated,
    // which follows on the next line.
    pCombo->setCurrentIndex(10);
    emit pCombo->activated(10);
    EXPECT_EQ(prompts.asked, QStringList{"C1|CR26|CR27|CR3"});
    EXPECT_EQ(restart.count(), 0) << "later";
    EXPECT_EQ(pConfig->languageId(), 11) << "kept for the next start";
    // The question comes again for the same item, because the running texts are still those of the
    // old language.
    prompts.nAnswer = 0;
    emit pCombo->activated(10);
    EXPECT_EQ(restart.count(), 1);
}

TEST_F(WizardFixture, EscapeOnAnOpenDropDownClosesOnlyTheDropDown)
{
    build();
    open(true);
    wizard->activateWindow();
    // The key presses need real windows on screen. The drop-down is a window of its own and is
    // waited for separately.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    auto* pCombo = child<QComboBox>("comboLanguage");
    pCombo->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pCombo->view()->window()));
    QTest::keyClick(pCombo->view(), Qt::Key_Escape);
    EXPECT_FALSE(pCombo->view()->isVisible());
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(prompts.asked.isEmpty());
    // A key that reaches the wizard while a drop-down is open is not its.
    pCombo->showPopup();
    // Sent straight to the wizard, past the focus, to reach its key handler while the list is
    // open. sendEvent() does not take ownership, so an event on the stack is fine.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(wizard.get(), &escape);
    EXPECT_TRUE(prompts.asked.isEmpty());
    pCombo->hidePopup();
    EXPECT_EQ(emitted("close"), 0);
}

TEST_F(WizardFixture, TitleBarCloseNeverEndsTheProgram)
{
    build();
    open(true);
    // Forces the native window into being, so that its removal can be checked after close().
    wizard->winId();
    wizard->close();
    EXPECT_TRUE(wizard->isHidden());
    // Qt clears this attribute when the native window is destroyed, so the check tells a real
    // close from mere hiding.
    EXPECT_FALSE(wizard->testAttribute(Qt::WA_WState_Created));
    // Even in the first run, closing this way sends no callClose, unlike a confirmed Cancel or
    // Escape.
    EXPECT_EQ(emitted("close"), 0);
}

TEST_F(WizardFixture, F10OpensTheLightPenCheckOnEveryPage)
{
    build();
    open(false);
    // Next is clicked after the first two presses, so F10 is tried once on each of the three
    // pages.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(wizard.get(), Qt::Key_F10);
        EXPECT_TRUE(wizard->isVisible());
        if (i < 2)
            click("pushNext");
    }
    EXPECT_EQ(emitted("lp"), 3);
    // A dialog normally lets Enter press a default button. On this last page that could finish the
    // wizard, so it must stay open and send nothing further.
    QTest::keyClick(wizard.get(), Qt::Key_Return);
    EXPECT_TRUE(wizard->isVisible()) << "Enter presses no default button";
    expectOnly({"lp"});
}

// The alignment button sits on page 2 and the two calibration buttons on page 3, hence the Next
// between them. Each asks the main window through its own signal.
TEST_F(WizardFixture, PageButtonsAskForAlignmentAndCalibration)
{
    build();
    open(false);
    click("pushNext");
    click("pushView");
    click("pushNext");
    click("pushAutoCalib");
    click("pushManualCalib");
    EXPECT_EQ(emitted("display"), 1);
    EXPECT_EQ(emitted("auto"), 1);
    EXPECT_EQ(emitted("manual"), 1);
    expectOnly({"display", "auto", "manual"});
}

TEST_F(WizardFixture, CameraExchangeOnlyWithTwoModulesAndOnEveryClick)
{
    build();
    open(false, 1);
    click("pushNext");
    EXPECT_TRUE(child<QCheckBox>("checkChangeDevice")->isHidden());

    // Two different versions make the exchange visible: after one swap module 0 reports 1.3, after
    // two it is back at 1.2.
    pConfig->setFirmwareVersion(0, "1.2");
    pConfig->setFirmwareVersion(1, "1.3");
    open(false, 2);
    click("pushNext");
    ASSERT_TRUE(child<QCheckBox>("checkChangeDevice")->isVisible());
    EXPECT_EQ(child<QCheckBox>("checkChangeDevice")->text(), "C28");
    // The box works as a button: what counts is the click, not the state it ends in. The fixture's
    // connection does the swap before click() returns.
    click("checkChangeDevice");
    EXPECT_EQ(pConfig->firmwareVersion(0), "1.3");
    click("checkChangeDevice");
    EXPECT_EQ(emitted("change"), 2) << "unchecking exchanges again";
    EXPECT_EQ(pConfig->firmwareVersion(0), "1.2");
}

TEST_F(WizardFixture, LanguageAndAutoStartAreStoredAtOnce)
{
    build();
    // Sets a known start, so the first click must give true and the second false.
    pConfig->setStartProgram(false);
    open(false);
    // These two settings skip the working copy used for the installation: they are in the store
    // without a click on Next.
    child<QComboBox>("comboLanguage")->setCurrentIndex(9);
    EXPECT_EQ(pConfig->languageId(), 10);
    EXPECT_EQ(wizard->windowTitle(), "C1") << "texts change at the next start";
    EXPECT_EQ(child<QLabel>("labelUseL")->text(), "L7");
    click("checkAutoStart");
    EXPECT_TRUE(pConfig->startProgram());
    click("checkAutoStart");
    EXPECT_FALSE(pConfig->startProgram());
    expectOnly({});
}

TEST_F(WizardFixture, SkylineChoosesAProgramToLaunch)
{
    build(Edition::SKYLINE);
    // Stored before open(), which copies it into the text field.
    pConfig->setProgramLaunch("/opt/board/old");
    open(false);
    ASSERT_TRUE(child<QGroupBox>("groupProgramLaunch")->isVisible());
    EXPECT_EQ(child<QGroupBox>("groupProgramLaunch")->title(), "C28");
    EXPECT_EQ(child<QTextEdit>("textEditProgramLaunch")->toPlainText(), "/opt/board/old");
    EXPECT_TRUE(child<QLabel>("label")->isHidden());
    EXPECT_EQ(child<QLabel>("labelAppName")->text(), "Skyline-MINI");

    // A chooser that returns no path must leave the shown program as it was.
    prompts.strProgram.clear();
    click("pushSelectProgramLaunch");
    EXPECT_EQ(child<QTextEdit>("textEditProgramLaunch")->toPlainText(), "/opt/board/old") << "cancelled";

    prompts.strProgram = "/opt/board/bin/whiteboard";
    click("pushSelectProgramLaunch");
    EXPECT_EQ(child<QTextEdit>("textEditProgramLaunch")->toPlainText(), "/opt/board/bin/whiteboard");
    // The chosen path is a working copy so far. It reaches the store with the other page 1
    // settings, after the same question.
    EXPECT_EQ(pConfig->programLaunch(), "/opt/board/old") << "kept until page 1 is left";
    prompts.nAnswer = 0;
    click("pushNext");
    // last() is needed because the two calls of chooseProgram were recorded in the same list.
    EXPECT_EQ(prompts.asked.last(), "C1|M5|C14|C13");
    EXPECT_EQ(pConfig->programLaunch(), "/opt/board/bin/whiteboard");
}

TEST_F(WizardFixture, TypedProgramPathIsTakenToo)
{
    build(Edition::SKYLINE);
    // In the first run Next applies without asking, so no answer has to be prepared.
    open(true);
    // Put into the field without the chooser, so Next has to take the path from the field's text.
    child<QTextEdit>("textEditProgramLaunch")->setPlainText("/opt/x/run");
    click("pushNext");
    EXPECT_EQ(pConfig->programLaunch(), "/opt/x/run");
}

}  // namespace
