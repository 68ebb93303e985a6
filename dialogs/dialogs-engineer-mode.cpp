#include "dialogs-engineer-mode.h"

#include <algorithm>
#include <utility>

#include <QGroupBox>
#include <QMessageBox>
#include <QRegularExpression>

#include "display-device-geometry.h"
#include "dialogs-dpi-widgets.h"
#include "settings-classroom-texts.h"
#include "settings-config-store.h"
#include "settings-language.h"
#include "ui_dialogs-engineer-mode.h"

namespace slate {

namespace {

// Gap between the window and the monitor's lower right corner.
constexpr int kCornerGapPx = 8;
constexpr unsigned kMaxRegisterValue = 0xFF;

bool isHexDigits(const QString& str, int nMaxDigits)
{
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]+$"));
    return !str.isEmpty() && str.size() <= nMaxDigits && hexDigits.match(str).hasMatch();
}

// The form places the view buttons' first row 10 px into the group, where a
// Windows group box has its frame line at half the title's height. Qt's
// styles draw the line below the title, through that row: the rows move
// down to the style's contents and the group grows by as much, up to the
// label below it.
void fitRowsBelowTheFrame(QGroupBox* pGroup, const QWidget* pBelow)
{
    // The style must be applied before contentsRect() is read, or the title height could still be
    // that of another style.
    pGroup->ensurePolished();
    // Starting from the group's height means that a group without children gives no positive
    // shift.
    int nFirstRow = pGroup->height();
    for (QWidget* p : pGroup->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        nFirstRow = std::min(nFirstRow, p->y());
    // The free pixels between group and label: bottom() is the last row inside the group, so a
    // bottom of 109 and a label at 120 leave 10. The lower bound of 0 also keeps the clamp's
    // limits in order when the two overlap.
    const int nRoom = std::max(0, pBelow->y() - pGroup->geometry().bottom() - 1);
    // Contents starting at 18 with the first row at 10 ask for 8 pixels; rows already low enough
    // give 0 and stay where they are.
    const int nShift = std::clamp(pGroup->contentsRect().top() - nFirstRow, 0, nRoom);
    if (nShift == 0)
        return;
    for (QWidget* p : pGroup->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        p->move(p->x(), p->y() + nShift);
    pGroup->resize(pGroup->width(), pGroup->height() + nShift);
}

}  // namespace

QString registerWriteProblem(const QString& strAddr, const QString& strValue)
{
    constexpr int kAddressDigits = 2;
    // Leading zeros are harmless in a value ("00FF"); eight digits cannot
    // overflow the parse below.
    constexpr int kValueDigits = 8;
    if (!isHexDigits(strAddr, kAddressDigits))
        return classroom::text(classroom::kEngineerBadAddress);
    bool bOk = false;
    const unsigned nValue = strValue.toUInt(&bOk, 16);
    if (!isHexDigits(strValue, kValueDigits) || !bOk || nValue > kMaxRegisterValue)
        return classroom::text(classroom::kEngineerBadValue);
    return {};
}

EngineerMode::EngineerMode(QWidget* parent, ConfigDeviceContext* context, const ScreenProvider& screens)
    : QDialog(parent),
      ui(std::make_unique<Ui::EngineerMode>()),
      m_pConfig(context->m_pConfig),
      m_nDevNum(context->nDevNum)
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowStaysOnTopHint);
    showTexts();
    fitRowsBelowTheFrame(ui->groupBox_2, ui->label_3);

    // Lower right corner of the camera's monitor, in device pixels there.
    QRect rects[2];
    screenRects(rects, screens);
    const QRect rScreen = rects[m_nDevNum == 1 ? 1 : 0];
    const double dRatio = devicePixelRatioAt(rScreen);
    const int w = int(width() * dRatio);
    const int h = int(height() * dRatio);
    const QRect rDevice(rScreen.right() - kCornerGapPx - w, rScreen.bottom() - kCornerGapPx - h, w, h);
    setGeometry(QRect(logicalFromDevice(rDevice).topLeft(), size()));

    loadValues();

    const auto follow = [this](QSlider* pSlider, QLCDNumber* pDisplay, void (EngineerMode::*onRelease)()) {
        connect(pSlider, &QSlider::valueChanged, pDisplay, qOverload<int>(&QLCDNumber::display));
        connect(pSlider, &QSlider::sliderReleased, this, onRelease);
    };
    follow(ui->hSlideAlignmentViewGain, ui->numObjAlignmentViewGain, &EngineerMode::valueAlignmentGain);
    follow(ui->hSlideFingerModeGain, ui->numObjFingerModeGain, &EngineerMode::valueFingerModeGain);
    follow(ui->hSlideAutoCalibrationGain, ui->numObjAutoCalGain, &EngineerMode::valueAutoCalGain);
    follow(ui->hSlideFingerThA, ui->numObjFingerThA, &EngineerMode::valueFingerTh_Apar);
    follow(ui->hSlideFingerThB, ui->numObjFingerThB, &EngineerMode::valueFingerTh_Bplus);

