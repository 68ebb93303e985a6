#include "app-message-boxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace slate {

MessageBoxes::MessageBoxes(QWidget* pMainWindow) : m_pMainWindow(pMainWindow) {}

MessageBoxes::~MessageBoxes()
{
    deleteMessageBox();
}

void MessageBoxes::information(const QString& strText)
{
    QMessageBox box(QMessageBox::Information, QString(), strText, QMessageBox::NoButton);
    box.addButton(QStringLiteral("ok"), QMessageBox::AcceptRole);
    box.exec();
}

void MessageBoxes::warning(const QString& strText)
{
    QMessageBox box(QMessageBox::Warning, QString(), strText, QMessageBox::NoButton);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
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

void MessageBoxes::minimizeAndHideMainWindow()
{
    if (m_pMainWindow) {
        m_pMainWindow->showMinimized();
        m_pMainWindow->hide();
    }
}

}  // namespace slate
