#pragma once
// The main window's answers to the windows' signals, on the controller
// interfaces; its slots of the same names call these.

#include <QString>

#include "dialogs-controller-ops.h"

namespace slate {

class ConfigStore;

// A value change of the current view (bModeChange false) saves the
// [Sensor_Parameter] group first, so the camera and the file agree.
void forwardEngModeCamUpDate(EngineerModeOps& ops, const ConfigStore& config, int nDevNum,
                             ALIGNMENT_VIEW_MODE eMode, bool bModeChange);
void forwardEngModeCamParamSend(EngineerModeOps& ops, int nDevNum, const QString& strAddr,
                                const QString& strValue);
// With one module the installation flags live in its EEPROM; with two they
// go to param.ini with the calibration instead.
void forwardUpdateConfigFirm(WizardOps& ops, const ConfigStore& config);

}  // namespace slate
