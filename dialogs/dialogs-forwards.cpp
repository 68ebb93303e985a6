/*
 * Stateless glue between window signals and the controller interfaces; each function passes its
 * arguments on, and two of them consult or save the ConfigStore before the controller is called.
 */
#include "dialogs-forwards.h"

#include "settings-config-store.h"

namespace slate {

void forwardEngModeCamUpDate(EngineerModeOps& ops, const ConfigStore& config, int nDevNum,
                             ALIGNMENT_VIEW_MODE eMode, bool bModeChange)
{
    if (!bModeChange)
        config.saveSensorParameters();
    ops.setAlignmentViewMode(nDevNum, eMode, bModeChange);
}

void forwardEngModeCamParamSend(EngineerModeOps& ops, int nDevNum, const QString& strAddr,
                                const QString& strValue)
{
    ops.writeSensorRegister(nDevNum, strAddr, strValue);
}

void forwardUpdateConfigFirm(WizardOps& ops, const ConfigStore& config)
{
    // A count of zero writes nothing either.
    if (config.count() == 1)
        ops.writeModuleFlags();
}

}  // namespace slate
