/*
 * Relays the message filter's signals from the application object and settles what a second start
 * does. The first copy holds the instance lock; a later one reads a window id from a file in the
 * runtime folder and posts kMsgOpenWizard to that window.
 */
#include "app-single-application.h"

#include <QFile>

#include "platform-single-instance.h"
#include "platform-window-messages.h"

namespace slate {

// Only creates the lock; acquireInstanceLock takes it, so the object can exist in a second copy
// too.
SingleApplication::SingleApplication(int& argc, char** argv, Edition eEdition)
    : QApplication(argc, argv),
      pInstanceLock(makeInstanceLock(QString::fromLatin1(editionProfile(eEdition).instanceKey)))
{
    attachMessageFilter(m_filter, this);
    connect(&m_filter, &AppMessageFilter::eventData, this, &SingleApplication::eventData);
    connect(&m_filter, &AppMessageFilter::keyActionSend, this, &SingleApplication::keyActionSend);
    connect(&m_filter, &AppMessageFilter::openWizardRequested, this, &SingleApplication::openWizardRequested);
}

SingleApplication::~SingleApplication() = default;

bool SingleApplication::acquireInstanceLock()
{
    return pInstanceLock->acquire();
}

QString secondLaunchFile(const QString& strRuntimeFolder, Edition eEdition)
{
    if (strRuntimeFolder.isEmpty())
        return {};
    return strRuntimeFolder + '/' + QLatin1String(editionProfile(eEdition).instanceKey) + QStringLiteral(".window");
}

bool askRunningCopyForWizard(Edition eEdition)
{
    const QString strPath = secondLaunchFile(runtimeFolder(), eEdition);
    QFile file(strPath);
    if (strPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    bool bOk = false;
    // The id is decimal text; the largest 64-bit value has 20 digits, so 32 bytes leave room for a
    // line end.
    const qulonglong nWindow = file.read(32).trimmed().toULongLong(&bOk);
    if (!bOk || nWindow == 0)
        return false;
    auto pMessenger = makeWindowMessenger();
    // True means the message was posted, not that the wizard has opened.
    return pMessenger->isAvailable() && pMessenger->postMessage(WindowHandle(nWindow), kMsgOpenWizard, 0, 0);
}

}  // namespace slate
