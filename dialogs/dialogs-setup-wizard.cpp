/*
 * Walks an installer through three stacked pages: basic settings, camera adjustment, calibration.
 * The constructor builds and wires the controls, and initWizard then fills them from ConfigStore
 * and must run before each showing. Lens, ceiling, rear and launch program are held as working
 * copies until applyInstallation writes them; language, automatic start, touch input and board
 * width go out as soon as they are changed. Work outside the window, such as calibrating or
 * restarting, is requested by signals. Questions to the user go through WizardPrompts, whose
 * numbered answers steer the page changes.
 */
#include "dialogs-setup-wizard.h"

#include <cmath>

#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QPixmap>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>

#include "display-metrics.h"
#include "dialogs-dpi-widgets.h"
#include "dialogs-mirror-widgets.h"
#include "settings-classroom-texts.h"
#include "settings-config-store.h"
#include "settings-input-choices.h"
#include "settings-language.h"
#include "ui_dialogs-setup-wizard.h"

namespace slate {

namespace {

// The pen check's button: the tray entry's text, 12 px right of the
// automatic calibration's button.
constexpr int kPenCheckButtonText = 10;
// Text indexes for penCheckText are passed as they are, unlike the keys of configText and
// messageText, which are one higher than the index.
constexpr int kBoardWidthLabelText = 11;
// Below the language group, or below the program launch where it is shown.
constexpr int kBoardWidthTopPx = 194;
constexpr int kBoardWidthTopSkylinePx = 264;
constexpr int kBoardWidthLabelWidthPx = 265;
constexpr int kBoardWidthLabelHeightPx = 32;
constexpr int kBoardWidthSpinLeftPx = 275;
constexpr int kBoardWidthSpinWidthPx = 120;
constexpr int kBoardWidthSpinHeightPx = 24;
constexpr int kPenCheckGapPx = 12;

// CustomizeWindowHint makes Qt take the title bar's parts from this list instead of its defaults,
// so no minimise, maximise or close button is requested.
constexpr Qt::WindowFlags kWizardFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::CustomizeWindowHint;
// Zero-based, as currentIndex returns it. The id that changeLanguage stores is one higher, so this
// language is saved as 15.
constexpr int kKoreanIndex = 14;
constexpr int kInfoLineHeightPx = 20;
constexpr int kTwoModules = 2;
// Pages count from 0. clickNext parks m_nPage one past this value once the wizard is finished.
constexpr int kLastPage = 2;
// The platform's program folder: the stand-in for "Program Files".
constexpr const char* kProgramFolder = "/opt";
// The help texts are to be read, not typed into: no frame, the window's own
// background, so they do not pass for input fields.
constexpr const char* kTextBoxStyle = "QTextEdit { background-color: transparent; border: none; }";

// The prompts shown on a real screen. Both calls block until the user has answered, so a slot of
// the wizard can act on the result in its next line.
class QtWizardPrompts final : public WizardPrompts {
public:
    // Returns 0 or 1 for the button pressed and -1 when the box ended without either. Callers must
    // not read -1 as consent.
    int askApply(const QString& strTitle, const QString& strText, const QString& strButton0,
                 const QString& strButton1) override
    {
        QMessageBox box(QMessageBox::NoIcon, strTitle, strText);
        // Action roles leave the box without an escape button.
        QPushButton* pButton0 = box.addButton(strButton0, QMessageBox::ActionRole);
        QPushButton* pButton1 = box.addButton(strButton1, QMessageBox::ActionRole);
        // Enter answers with button 0, so the order in which a caller passes the two texts decides
        // what a quick Enter does.
        box.setDefaultButton(pButton0);
        box.exec();
        if (box.clickedButton() == pButton0)
            return 0;
        if (box.clickedButton() == pButton1)
            return 1;
        return -1;
    }

