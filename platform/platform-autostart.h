#pragma once
// Start at login: an XDG autostart entry on Linux.

#include <QString>

namespace slate {

// The user's autostart folder.
QString autoStartFolder();

// bOn: write the entry for strName pointing at strProgram (an existing entry
// is left as it is); otherwise remove it. False when that failed. The
// session's autostart list shows strShownName, strName without one.
bool setAutoStartEntry(const QString& strFolder, bool bOn, const QString& strName,
                       const QString& strProgram, const QString& strShownName = {});
// The entry's file for strName in strFolder.
QString autoStartEntryPath(const QString& strFolder, const QString& strName);

}  // namespace slate
