/*
 * Finds and starts the programs beside ours and keeps the autostart entry, with edition-dependent
 * names and paths taken from the edition table. Starting goes through a ProgramStarter handed in
 * by the caller.
 */
#include "app-external-programs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include "app-edition.h"
#include "platform-autostart.h"
#include "platform-programs.h"
#include "settings-config-store.h"

namespace slate {

QString whiteboardAppPath(Edition eEdition, const QString& strProgramFiles)
{
    // No separator is added: the default path in the table begins with its own.
    return strProgramFiles + nativeProgramPath(shellEditionRows(eEdition).whiteboardRelativePath);
}

bool isWhiteboardAppInstalled(Edition eEdition, const QString& strProgramFiles)
{
    // A folder of that name does not count as installed.
    return QFileInfo(whiteboardAppPath(eEdition, strProgramFiles)).isFile();
}

QString autoStartLinkName(Edition eEdition)
{
    return QString::fromLatin1(shellEditionRows(eEdition).autoStartName);
}

bool setAutoStartLink(const QString& strFolder, bool bOn, const QString& strName, const QString& strShownName)
{
    return setAutoStartEntry(strFolder, bOn, strName, QCoreApplication::applicationFilePath(), strShownName);
}

// Tries the candidates in list order and stops at the first that starts, so the list's order is
// the preference.
bool launchOnScreenKeyboard(ProgramStarter& starter)
{
    for (const QString& strProgram : onScreenKeyboardPrograms()) {
        if (starter.startDetached(strProgram, {}))
            return true;
    }
    return false;
}

void launchConfiguredProgram(const ConfigStore& config, ProgramStarter& starter)
{
    if (config.edition() != Edition::SKYLINE || config.programLaunch().isEmpty())
        return;
    if (!starter.startDetached(config.programLaunch(), {}))
        qDebug() << "launch program did not start:" << config.programLaunch();
}

}  // namespace slate
