#pragma once
#include <QString>

namespace slate {

// Base folder of the shared settings, with the edition's subfolder appended
// (e.g. "/Halvard/Slatekit"). The shared all-users folder when the package has
// created it and it is writable, otherwise the user's own configuration home.
QString settingsFolder(const QString& subfolder);

// The user's own configuration home with the edition's subfolder appended:
// what must not come from the shared folder (a program to start) is kept
// there, whichever folder settingsFolder() chose.
QString userSettingsFolder(const QString& subfolder);
// The shared all-users folder with the subfolder appended, whether or not it
// exists or may be written.
QString sharedSettingsFolder(const QString& subfolder);

// True when the folder is the shared all-users one, whose files every user of
// the machine must be able to write.
bool isSharedSettingsFolder(const QString& folder);

}  // namespace slate

namespace slate {

// The user's state folder (XDG state home, else ~/.local/state) with the
// edition's subfolder appended: where output the user may want to look at,
// such as debug images, goes.
QString userStateFolder(const QString& subfolder);

}  // namespace slate
