/*
 * Builds folder names by appending the caller's subfolder to a shared base, the user's config
 * location or the user's state folder. No separator is added, so a subfolder has to begin with a
 * slash: "/a" gives "/var/lib/a". Nothing here creates a folder.
 */
#include "platform-paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace slate {

namespace {
constexpr const char* kSharedBase = "/var/lib";
}

QString settingsFolder(const QString& subfolder)
{
    const QString shared = QString::fromLatin1(kSharedBase) + subfolder;
    const QFileInfo info(shared);
    if (info.isDir() && info.isWritable())
        return shared;
    return userSettingsFolder(subfolder);
}

QString userSettingsFolder(const QString& subfolder)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + subfolder;
}

QString userStateFolder(const QString& subfolder)
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory specification ignores a relative path.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + subfolder;
}

QString sharedSettingsFolder(const QString& subfolder)
{
    return QString::fromLatin1(kSharedBase) + subfolder;
}

bool isSharedSettingsFolder(const QString& folder)
{
    // The added slash keeps "/var/library" from matching, and cleaning first turns
    // "/var/lib/../tmp" into "/var/tmp".
    return QDir::cleanPath(folder).startsWith(QString::fromLatin1(kSharedBase) + '/');
}

}  // namespace slate