    connect(ui->radioDisp_AV, &QRadioButton::clicked, this, &EngineerMode::clickDisp_AV);
    connect(ui->radioDisp_ACal, &QRadioButton::clicked, this, &EngineerMode::clickDisp_ACal);
    connect(ui->radioDisp_PT, &QRadioButton::clicked, this, &EngineerMode::clickDisp_Pen_MCal);
    connect(ui->radioDisp_FT, &QRadioButton::clicked, this, &EngineerMode::clickDisp_Finger);
    connect(ui->radioDisp_PTBin, &QRadioButton::clicked, this, &EngineerMode::clickDisp_Pen_Analysis);
    connect(ui->radioDisp_FTBin, &QRadioButton::clicked, this, &EngineerMode::clickDisp_Finger_Analysis);
    connect(ui->pushButtonSend, &QPushButton::clicked, this, &EngineerMode::clickSend);
    connect(ui->pushButton, &QPushButton::clicked, this, &EngineerMode::clickOk);
    connect(ui->pushButtonReset, &QPushButton::clicked, this, &EngineerMode::clickReset);
    connect(ui->chkTrackingSave, &QCheckBox::clicked, this, &EngineerMode::clickSaveTracking);

    m_eViewMode = VIEW_AV;
    ui->radioDisp_AV->setChecked(true);

    scaleFontForDpi(this, screenDpi(screens));
}

EngineerMode::~EngineerMode() = default;

void EngineerMode::showTexts()
{
    using namespace classroom;
    const std::pair<QLabel*, const char*> labels[] = {
        {ui->label_7, kEngineerAlignmentGain},   {ui->label_6, kEngineerFingerGain},
        {ui->label_9, kEngineerAutoCalGain},     {ui->label_10, kEngineerFingerThresholdA},
        {ui->label_11, kEngineerFingerThresholdB}, {ui->label_3, kEngineerRegister},
        {ui->label_4, kEngineerAddress},         {ui->label_8, kEngineerValue},
    };
    for (const auto& [pLabel, pKey] : labels)
        pLabel->setText(text(pKey));
    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {ui->radioDisp_AV, kEngineerViewAlignment}, {ui->radioDisp_PT, kEngineerViewPen},
        {ui->radioDisp_PTBin, kEngineerViewPenBinary}, {ui->radioDisp_ACal, kEngineerViewAutoCal},
        {ui->radioDisp_FT, kEngineerViewFinger},   {ui->radioDisp_FTBin, kEngineerViewFingerBinary},
        {ui->chkTrackingSave, kEngineerSaveTracking}, {ui->pushButtonSend, kEngineerSend},
        {ui->pushButtonReset, kEngineerReset},
    };
    for (const auto& [pButton, pKey] : buttons)
        pButton->setText(text(pKey));
    ui->pushButton->setText(LanguageTexts::configText(LanguageTexts::kConfigOk));
    ui->groupBox_2->setTitle(text(kEngineerViewGroup));
    setWindowTitle(text(kEngineerModeTitle));
}

void EngineerMode::initialize()
{
    m_eViewMode = VIEW_AV;
    ui->radioDisp_AV->setChecked(true);
    emit engineerModeCameraUpdate(m_nDevNum, VIEW_AV, true);
}

void EngineerMode::loadValues()
{
    // The sliders clamp a stored value to their range; the store keeps it.
    ui->hSlideAlignmentViewGain->setValue(m_pConfig->gainAlignment());
    ui->hSlideFingerModeGain->setValue(m_pConfig->gainFinger());
    ui->hSlideAutoCalibrationGain->setValue(m_pConfig->gainAutoCal());
    ui->hSlideFingerThA->setValue(m_pConfig->fingerThParA());
    ui->hSlideFingerThB->setValue(m_pConfig->fingerThPlusB());
    // The displays are set explicitly because setValue emits nothing when the value is unchanged,
    // and on the first load the sliders are not connected yet.
    ui->numObjAlignmentViewGain->display(ui->hSlideAlignmentViewGain->value());
    ui->numObjFingerModeGain->display(ui->hSlideFingerModeGain->value());
    ui->numObjAutoCalGain->display(ui->hSlideAutoCalibrationGain->value());
    ui->numObjFingerThA->display(ui->hSlideFingerThA->value());
    ui->numObjFingerThB->display(ui->hSlideFingerThB->value());
    ui->chkTrackingSave->setChecked(false);
    // Unchecking the box in code does not emit clicked, so the store is cleared here as well.
    // Every load, including the one after a reset, therefore ends tracking saving.
    m_pConfig->setTrackingSave(false);
}

