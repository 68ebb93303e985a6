#include "app-message-boxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace slate {

namespace {

// The link's warning when the D2XX library is missing or incomplete.
constexpr char kDriverMissingText[] = "The driver did not install correctly.";

}  // namespace

QString driverDownloadGuidance()
{
    // FTDI's library is not ours to ship, so the package cannot bring it;
    // a first start without it has to say where it comes from.
    return QCoreApplication::translate(
        "MessageBoxes",
        "The projector's camera is reached through FTDI's D2XX driver for Linux (libftd2xx.so), "
        "which is installed separately.\n\n"
        "Download it from https://ftdichip.com/drivers/d2xx-drivers/, copy libftd2xx.so "
        "into /usr/local/lib as FTDI's instructions describe, run \"sudo ldconfig\" and start "
        "the program again.");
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
    showNotice(QMessageBox::Information, strText, QStringLiteral("ok"));
}

void MessageBoxes::warning(const QString& strText)
{
    showNotice(QMessageBox::Warning, strText, QStringLiteral("OK"));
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
    auto* pBox = new QMessageBox(QMessageBox::Icon(eIcon), QString(), strText, QMessageBox::NoButton);
    if (strText == QLatin1String(kDriverMissingText))
        pBox->setInformativeText(driverDownloadGuidance());
    pBox->addButton(strButton, QMessageBox::AcceptRole);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setModal(false);
    pBox->show();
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
    // Not modal and not waited for: an unattended PC keeps tracking.
    auto* pBox = new QMessageBox(QMessageBox::Information, QString(), strText, QMessageBox::Ok);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setModal(false);
    pBox->show();
}

void MessageBoxes::minimizeAndHideMainWindow()
{
    if (m_pMainWindow) {
        m_pMainWindow->showMinimized();
        m_pMainWindow->hide();
    }
}

}  // namespace slate
