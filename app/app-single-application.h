#pragma once
// The application object: one copy per edition, and the numbered messages
// other programs send to our windows turned into signals.

#include <memory>

#include <QApplication>

#include "app-message-filter.h"
#include "settings-edition.h"

namespace slate {

class InstanceLock;

class SingleApplication : public QApplication {
    Q_OBJECT
public:
    SingleApplication(int& argc, char** argv, Edition eEdition = buildEdition());
    ~SingleApplication() override;

    // True when this is the only copy of the edition; the lock is then held
    // until the application object goes.
    bool acquireInstanceLock();

    AppMessageFilter& messageFilter() { return m_filter; }

signals:
    void eventData(slate::WindowHandle target, bool bIntel);
    void keyActionSend(uint nKeyActionNo);
    void openWizardRequested();

private:
    std::unique_ptr<InstanceLock> pInstanceLock;
    AppMessageFilter m_filter;
};

// The file where a copy without a tray icon leaves its main window's id;
// empty without a runtime folder.
QString secondLaunchFile(const QString& strRuntimeFolder, Edition eEdition);

// A second start asks the running copy, when it has no tray icon, to open
// its wizard; true when it could be asked.
bool askRunningCopyForWizard(Edition eEdition);

}  // namespace slate
