#pragma once
// One build serves one OEM edition; every variant is compiled in and chosen by
// comparing the build's identifier, so tests can exercise any edition.

#include <QString>

namespace slate {

enum class Edition { HALVARD, TB72A, TB72B, OMBRA, HALOMIX, SKYLINE, RUSKA, ZOL };

inline constexpr Edition kAllEditions[] = {Edition::HALVARD, Edition::TB72A,   Edition::TB72B,
                                           Edition::OMBRA,   Edition::HALOMIX, Edition::SKYLINE,
                                           Edition::RUSKA,   Edition::ZOL};

// The edition this binary was built for (build option SLATEWORK_EDITION).
Edition buildEdition();

const char* editionName(Edition eEdition);
// Parses an edition identifier such as "SKYLINE"; false when unknown.
bool editionFromName(const QString& name, Edition* pEdition);

// Edition-dependent values. Each subsystem adds the rows it owns, with a
// default for "every other edition", and sets them in editionProfile().
struct EditionProfile {
    // start-up
    const char* instanceKey = "Slatekit";     // single-instance lock key
    const char* instanceTitle = "Slatework";  // title of the "already running" box
    bool bShowSplash = true;
    // configuration files
    const char* settingsSubfolder = "/Halvard/Slatekit";  // appended to the settings base
    bool bProgramLaunchInConfig = false;  // config.ini carries [Configuration] Program_Launch
    // How far the supplied pen's emitter shines in front of the board when
    // its tip touches it: the middle of the 4 to 8 mm measured on the pens
    // shipped so far; the pen check measures it per installation.
    double dPenEmitterHeightMm = 6.0;
};

const EditionProfile& editionProfile(Edition eEdition);

}  // namespace slate