    // An empty string means that nothing was chosen; the caller then keeps the program it had.
    QString chooseProgram() override
    {
        QFileDialog dialog(nullptr);
        prepareProgramChooser(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().first();
    }
};

// Expects an empty box: the text goes in at the start, in front of anything already there. The
// format is set on the block before the text is inserted, so that paragraphs split off by line
// breaks in the text inherit the line height and alignment.
void insertInfoText(QTextEdit* pBox, const QString& strText)
{
    QTextCursor cursor = pBox->textCursor();
    cursor.movePosition(QTextCursor::Start);
    QTextBlockFormat format;
    format.setLineHeight(kInfoLineHeightPx, QTextBlockFormat::FixedHeight);
    format.setAlignment(Qt::AlignJustify);
    cursor.setBlockFormat(format);
    cursor.insertText(strText);
}

}  // namespace

// The non-native option comes first because Qt wants it settled before other properties of the
// dialog are changed.
void prepareProgramChooser(QFileDialog& dialog)
{
    // Qt's own dialog, in the program's language (a desktop's dialog would
    // follow the desktop's); its texts come through the application's
    // translators.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Programs here carry no ".exe"; the executable bit marks them.
    dialog.setNameFilter(classroom::text(classroom::kFilePrograms) + QStringLiteral(" (*)"));
    // AllDirs lists folders whatever the name filter says, so the user can still walk the tree;
    // files have to be executable to appear.
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::List);
    // ReadOnly takes renaming, deleting and creating folders out of the dialog, which is here for
    // picking a file and nothing else.
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setDirectory(QString::fromLatin1(kProgramFolder));
}

// Built at the first call and kept until the program ends, so a wizard may hold the reference for
// its whole life. The object has no state, so several wizards can share it.
WizardPrompts& qtWizardPrompts()
{
    static QtWizardPrompts prompts;
    return prompts;
}

// The context and its m_pConfig must not be null, as the store is read straight away. The order
// matters: setupUi creates the controls, the extra ones are added next, and font scaling and
// mirroring come last so that they cover the added ones too. Most texts and values are left to
// initWizard.
SetupWizard::SetupWizard(QWidget* parent, ConfigLanguageContext* context, WizardPrompts& prompts,
                     const ScreenProvider& screens)
    : QDialog(parent),
      ui(std::make_unique<Ui::SetupWizard>()),
      m_pConfig(context->m_pConfig),
      m_pLanguage(context->m_pLanguage),
      m_prompts(prompts)
{
    ui->setupUi(this);
    setWindowFlags(kWizardFlags);
    const bool bSkyline = m_pConfig->edition() == Edition::SKYLINE;

    if (bSkyline) {
        ui->label->hide();
        ui->labelIcon->setPixmap(QPixmap(QStringLiteral(":/images/about")));
        ui->labelAppName->setText(QStringLiteral("Skyline-MINI"));
    } else {
        ui->labelIcon->hide();
        ui->labelAppName->hide();
        ui->label->setPixmap(QPixmap(QStringLiteral(":/images/vis")));
    }

    connect(ui->pushCancel, &QPushButton::clicked, this, &SetupWizard::clickCancel);
    connect(ui->pushPre, &QPushButton::clicked, this, &SetupWizard::clickPre);
    connect(ui->pushNext, &QPushButton::clicked, this, &SetupWizard::clickNext);
    connect(ui->pushUpdate, &QPushButton::clicked, this, &SetupWizard::clickUpdate);
    connect(ui->pushView, &QPushButton::clicked, this, &SetupWizard::clickView);
    connect(ui->pushAutoCalib, &QPushButton::clicked, this, &SetupWizard::clickAutoCalib);
    connect(ui->pushManualCalib, &QPushButton::clicked, this, &SetupWizard::clickManualCalib);
    // Beside the automatic calibration, the size of its button.
    m_pPenCheck = new QPushButton(ui->groupCalib);
    m_pPenCheck->setObjectName(QStringLiteral("pushPenCheck"));
    m_pPenCheck->setGeometry(ui->pushAutoCalib->geometry().translated(ui->pushAutoCalib->width() + kPenCheckGapPx, 0));
    connect(m_pPenCheck, &QPushButton::clicked, this, &SetupWizard::startPenCheck);
    connect(ui->radioTBLens, &QRadioButton::clicked, this, &SetupWizard::clickTBLens);
    connect(ui->radioTALens, &QRadioButton::clicked, this, &SetupWizard::clickTALens);
    connect(ui->radioTULens, &QRadioButton::clicked, this, &SetupWizard::clickTULens);
    connect(ui->radioTB72, &QRadioButton::clicked, this, &SetupWizard::clickTB72);
    connect(ui->radioTB72b, &QRadioButton::clicked, this, &SetupWizard::clickTB72B);
    connect(ui->radioDefaultServer, &QRadioButton::clicked, this, &SetupWizard::clickDefaultServer);
    connect(ui->radioOtherServer, &QRadioButton::clicked, this, &SetupWizard::clickOtherServer);
    connect(ui->checkAutoStart, &QCheckBox::clicked, this, &SetupWizard::clickAutoStart);
    connect(ui->checkCelling, &QCheckBox::clicked, this, &SetupWizard::clickCelling);
    connect(ui->checkRear, &QCheckBox::clicked, this, &SetupWizard::clickRear);
    connect(ui->checkChangeDevice, &QCheckBox::clicked, this, &SetupWizard::clickConvert);

    // Korean needs a face with Hangul; the rest keep the form's face.
    QFont font = this->font();
    font.setFamily(LanguageTexts::currentIndex() == kKoreanIndex ? QStringLiteral("Malgun Gothic")
                                                                 : QStringLiteral("Tahoma"));
    setFont(font);

    // The hidden first lens hands its place to the next one, and so on.
    const QRect rFirst = ui->radioTBLens->geometry();
    // Both places are read before anything moves, because the next lines overwrite the geometry of
    // radioTALens. radioTALens goes to the first place and radioTULens to the one it left.
    const QRect rSecond = ui->radioTALens->geometry();
    ui->radioTBLens->hide();
    ui->radioTALens->setGeometry(rFirst);
    ui->radioTULens->setGeometry(rSecond);

    // These controls are hidden, not removed: initWizard still fills them and their slots stay
    // connected, so their pointers must remain valid.
    QWidget* const hidden[] = {ui->pushUpdate,   ui->groupUpdate,    ui->radioDefaultServer,
                               ui->radioOtherServer, ui->comboServerList, ui->labelSWVersion,
                               ui->labelHWVersion,   ui->radioTB72,       ui->radioTB72b};
    for (QWidget* pHidden : hidden)
        pHidden->hide();
    ui->textEditInfo->show();

    if (bSkyline) {
        connect(ui->textEditProgramLaunch, &QTextEdit::textChanged, this, &SetupWizard::changeProgramLaunch);
        connect(ui->pushSelectProgramLaunch, &QPushButton::clicked, this,
                &SetupWizard::clickSelectProgramLaunch);
        ui->groupProgramLaunch->show();
    } else {
        ui->groupProgramLaunch->hide();
    }
    ui->checkRear->hide();
    // The rear check box is never shown: its place takes the touch input.
    m_pCheckTouchInput = new QCheckBox(ui->groupBasic);
    m_pCheckTouchInput->setObjectName(QStringLiteral("checkTouchInput"));
    m_pCheckTouchInput->setGeometry(ui->checkRear->geometry());
    // Takes effect at the click and does not wait for applyInstallation as the ceiling box does.
    // clicked comes from the user's action and not from setChecked, so initWizard can set the box
    // without triggering this.
    connect(m_pCheckTouchInput, &QCheckBox::clicked, this,
            [this](bool bChecked) { InputChoices::instance().chooseTouchInput(*m_pConfig, bChecked); });

    // The picture's width turns the pen's height above the board into
    // pixels; stored as soon as it is entered.
    const int nBoardTop = bSkyline ? kBoardWidthTopSkylinePx : kBoardWidthTopPx;
    m_pBoardWidthLabel = new QLabel(ui->page);
    m_pBoardWidthLabel->setObjectName(QStringLiteral("labelBoardWidth"));
    m_pBoardWidthLabel->setWordWrap(true);
    m_pBoardWidthLabel->setGeometry(0, nBoardTop, kBoardWidthLabelWidthPx, kBoardWidthLabelHeightPx);
    m_pBoardWidth = new QSpinBox(ui->page);
    m_pBoardWidth->setObjectName(QStringLiteral("spinBoardWidth"));
    // Centres the lower spin box on its label: (32 - 24) / 2 gives 4 px, so it starts at 198, or
    // at 268 in the Skyline edition.
    m_pBoardWidth->setGeometry(kBoardWidthSpinLeftPx, nBoardTop + (kBoardWidthLabelHeightPx - kBoardWidthSpinHeightPx) / 2,
                               kBoardWidthSpinWidthPx, kBoardWidthSpinHeightPx);
    // Must be set before initWizard puts the stored width in, since a new spin box stops at 99 and
    // would cut the value down to that.
    m_pBoardWidth->setRange(int(kBoardWidthMinMm), int(kBoardWidthMaxMm));
    m_pBoardWidthLabel->setBuddy(m_pBoardWidth);
    // editingFinished also arrives when the box merely loses the focus, so a value equal to the
    // stored one is not written again.
    connect(m_pBoardWidth, &QSpinBox::editingFinished, this, [this] {
        if (double(m_pBoardWidth->value()) == m_pConfig->boardWidthMm())
            return;
        m_pConfig->setBoardWidthMm(m_pBoardWidth->value());
        m_pConfig->savePenParallax();
    });

    for (QTextEdit* pBox : {ui->textEditInfo, ui->textEditInfo1, ui->textEditInfo2, ui->textEditInfo3,
                            ui->textEditInfo4}) {
        pBox->setStyleSheet(QString::fromLatin1(kTextBoxStyle));
        pBox->setFrameShape(QFrame::NoFrame);
        pBox->setFocusPolicy(Qt::NoFocus);
    }

    // currentIndexChanged also fires when the program fills or selects, which initWizard relies on
    // to store the id. activated comes only from a choice by the user, so filling the list never
    // raises the restart question.
    connect(ui->comboLanguage, &QComboBox::currentIndexChanged, this, &SetupWizard::changeLanguage);
    connect(ui->comboLanguage, &QComboBox::activated, this, &SetupWizard::offerRestartForLanguage);
    connect(ui->comboServerList, &QComboBox::currentIndexChanged, this, &SetupWizard::changeServerList);

    // Runs after the touch input box, the pen check button and the board width controls exist, so
    // that they are scaled with the rest.
    const int nDpi = screenDpi(screens);
    scaleFontForDpi(this, nDpi);
    scaleFontForDpi(ui->labelAppName, nDpi);
    for (QWidget* pRadio : {ui->radioTBLens, ui->radioTULens, ui->radioTALens, ui->radioTB72, ui->radioTB72b})
        fixRadioIndicatorSize(pRadio, nDpi);
    for (QWidget* pCheck :
         {ui->checkAutoStart, ui->checkCelling, ui->checkRear, ui->checkChangeDevice, m_pCheckTouchInput})
        fixCheckIndicatorSize(pCheck, nDpi);
    // Has to stay last. Mirroring works once per window and from the current positions, so a
    // control added or moved by left-based pixels after this would end up on the wrong side.
    if (LanguageTexts::isRightToLeft())
        mirrorForRightToLeft(this);
}

// Defined here because unique_ptr needs the complete Ui::SetupWizard to delete it, and
// ui_dialogs-setup-wizard.h is included in this file.
SetupWizard::~SetupWizard() = default;

// Keys start at 1 and the language table at 0, so configText(1) reads entry 0. A key of 0 would
// ask for entry -1.
QString SetupWizard::configText(int nKey) const
{
    return LanguageTexts::configText(nKey - 1);
}

// Same shift as configText. The calls made directly on LanguageTexts, such as updateText(0), pass
// the index unshifted.
QString SetupWizard::messageText(int nKey) const
{
    return LanguageTexts::messageText(nKey - 1);
}

// Starts a fresh round on page 0 and reloads the controls from the store, which drops lens,
// ceiling and rear choices that were never applied. bFirstRun decides whether page 0 is applied
// without asking and whether cancelling ends the program; nCount is the number of camera modules.
void SetupWizard::initWizard(bool bFirstRun, int nCount, QString strFirmware)
{
    m_bFirstRun = bFirstRun;
    m_bAskedCalibration = false;
    m_bUpdateEnabled = false;
    m_strFirmware = strFirmware;

    const QList<QTextEdit*> boxes = {ui->textEditInfo, ui->textEditInfo1, ui->textEditInfo2,
                                     ui->textEditInfo3, ui->textEditInfo4};
    // Emptied first because insertInfoText puts its text in front of what is there; a second call
    // would otherwise show each text twice.
    for (QTextEdit* pBox : boxes) {
        pBox->clear();
        pBox->setFont(font());
    }
    ui->comboLanguage->clear();

    setWindowTitle(configText(1));
    ui->pushPre->setText(configText(11));
    ui->pushPre->setEnabled(false);
    ui->pushNext->setText(configText(12));
    ui->pushCancel->setText(configText(13));

    ui->groupLens->setTitle(configText(25));
    ui->radioTBLens->setText(configText(17));
    ui->radioTALens->setText(configText(21));
    ui->radioTULens->setText(configText(18));
    // Also enables or disables the ceiling and rear boxes, whose check marks are set further down.
    setLensControls(m_pConfig->lensSelect());

    ui->groupBasic->setTitle(configText(4));
    ui->checkAutoStart->setText(configText(5));
    ui->checkAutoStart->setChecked(m_pConfig->startProgram());
    ui->checkCelling->setText(configText(19));
    ui->checkCelling->setChecked(m_pConfig->checkCeiling());
    ui->checkRear->setText(configText(20));
    ui->checkRear->setChecked(m_pConfig->checkRear());
    m_pCheckTouchInput->setText(LanguageTexts::inputText(0));
    m_pCheckTouchInput->setChecked(InputChoices::instance().touchInputChosen());

    // Filling and selecting run changeLanguage through the combo box, so the
    // store ends with the current language's id.
    ui->groupLanguage->setTitle(configText(22));
    ui->labelUse->setText(configText(23));
    ui->labelSel->setText(configText(24));
    // Added in index order, so a row of the combo box is the language index. changeLanguage and
    // offerRestartForLanguage depend on that.
    for (int k = 0; k < LanguageTexts::kLanguageCount; ++k)
        ui->comboLanguage->addItem(LanguageTexts::languageName(k));
    const int nLanguage = LanguageTexts::currentIndex();
    ui->comboLanguage->setCurrentIndex(nLanguage);
    ui->labelUseL->setText(LanguageTexts::languageName(nLanguage));

    insertInfoText(ui->textEditInfo, LanguageTexts::updateText(0));

    ui->groupUpdate->setTitle(configText(8));
    ui->radioDefaultServer->setText(configText(9));
    ui->radioOtherServer->setText(configText(10));
    ui->pushUpdate->setText(configText(7));
    ui->pushUpdate->setEnabled(m_bUpdateEnabled);
    // Checking a radio button from code emits no clicked, so clickDefaultServer does not run and
    // the stored server choice survives. The list therefore has to be enabled or disabled here as
    // well.
    const bool bOtherServer = m_pConfig->radioServer() == 1;
    (bOtherServer ? ui->radioOtherServer : ui->radioDefaultServer)->setChecked(true);
    ui->comboServerList->setEnabled(bOtherServer);
    ui->comboServerList->setCurrentIndex(m_pConfig->selectServer());

    ui->labelSWVersion->setText(classroom::text(classroom::kDriverVersion) + QLatin1Char(' ') +
                                QCoreApplication::applicationVersion());
    ui->labelHWVersion->setText(classroom::text(classroom::kFirmwareVersion) + QLatin1Char(' ') + m_strFirmware);

    ui->groupAdjust->setTitle(configText(26));
    insertInfoText(ui->textEditInfo1, messageText(9));
    insertInfoText(ui->textEditInfo2, messageText(10));
    ui->pushView->setText(LanguageTexts::trayText(1));
    // Shown for exactly two modules; a count of 0, 1 or 3 hides it.
    ui->checkChangeDevice->setVisible(nCount == kTwoModules);
    ui->checkChangeDevice->setText(configText(28));

    ui->groupCalib->setTitle(configText(27));
    ui->labelInfo3->setText(messageText(11));
    insertInfoText(ui->textEditInfo3, messageText(13));
    insertInfoText(ui->textEditInfo4, messageText(12));
    ui->pushAutoCalib->setText(configText(16));
    ui->pushManualCalib->setText(configText(15));
    m_pPenCheck->setText(LanguageTexts::penCheckText(kPenCheckButtonText));
    m_pBoardWidthLabel->setText(LanguageTexts::penCheckText(kBoardWidthLabelText));
    // Rounds to the nearest millimetre: 1199.6 becomes 1200, where a plain cast would give 1199.
    // The spin box then limits the result to its range.
    m_pBoardWidth->setValue(int(std::lround(m_pConfig->boardWidthMm())));

    // Also brings the wizard back from the parked page number 3 that clickNext leaves after
    // finishing; without this both page buttons would stay dead.
    m_nPage = 0;
    ui->stackedWidget->setCurrentIndex(m_nPage);
    // Working copies: the clicks change these, and clickNext compares them with the store to see
    // whether there is anything to apply.
    m_nLens = m_pConfig->lensSelect();
    m_bCeiling = m_pConfig->checkCeiling();
    m_bRear = m_pConfig->checkRear();

    const Qt::LayoutDirection eDirection =
        LanguageTexts::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    for (QWidget* pGroup : {ui->groupLens, ui->groupBasic, ui->groupLanguage, ui->groupUpdate,
                            ui->groupAdjust, ui->groupCalib})
        pGroup->setLayoutDirection(eDirection);

    if (m_pConfig->edition() == Edition::SKYLINE) {
        ui->groupProgramLaunch->setTitle(configText(28));
        m_strProgramLaunch = m_pConfig->programLaunch();
        // Setting the text fires textChanged, so changeProgramLaunch runs and reads the same text
        // back into m_strProgramLaunch.
        ui->textEditProgramLaunch->setPlainText(m_strProgramLaunch);
    }
}

// Shows a lens number on the radio buttons without touching m_nLens, because setChecked emits no
// clicked. The caller keeps the member in step itself.
void SetupWizard::setLensControls(int nLens)
{
    QRadioButton* radios[] = {ui->radioTBLens, ui->radioTALens, ui->radioTULens};
    // Unchecking all needs the group's exclusivity off for a moment.
    for (QRadioButton* pRadio : radios) {
        pRadio->setAutoExclusive(false);
        pRadio->setChecked(false);
        pRadio->setAutoExclusive(true);
    }
    switch (nLens) {
    case 0:
        ui->radioTBLens->setChecked(true);
        break;
    case 1:
        ui->radioTALens->setChecked(true);
        break;
    case 2:
        ui->radioTULens->setChecked(true);
        break;
    // An unknown number leaves no lens checked, and the ceiling and rear boxes stay enabled or
    // disabled as they were.
    default:
        return;
    }
    // Lens 0 offers neither mounting choice, lenses 1 and 2 offer both. The lens click slots
    // repeat this rule, so a change here belongs there too.
    ui->checkCelling->setEnabled(nLens != 0);
    ui->checkRear->setEnabled(nLens != 0);
}

// The one place where the working copies reach the store. The signal comes after the four setters
// so that a receiver reading ConfigStore finds the new values.
void SetupWizard::applyInstallation()
{
    m_pConfig->setLensSelect(m_nLens);
    m_pConfig->setCheckCeiling(m_bCeiling);
    m_pConfig->setCheckRear(m_bRear);
    m_pConfig->setProgramLaunch(m_strProgramLaunch);
    emit workingDoneFirm();
}

// Shared by the first run and the later ones. The page number is zero-based while the title keys
// start at 1, hence page 1 with title 2.
void SetupWizard::goToPage2()
{
    ui->pushPre->setEnabled(true);
    m_nPage = 1;
    ui->stackedWidget->setCurrentIndex(m_nPage);
    setWindowTitle(configText(2));
}

// Acts by page: 0 applies the installation and moves on, 1 moves to the calibration page, 2
// finishes. Any other number, such as the one left after finishing, does nothing.
void SetupWizard::clickNext()
{
    switch (m_nPage) {
    case 0: {
        // At the first run the choices are applied even when they equal the stored ones, so
        // workingDoneFirm is sent in any case.
        if (m_bFirstRun) {
            applyInstallation();
            goToPage2();
            return;
        }
        // Compares with the store, not with a record of clicks: going from lens 1 to 2 and back to
        // 1 counts as no change and asks nothing.
        const bool bChanged = m_pConfig->lensSelect() != m_nLens || m_pConfig->checkCeiling() != m_bCeiling ||
                              m_pConfig->checkRear() != m_bRear ||
                              m_pConfig->programLaunch() != m_strProgramLaunch;
        if (bChanged) {
            const int nButton = m_prompts.askApply(windowTitle(), messageText(5), configText(14), configText(13));
            // Button 1 keeps the user on page 0 with the choices still in the controls, neither
            // stored nor lost.
            if (nButton == 1)
                return;
            if (nButton == 0)
                applyInstallation();
        }
        goToPage2();
        return;
    }
    case 1:
        m_nPage = 2;
        ui->stackedWidget->setCurrentIndex(m_nPage);
        setWindowTitle(configText(3));
        // The last page's Next button finishes, so it gets another text; clickPre puts text 12
        // back when the page is left.
        ui->pushNext->setText(configText(14));
        return;
    case kLastPage:
        if (!finishWithoutCalibrationAgreed())
            return;
        // Cleared once the finish is agreed, so a later cancel simply hides the window and does
        // not offer to quit.
        m_bFirstRun = false;
        emit workingDoneFile();
        hide();
        // Page 3 does not exist: it makes further clicks on Next and Back fall through until
        // initWizard sets page 0 again.
        m_nPage = kLastPage + 1;
        return;
    default:
        return;
    }
}

// Steps back one page and ignores page 0 and the parked page 3. It does not undo what
// applyInstallation has already stored.
void SetupWizard::clickPre()
{
    if (m_nPage <= 0 || m_nPage > kLastPage)
        return;
    if (m_nPage == kLastPage)
        ui->pushNext->setText(configText(12));
    --m_nPage;
    ui->stackedWidget->setCurrentIndex(m_nPage);
    if (m_nPage == 0) {
        setWindowTitle(configText(1));
        ui->pushPre->setEnabled(false);
    } else {
        setWindowTitle(configText(2));
    }
}

// Tells whether the last page may close. The question is asked at the first run, while calibration
// is incomplete, and at most once per initWizard.
bool SetupWizard::finishWithoutCalibrationAgreed()
{
    if (!m_bFirstRun || m_bAskedCalibration || m_pConfig->isCalibrationComplete(m_pConfig->count()))
        return true;
    // Set before asking, so any answer uses up the question. A user who picks "calibrate now"
    // stays on this page, and the next click on Next finishes without being asked again.
    m_bAskedCalibration = true;
    const int nButton = m_prompts.askApply(windowTitle(), classroom::text(classroom::kNotCalibratedQuestion),
                                           classroom::text(classroom::kCalibrateNow),
                                           classroom::text(classroom::kLater));
    if (nButton == 1)
        return true;
    // A closed box is no "later": the teacher stays where calibrating is.
    if (nButton == 0)
        emit reStartACalibration();
    return false;
}

// Common to the Cancel button and Escape. After the first run it just hides the window: choices
// not yet applied are replaced at the next initWizard, while settings written at once stay
// changed.
void SetupWizard::cancelOrQuit()
{
    // At the first run there is nothing to go back to: leaving ends the
    // program, so that is asked, not assumed from one key.
    if (m_bFirstRun) {
        const int nButton = m_prompts.askApply(windowTitle(), classroom::text(classroom::kQuitSetupQuestion),
                                               classroom::text(classroom::kQuitProgram),
                                               classroom::text(classroom::kBackToSetup));
        // Only the quit button leaves. The second button and a box ended without an answer (-1)
        // both return to the wizard.
        if (nButton != 0)
            return;
        hide();
        emit callClose();
        return;
    }
    hide();
}

void SetupWizard::clickCancel()
{
    cancelOrQuit();
}

// The update service is not offered; the slots stay for the form's wiring.
void SetupWizard::clickUpdate() {}
void SetupWizard::changeServerList(int) {}
void SetupWizard::clickTB72() {}
void SetupWizard::clickTB72B() {}

// Like the two calibration slots below, this only emits its signal; the wizard stays on its page
// and does not wait for a result.
void SetupWizard::clickView()
{
    emit reStartDisplay();
}

void SetupWizard::clickAutoCalib()
{
    emit reStartACalibration();
}

void SetupWizard::clickManualCalib()
{
    emit reStartMCalibration();
}

// Changes the working copy alone; the store follows in applyInstallation. The two boxes are
// disabled but keep their check marks, and m_bCeiling and m_bRear keep their values.
void SetupWizard::clickTBLens()
{
    m_nLens = 0;
    ui->checkCelling->setEnabled(false);
    ui->checkRear->setEnabled(false);
}

void SetupWizard::clickTALens()
{
    m_nLens = 1;
    ui->checkCelling->setEnabled(true);
    ui->checkRear->setEnabled(true);
}

void SetupWizard::clickTULens()
{
    m_nLens = 2;
    ui->checkCelling->setEnabled(true);
    ui->checkRear->setEnabled(true);
}

// Writes to the store at once and resets the selected server to entry 0, whereas clickOtherServer
// leaves the stored selection alone.
void SetupWizard::clickDefaultServer()
{
    m_pConfig->setRadioServer(0);
    m_pConfig->setSelectServer(0);
    ui->comboServerList->setEnabled(false);
}

void SetupWizard::clickOtherServer()
{
    m_pConfig->setRadioServer(1);
    ui->comboServerList->setEnabled(true);
}

// Goes straight to the store, so clickNext does not count it as a change and Cancel does not take
// it back.
void SetupWizard::clickAutoStart()
{
    m_pConfig->setStartProgram(ui->checkAutoStart->isChecked());
}

// Kept in the working copy until applyInstallation, unlike automatic start above.
void SetupWizard::clickCelling()
{
    m_bCeiling = ui->checkCelling->isChecked();
}

void SetupWizard::clickRear()
{
    m_bRear = ui->checkRear->isChecked();
}

void SetupWizard::clickConvert()
{
    emit changeDevice();
}

// Ids start at 1 and rows at 0. While initWizard refills the list, the id may pass through 0
// (cleared, row -1) and 1 (first entry added) before the running language is selected; for row 4
// it ends at 5.
void SetupWizard::changeLanguage(int index)
{
    m_pConfig->setLanguageId(index + 1);
}

// changeLanguage has already stored the new id when this runs, so "later" keeps the choice for the
// next start. Picking the running language again asks nothing.
void SetupWizard::offerRestartForLanguage(int index)
{
    // The texts are read once at start-up: another language needs a new start.
    if (index == LanguageTexts::currentIndex())
        return;
    const int nButton = m_prompts.askApply(windowTitle(), classroom::text(classroom::kRestartForLanguage),
                                           classroom::text(classroom::kRestartNow),
                                           classroom::text(classroom::kLater));
    if (nButton == 0)
        emit restartRequested();
}

void SetupWizard::changeProgramLaunch()
{
    m_strProgramLaunch = ui->textEditProgramLaunch->toPlainText();
}

// A cancelled dialog leaves both the text box and the working copy as they were.
void SetupWizard::clickSelectProgramLaunch()
{
    const QString strProgram = m_prompts.chooseProgram();
    if (strProgram.isEmpty())
        return;
    m_strProgramLaunch = strProgram;
    ui->textEditProgramLaunch->setPlainText(strProgram);
}

// Does not pass keys on to QDialog, so Enter presses no default button and Escape does not reject
// the dialog behind the back of cancelOrQuit.
void SetupWizard::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible())
        return;
    if (event->key() == Qt::Key_Escape) {
        // The Escape that closes a drop-down is the drop-down's alone.
        if (QApplication::activePopupWidget())
            return;
        cancelOrQuit();
    } else if (event->key() == Qt::Key_F10) {
        emit startLPMenu();
    }
}

void SetupWizard::closeEvent(QCloseEvent* event)
{
    hide();
    // Releases the native window and those of the child widgets; the SetupWizard object itself
    // lives on and still belongs to its owner.
    destroy(true, true);
    event->accept();
}

}  // namespace slate
