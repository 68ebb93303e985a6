#include "app-message-boxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include "settings-classroom-texts.h"
#include "settings-feedback-texts.h"
#include "settings-language-sections.h"
#include "settings-language.h"

namespace slate {

namespace {

// The link's warning when the D2XX library is missing or incomplete.
constexpr char kDriverMissingText[] = "The driver did not install correctly.";
constexpr int kFocusAfterShowMs = 100;

// The link names a D2XX call it could not make ("FT_ReadEE is not valid!");
// it only ever follows the driver warning, which told the cause already.
bool namesADriverCall(const QString& strText)
{
    static const QRegularExpression call(QStringLiteral("^FT_\\w+ is not valid!$"));
    return call.match(strText).hasMatch();
}

// A language text, or the program's own English while no file has it.
QString textOr(const char* pKey, const QString& strEnglish)
{
    const QString strText = classroom::text(pKey);
    return strText.isEmpty() ? strEnglish : strText;
}

QString okText()
{
    const QString strOk = LanguageTexts::configText(LanguageTexts::kConfigOk);
    return strOk.isEmpty() ? QStringLiteral("OK") : strOk;
}

}  // namespace

QString driverDownloadGuidance()
{
    // FTDI's library is not ours to ship, so the package cannot bring it;
    // a first start without it has to say where it comes from.
    return textOr(classroom::kDriverGuidance,
                  QStringLiteral("The projector's camera is reached through FTDI's D2XX driver for Linux "
                                 "(libftd2xx.so), which is installed separately.\n\n"
                                 "Download it from https://ftdichip.com/drivers/d2xx-drivers/, copy libftd2xx.so "
                                 "into /usr/local/lib as FTDI's instructions describe, run \"sudo ldconfig\" and "
                                 "start the program again."));
}

MessageBoxes::MessageBoxes(QWidget* pMainWindow) : m_pMainWindow(pMainWindow) {}

MessageBoxes::~MessageBoxes()
{
    deleteMessageBox();
    for (const QPointer<QMessageBox>& pBox : std::as_const(m_Notices))
        delete pBox.data();
}

void MessageBoxes::information(const QString& strText)
{
    if (namesADriverCall(strText)) {
        qWarning("link: %s", qPrintable(strText));
        return;
    }
    showNotice(QMessageBox::Information, strText, okText());
}

void MessageBoxes::warning(const QString& strText)
{
    showNotice(QMessageBox::Warning, strText, okText());
}

void MessageBoxes::showNotice(int eIcon, const QString& strText, const QString& strButton)
{
    // Nothing to decide: the box stays up beside the program, which goes on
    // connecting and tracking, so an unattended start is not held by it. A
    // text already on screen is not shown twice.
    QPointer<QMessageBox>& pOpen = m_Notices[strText];
    if (pOpen) {
        pOpen->raise();
        return;
    }
    const bool bDriverMissing = strText == QLatin1String(kDriverMissingText);
    auto* pBox = new QMessageBox(QMessageBox::Icon(eIcon), QString(),
                                 bDriverMissing ? textOr(classroom::kDriverMissing, strText) : strText,
                                 QMessageBox::NoButton);
    if (bDriverMissing)
        pBox->setInformativeText(driverDownloadGuidance());
    pBox->addButton(strButton, QMessageBox::AcceptRole);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setModal(false);
    pBox->show();
    // Given the focus as the modal box was, so it is read and answered; the
    // window must be mapped first, which the next turns of the loop do.
    QTimer::singleShot(kFocusAfterShowMs, pBox, [pBox] {
        pBox->raise();
        pBox->activateWindow();
    });
    pOpen = pBox;
}

void MessageBoxes::registerDeviceNotifications()
{
    if (onRegisterDeviceNotifications)
        onRegisterDeviceNotifications();
}

bool MessageBoxes::showModalMessage(const QString& strText, const QString& strButton)
{
    deleteMessageBox();
    m_pBox = new QMessageBox(QMessageBox::NoIcon, m_pMainWindow ? m_pMainWindow->windowTitle() : QString(),
                             strText, QMessageBox::NoButton, m_pMainWindow);
    QPushButton* pButton = m_pBox->addButton(strButton, QMessageBox::AcceptRole);
    m_pBox->exec();
    // The box may have been deleted while it ran (deleteMessageBox).
    return m_pBox && m_pBox->clickedButton() == pButton;
}

FailureAnswer MessageBoxes::showCalibrationFailure(const QString& strText, const QString& strByHand,
                                                   const QString& strRetry)
{
    deleteMessageBox();
    // Attempts the same room repeats end the same way: when a Retry ended as
    // the last try did, the box says what has to change first, and the
    // camera's own view shows where the picture and the light are.
    const bool bScreen = strText == languageSectionText(feedback::kSection, feedback::kScreenNotFound);
    const bool bPattern = strText == languageSectionText(feedback::kSection, feedback::kPatternNotFound);
    const bool bAgain = m_bRetriedLastFailure && strText == m_strLastFailure;
    m_strLastFailure = strText;
    QString strShown = strText;
    if (bAgain && bScreen)
        strShown = classroom::text(classroom::kScreenNotFoundAgain);
    else if (bAgain && bPattern)
        strShown = classroom::text(classroom::kPatternNotFoundAgain);
    m_pBox = new QMessageBox(QMessageBox::Warning, m_pMainWindow ? m_pMainWindow->windowTitle() : QString(),
                             strShown.isEmpty() ? strText : strShown, QMessageBox::NoButton, m_pMainWindow);
    QPushButton* pRetry = m_pBox->addButton(strRetry, QMessageBox::AcceptRole);
    QPushButton* pByHand = m_pBox->addButton(strByHand, QMessageBox::ActionRole);
    QPushButton* pCamera = nullptr;
    if ((bScreen || bPattern) && onShowCameraPicture)
        pCamera = m_pBox->addButton(classroom::text(classroom::kShowCameraPicture), QMessageBox::ActionRole);
    m_pBox->setDefaultButton(bAgain && pCamera ? pCamera : pRetry);
    m_pBox->exec();
    // The box may have been deleted while it ran (deleteMessageBox).
    const QAbstractButton* pClicked = m_pBox ? m_pBox->clickedButton() : nullptr;
    m_bRetriedLastFailure = pClicked && pClicked == pRetry;
    if (!pClicked)
        return FailureAnswer::Closed;
    if (pClicked == pRetry)
        return FailureAnswer::Retry;
    if (pClicked == pByHand)
        return FailureAnswer::CalibrateByHand;
    // Once the controller has finished with the failed calibration.
    if (pClicked == pCamera)
        QTimer::singleShot(0, m_pMainWindow ? static_cast<QObject*>(m_pMainWindow) : QCoreApplication::instance(),
                           [show = onShowCameraPicture] { show(); });
    return FailureAnswer::Closed;
}

void MessageBoxes::deleteMessageBox()
{
    if (m_pBox) {
        m_pBox->hide();
        m_pBox->deleteLater();
    }
    m_pBox = nullptr;
}

void MessageBoxes::showNotice(const QString& strText)
{
    showNotice(QMessageBox::Information, strText, QStringLiteral("OK"));
}

void MessageBoxes::showProgress(const QString& strLine)
{
    if (onProgress)
        onProgress(strLine);
}

void MessageBoxes::minimizeAndHideMainWindow()
{
    if (m_pMainWindow) {
        m_pMainWindow->showMinimized();
        m_pMainWindow->hide();
    }
}

}  // namespace slate
