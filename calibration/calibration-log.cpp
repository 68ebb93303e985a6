/*
 * Defines the one logging category that carries the calibration diagnostics.
 */
#include "calibration-log.h"

Q_LOGGING_CATEGORY(lcCalibration, "slate.calibration")
