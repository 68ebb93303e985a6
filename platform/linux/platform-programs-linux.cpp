/*
 * Supplies the Linux side of starting programs: a detached starter shared by the process, the
 * install root, and the names of helper programs and of a library.
 */
#include "platform-programs.h"

#include <QProcess>

namespace slate {

namespace {

class DetachedStarter final : public ProgramStarter {
public:
    bool startDetached(const QString& strProgram, const QStringList& arguments) override
    {
        // QProcess reports a missing or unexecutable program at once.
        return !strProgram.isEmpty() && QProcess::startDetached(strProgram, arguments);
    }
};

}  // namespace

// Built on first use and kept until exit, so callers may hold the reference.
ProgramStarter& systemProgramStarter()
{
    static DetachedStarter starter;
    return starter;
}

QString programFilesFolder()
{
    return QStringLiteral("/opt");
}

QString nativeProgramPath(const QString& strWindowsRelativePath)
{
    // Tools\App.EXE becomes Tools/App; the four characters of the suffix go whatever their case,
    // and a name without it keeps its ending.
    QString strPath = strWindowsRelativePath;
    strPath.replace('\\', '/');
    if (strPath.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        strPath.chop(4);
    return strPath;
}

QStringList onScreenKeyboardPrograms()
{
    return {QStringLiteral("onboard"), QStringLiteral("florence")};
}

const char* keyboardHookLibraryName()
{
    return "libpadhook.so";
}

}  // namespace slate
