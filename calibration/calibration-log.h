#pragma once
// Diagnostics of the fits and the point model ("slate.calibration"); a fit
// writes 33 lines, so they can be switched off with QT_LOGGING_RULES.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCalibration)
