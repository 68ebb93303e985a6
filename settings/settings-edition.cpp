/*
 * Turns the build's edition identifier into an Edition value, converts between values and names,
 * and looks up the edition's profile. The profiles are function-local statics, so a returned
 * reference stays valid after the call.
 */
#include "settings-edition.h"

#ifndef SLATEWORK_EDITION_ID
// Pasted behind Edition:: in buildEdition(), so the option must be a bare enumerator such as
// SKYLINE; a quoted string or an unlisted name does not compile.
#define SLATEWORK_EDITION_ID HALVARD
#endif

namespace slate {

Edition buildEdition()
{
    return Edition::SLATEWORK_EDITION_ID;
}

const char* editionName(Edition eEdition)
{
    switch (eEdition) {
    case Edition::HALVARD: return "HALVARD";
    case Edition::TB72A: return "TB72A";
    case Edition::TB72B: return "TB72B";
    case Edition::OMBRA: return "OMBRA";
    case Edition::HALOMIX: return "HALOMIX";
    case Edition::SKYLINE: return "SKYLINE";
    case Edition::RUSKA: return "RUSKA";
    case Edition::ZOL: return "ZOL";
    }
    return "HALVARD";
}

// The comparison is exact, case included: "skyline" gives false and leaves *pEdition as it was.
// pEdition may be null when only the check is wanted.
bool editionFromName(const QString& name, Edition* pEdition)
{
    for (Edition e : kAllEditions) {
        if (name == QLatin1String(editionName(e))) {
            if (pEdition)
                *pEdition = e;
            return true;
        }
    }
    return false;
}

const EditionProfile& editionProfile(Edition eEdition)
{
    // Tracewell and Lumetra are the two rebadged lines; everyone else ships
    // under the Slatekit names.
    static const EditionProfile kTracewell{.instanceKey = "Tracewell",
                                           .instanceTitle = "Tracewell",
                                           .settingsSubfolder = "/Norvik/Tracewell"};
    static const EditionProfile kLumetra{.instanceKey = "Lumetra2",
                                         .instanceTitle = "Lumetra2",
                                         .settingsSubfolder = "/Moravik/Lumetra 2"};
    // Members not named here keep the defaults of EditionProfile, so this edition still uses the
    // Slatekit lock key and folder.
    static const EditionProfile kSkyline{.bShowSplash = false, .bProgramLaunchInConfig = true};
    static const EditionProfile kDefault{};
    switch (eEdition) {
    case Edition::TB72A:
    case Edition::TB72B: return kTracewell;
    case Edition::OMBRA: return kLumetra;
    case Edition::SKYLINE: return kSkyline;
    default: return kDefault;
    }
}

}  // namespace slate
