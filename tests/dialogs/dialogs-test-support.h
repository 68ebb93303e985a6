#pragma once
// Doubles and fixtures shared by the window tests: monitor layouts, a
// recorder of what reaches the controller, and language files whose every
// text is its own key ("C5"), so a test sees which text a control shows.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

#include "dialogs-controller-ops.h"
#include "display-metrics.h"
#include "settings-config-store.h"
#include "settings-language.h"
#include "test-screens.h"
#include "test-tempdir.h"

namespace slate::test {

// Every call as one line, e.g. "setAlignmentViewMode(1,5,false)".
class RecordingOps final : public DialogControllerOps {
public:
    QStringList calls;
    bool bNeedCalibration = false;

    void setAlignmentViewMode(int nDevNum, ALIGNMENT_VIEW_MODE eMode, bool bModeChange) override
    {
        calls << QStringLiteral("setAlignmentViewMode(%1,%2,%3)")
                     .arg(nDevNum)
                     .arg(int(eMode))
                     .arg(bModeChange ? "true" : "false");
    }
    void writeSensorRegister(int nDevNum, const QString& strAddr, const QString& strValue) override
    {
        calls << QStringLiteral("writeSensorRegister(%1,%2,%3)").arg(nDevNum).arg(strAddr, strValue);
    }
    void startLightPenCheck() override { calls << QStringLiteral("startLightPenCheck()"); }
    void deleteMessageBox() override { calls << QStringLiteral("deleteMessageBox()"); }
    void startAlignment(int nDevNum, bool bRaw) override
    {
        calls << QStringLiteral("startAlignment(%1,%2)").arg(nDevNum).arg(bRaw ? "true" : "false");
    }
    void stopWorker() override { calls << QStringLiteral("stopWorker()"); }
    void stopAlignmentIfCalibrated() override { calls << QStringLiteral("stopAlignmentIfCalibrated()"); }
    void requestAutoCalibration() override { calls << QStringLiteral("requestAutoCalibration()"); }
    void requestManualCalibration() override { calls << QStringLiteral("requestManualCalibration()"); }
    void writeModuleFlags() override { calls << QStringLiteral("writeModuleFlags()"); }
    bool needCalibration() const override { return bNeedCalibration; }
    void setNeedCalibration(bool b) override
    {
        bNeedCalibration = b;
        calls << QStringLiteral("setNeedCalibration(%1)").arg(b ? "true" : "false");
    }
};

// A language file in a folder of its own, loaded (English unless another
// language index is given); restores the default folder afterwards.
class KeyTexts {
public:
    explicit KeyTexts(int nLanguageIndex = LanguageTexts::kEnglishIndex);
    ~KeyTexts();

private:
    TempFolder m_folder;
};

// A parameter store on a fresh settings folder.
struct TempStore {
    explicit TempStore(Edition eEdition = Edition::HALVARD)
        : config(std::make_unique<ConfigStore>(eEdition, folder.path())) {}
    QByteArray configFile() const { return folder.read(QStringLiteral("config.ini")); }

    TempFolder folder;
    std::unique_ptr<ConfigStore> config;
};

}  // namespace slate::test