void EngineerMode::valueAlignmentGain()
{
    m_pConfig->setGainAlignment(ui->hSlideAlignmentViewGain->value());
    if (m_eViewMode == VIEW_AV)
        emit engineerModeCameraUpdate(m_nDevNum, VIEW_AV, false);
}

void EngineerMode::valueFingerModeGain()
{
    m_pConfig->setGainFinger(ui->hSlideFingerModeGain->value());
    if (m_eViewMode == VIEW_FINGER || m_eViewMode == VIEW_FINGER_ANALYSIS)
        emit engineerModeCameraUpdate(m_nDevNum, m_eViewMode, false);
}

void EngineerMode::valueAutoCalGain()
{
    m_pConfig->setGainAutoCal(ui->hSlideAutoCalibrationGain->value());
    if (m_eViewMode == VIEW_ACAL)
        emit engineerModeCameraUpdate(m_nDevNum, VIEW_ACAL, false);
}

// The finger thresholds act on the next threshold learning; nothing to send.
void EngineerMode::valueFingerTh_Apar()
{
    m_pConfig->setFingerThParA(ui->hSlideFingerThA->value());
}

void EngineerMode::valueFingerTh_Bplus()
{
    m_pConfig->setFingerThPlusB(ui->hSlideFingerThB->value());
}

void EngineerMode::clickOk()
{
    // Closing neither undoes nor saves anything: the sliders have already written their values to
    // the store.
    hide();
    destroy(true, true);
}

void EngineerMode::clickSend()
{
    // Typed text reaches a camera register; a malformed one is refused here
    // with its reason instead of being sent for the controller to guess at.
    const QString strAddr = ui->lineEditAddr->text().trimmed();
    const QString strValue = ui->lineEditValue->text().trimmed();
    const QString strProblem = registerWriteProblem(strAddr, strValue);
    if (!strProblem.isEmpty()) {
        refuseRegisterWrite(strProblem);
        return;
    }
    // Reached only by a checked pair, so a refusal leaves the last accepted texts in the members.
    m_sStrAddr = strAddr;
    m_sStrValue = strValue;
    emit engModeCamParamSend(m_nDevNum, m_sStrAddr, m_sStrValue);
}

void EngineerMode::refuseRegisterWrite(const QString& strReason)
{
    if (!m_pRefusalBox) {
        m_pRefusalBox = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::NoButton, this);
        m_pRefusalBox->addButton(LanguageTexts::configText(LanguageTexts::kConfigOk), QMessageBox::AcceptRole);
        m_pRefusalBox->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    m_pRefusalBox->setText(classroom::text(classroom::kEngineerNothingSent) + QLatin1Char('\n') + strReason);
    m_pRefusalBox->open();
}

void EngineerMode::clickReset()
{
    m_pConfig->resetSensorDefaults();
    loadValues();
    emit engineerModeCameraUpdate(m_nDevNum, m_eViewMode, false);
}

void EngineerMode::chooseView(QRadioButton* pRadio, ALIGNMENT_VIEW_MODE eView)
{
    pRadio->setChecked(true);
    if (m_eViewMode == eView)
        return;
    m_eViewMode = eView;
    emit engineerModeCameraUpdate(m_nDevNum, eView, true);
}

void EngineerMode::clickDisp_AV()
{
    chooseView(ui->radioDisp_AV, VIEW_AV);
}

void EngineerMode::clickDisp_ACal()
{
    chooseView(ui->radioDisp_ACal, VIEW_ACAL);
}

void EngineerMode::clickDisp_Pen_MCal()
{
    chooseView(ui->radioDisp_PT, VIEW_PEN_MCAL);
}

void EngineerMode::clickDisp_Finger()
{
    chooseView(ui->radioDisp_FT, VIEW_FINGER);
}

void EngineerMode::clickDisp_Pen_Analysis()
{
    chooseView(ui->radioDisp_PTBin, VIEW_PEN_ANALYSIS);
}

void EngineerMode::clickDisp_Finger_Analysis()
{
    chooseView(ui->radioDisp_FTBin, VIEW_FINGER_ANALYSIS);
}

void EngineerMode::clickSaveTracking()
{
    m_pConfig->setTrackingSave(ui->chkTrackingSave->isChecked());
}

}  // namespace slate
