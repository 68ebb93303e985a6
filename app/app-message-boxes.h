#pragma once
// The message boxes the user sees: the link's fixed texts and the
// controller's one modal box at a time.

#include <functional>

#include <QHash>
#include <QPointer>

#include "link-notifier.h"
#include "tracking-controller-seams.h"

class QMessageBox;
class QWidget;

namespace slate {

// Where FTDI's D2XX library comes from: shown below the link's "driver did
// not install" warning, whose own text stays as it is.
QString driverDownloadGuidance();

class MessageBoxes final : public LinkNotifier, public ControllerUi {
public:
    // pMainWindow: parent and title of the controller's box.
    explicit MessageBoxes(QWidget* pMainWindow);
    ~MessageBoxes() override;

    // Run when the controller starts listening for module arrival.
    std::function<void()> onRegisterDeviceNotifications;
    // Run with the automatic calibration's progress line (empty: it ended).
    std::function<void(const QString&)> onProgress;
    // Run when the teacher asks to see what the camera sees after a failed
    // automatic calibration; without it the box offers no such button.
    std::function<void()> onShowCameraPicture;

    // LinkNotifier: boxes that need no answer, shown without waiting.
    void information(const QString& strText) override;
    void warning(const QString& strText) override;

    // ControllerUi
    void registerDeviceNotifications() override;
    bool showModalMessage(const QString& strText, const QString& strButton) override;
    FailureAnswer showCalibrationFailure(const QString& strText, const QString& strByHand,
                                         const QString& strRetry) override;
    void deleteMessageBox() override;
    void showNotice(const QString& strText) override;
    void showProgress(const QString& strLine) override;
    void minimizeAndHideMainWindow() override;

private:
    void showNotice(int eIcon, const QString& strText, const QString& strButton);

    QWidget* m_pMainWindow;
    QPointer<QMessageBox> m_pBox;
    QHash<QString, QPointer<QMessageBox>> m_Notices;
    // The last failure box's text and whether it was answered with Retry.
    QString m_strLastFailure;
    bool m_bRetriedLastFailure = false;
};

}  // namespace slate
