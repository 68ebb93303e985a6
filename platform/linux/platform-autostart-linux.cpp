/*
 * Turns a program's start at login on or off by writing or removing a desktop entry in the folder
 * the caller passes. Text values are escaped and kept to one line before they go into the entry.
 */
#include "platform-autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace slate {

namespace {

// The Exec key: the path quoted as the desktop entry format asks, so a
// folder name with blanks, quotes or '$' stays one literal argument.
QString quotedExec(const QString& strProgram)
{
    // Escaping happens twice: a$b first becomes a\$b, then a\\$b in the file, and a single
    // backslash ends up as four.
    QString strQuoted;
    for (QChar c : strProgram) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            strQuoted += '\\';
        // A lone percent sign would be read as the start of a field code such as %f.
        if (c == '%')
            strQuoted += '%';
        strQuoted += c;
    }
    // A string value escapes its backslashes once more.
    strQuoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return '"' + strQuoted + '"';
}

// A line break inside a value would end its key and start a new line of the entry.
QString oneLine(QString s)
{
    s.replace('\n', ' ');
    s.replace('\r', ' ');
    return s;
}

}  // namespace

QString autoStartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString autoStartEntryPath(const QString& strFolder, const QString& strName)
{
    return strFolder + '/' + strName + QStringLiteral(".desktop");
}

bool setAutoStartEntry(const QString& strFolder, bool bOn, const QString& strName,
                       const QString& strProgram, const QString& strShownName)
{
    if (strFolder.isEmpty() || strName.isEmpty() || strName.contains('/'))
        return false;
    const QString strPath = autoStartEntryPath(strFolder, strName);
    if (!bOn)
        return !QFile::exists(strPath) || QFile::remove(strPath);
    // An existing entry is left as it is, even when the program path or shown name now differs.
    if (QFile::exists(strPath))
        return true;
    if (strProgram.isEmpty() || !QDir().mkpath(strFolder))
        return false;
    // The text goes to a temporary file that commit renames into place; commit also fails if the
    // write did.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString strEntry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                             oneLine(strShownName.isEmpty() ? strName : strShownName) + QStringLiteral("\nExec=") +
                             oneLine(quotedExec(strProgram)) +
                             QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    file.write(strEntry.toUtf8());
    return file.commit();
}

}  // namespace slate
