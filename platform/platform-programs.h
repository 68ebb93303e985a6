#pragma once
// Other programs the user starts from the tray.

#include <QString>
#include <QStringList>

namespace slate {

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Starts the program detached from us; false when it could not start
    // (missing, not executable). Never waits for the program.
    virtual bool startDetached(const QString& strProgram, const QStringList& arguments) = 0;
};

ProgramStarter& systemProgramStarter();

// Where the whiteboard application is installed ("/opt" on Linux).
QString programFilesFolder();
// A path written with backslashes and a Windows ".exe", in this platform's form.
QString nativeProgramPath(const QString& strWindowsRelativePath);
// On-screen keyboards, the preferred one first.
QStringList onScreenKeyboardPrograms();

// The keyboard-hook library's file name; RunHook(unsigned long window) and
// KillHook() with C linkage.
const char* keyboardHookLibraryName();
using RunHookFn = void (*)(unsigned long window);
using KillHookFn = void (*)();

}  // namespace slate
