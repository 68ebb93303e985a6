#pragma once
// The programs and desktop pieces beside ours: the edition's whiteboard
// application, the on-screen keyboard, the autostart entry, the SKYLINE
// edition's launch program.

#include <QString>

#include "settings-edition.h"

namespace slate {

class ConfigStore;
class ProgramStarter;

// The program-files folder followed by the edition's relative path.
QString whiteboardAppPath(Edition eEdition, const QString& strProgramFiles);
bool isWhiteboardAppInstalled(Edition eEdition, const QString& strProgramFiles);

QString autoStartLinkName(Edition eEdition);
// Entry in strFolder pointing at the running program, or none.
// strName names the entry's file (kept as it is); strShownName is what the
// session lists.
bool setAutoStartLink(const QString& strFolder, bool bOn, const QString& strName, const QString& strShownName);

// The first on-screen keyboard that starts; false when none did.
bool launchOnScreenKeyboard(ProgramStarter& starter);

// SKYLINE only: Program_Launch, detached, no arguments; failures ignored.
void launchConfiguredProgram(const ConfigStore& config, ProgramStarter& starter);

}  // namespace slate
