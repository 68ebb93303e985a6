/*
 * Picks the shell's row of settings for an edition. The rows are function statics, built on the
 * first call and never changed, so the returned reference stays valid for callers to keep reading.
 */
#include "app-edition.h"

namespace slate {

const ShellEditionRows& shellEditionRows(Edition eEdition)
{
    static const ShellEditionRows kTB72A{.whiteboardRelativePath = "\\Norvik\\Scribo\\Scribo.exe",
                                         .autoStartName = "Tracewell",
                                         .nFirstRunLensSelect = 1,
                                         .trayMenu = {0, 1, 2, 3, kTraySeparator, 7, 6, kTraySeparator, 8, 9}};
    // Fields a row leaves out keep the defaults from ShellEditionRows. This one names no trayMenu
    // and so gets the full default menu, while the row above drops actions 4 and 5.
    static const ShellEditionRows kTB72B{.whiteboardRelativePath = "\\Norvik\\Scribo\\Scribo.exe",
                                         .autoStartName = "Tracewell",
                                         .nFirstRunLensSelect = 1};
    static const ShellEditionRows kOmbra{.whiteboardRelativePath = "\\Moravik\\Pictavo\\Pictavo.exe",
                                         .autoStartName = "Lumetra2"};
    static const ShellEditionRows kShortThrow{.nFirstRunLensSelect = 1};
    static const ShellEditionRows kZol{.trayMenu = {0, 1, 3, kTraySeparator, 9}};
    static const ShellEditionRows kDefault{};
    switch (eEdition) {
    case Edition::TB72A: return kTB72A;
    case Edition::TB72B: return kTB72B;
    case Edition::OMBRA: return kOmbra;
    case Edition::HALOMIX:
    case Edition::SKYLINE: return kShortThrow;
    case Edition::ZOL: return kZol;
    // An edition without a row of its own gets the struct's defaults unchanged.
    default: return kDefault;
    }
}

}  // namespace slate
