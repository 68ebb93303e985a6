#pragma once
// The tracking engine as the program runs it: the controller with the
// layers beside it (pointer output, pen tracking, calibration window and
// handlers) wired in.

#include <memory>

#include "app-control.h"

namespace slate {

class ConfigStore;
class MessageBoxes;
class LibraryLoader;

// pD2xx null: the system's D2XX library (program folder first).
std::unique_ptr<MainWindowControl> makeEngine(ConfigStore* pConfig, MessageBoxes* pBoxes, QObject* pParent,
                                           std::unique_ptr<LibraryLoader> pD2xx = nullptr);

}  // namespace slate
