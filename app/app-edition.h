#pragma once
// The application shell's rows of the edition table.

#include <vector>

#include "settings-edition.h"

namespace slate {

// A tray menu entry: an action index 0..9, or a separator.
inline constexpr int kTraySeparator = -1;

struct ShellEditionRows {
    // Relative to the program-files folder, as the edition table writes it.
    const char* whiteboardRelativePath = "\\Halvard\\Quillora\\Quillora.exe";
    const char* autoStartName = "Slatekit";
    // LensSelect the first run proposes.
    int nFirstRunLensSelect = 2;
    std::vector<int> trayMenu{0, 1, 2, 3, kTraySeparator, 4, 5, kTraySeparator, 7, 6,
                              kTraySeparator, 8, 9};
};

const ShellEditionRows& shellEditionRows(Edition eEdition);

}  // namespace slate
