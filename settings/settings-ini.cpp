/*
 * Reads and writes INI values through QSettings. The readers return whether the key was there and
 * touch the field only if it was. A writer prepares the path before QSettings gets it, takes
 * values group by group, and syncs them to disk in its destructor, so a save is finished only when
 * the writer's scope ends.
 */
#include "settings-ini.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform-paths.h"

namespace slate {

namespace {
QString keyOf(const char* pKey)
{
    return QString::fromLatin1(pKey);
}

// exists() follows links and is false for a dangling one, so isSymLink() is needed to catch that
// case. A link to a regular file is not foreign, and neither is an empty place.
bool isForeignEntry(const QFileInfo& info)
{
    return (info.exists() || info.isSymLink()) && !info.isFile();
}

// The folder made and the file's place cleared, before QSettings opens it.
QString preparedPath(const QString& strPath)
{
    const QFileInfo info(strPath);
    QDir().mkpath(info.absolutePath());
    if (isForeignEntry(info)) {
        qWarning("settings: %s is not a regular file; it is replaced",
                 qPrintable(QDir::toNativeSeparators(strPath)));
        QFile::remove(strPath);
    }
    return strPath;
}
}  // namespace

bool isReadableSettingsFile(const QString& strPath)
{
    const QFileInfo info(strPath);
    if (isForeignEntry(info)) {
        qWarning("settings: %s is not a regular file; defaults kept",
                 qPrintable(QDir::toNativeSeparators(strPath)));
        return false;
    }
    return info.isFile();
}

bool readIniInt(QSettings& ini, const char* pKey, int& nField)
{
    const QVariant v = ini.value(keyOf(pKey));
    if (!v.isValid())
        return false;
    // The number is parsed from its text: " 12 " reads as 12, while "1.5" is no integer and reads
    // as 0.
    nField = v.toString().trimmed().toInt();
    return true;
}

bool readIniBool(QSettings& ini, const char* pKey, bool& bField)
{
    int n = 0;
    if (!readIniInt(ini, pKey, n))
        return false;
    bField = n != 0;
    return true;
}

bool readIniString(QSettings& ini, const char* pKey, QString& strField)
{
    const QVariant v = ini.value(keyOf(pKey));
    if (!v.isValid())
        return false;
    strField = v.toString();
    return true;
}

IniWriter::IniWriter(const QString& strPath)
    : m_strPath(strPath), m_ini(preparedPath(strPath), QSettings::IniFormat)
{
    m_ini.setAtomicSyncRequired(true);
}

IniWriter::~IniWriter()
{
    if (m_bInGroup)
        m_ini.endGroup();
    // The status is meaningful for this save only after sync(), and the file must be on disk
    // before its permissions can be set.
    m_ini.sync();
    // The shared folder serves every user of a classroom PC through its
    // group (the folder is setgid); others may read but not write.
    if (m_ini.status() == QSettings::NoError && isSharedSettingsFolder(QFileInfo(m_strPath).absolutePath())) {
        QFile::setPermissions(m_strPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                             QFile::WriteGroup | QFile::ReadOther);
    }
}

void IniWriter::beginGroup(const char* pGroup)
{
    if (m_bInGroup)
        m_ini.endGroup();
    m_ini.beginGroup(QString::fromLatin1(pGroup));
    m_bInGroup = true;
}

void IniWriter::writeInt(const char* pKey, int nValue)
{
    m_ini.setValue(keyOf(pKey), QString::asprintf("%d", nValue));
}

void IniWriter::writeWholeNumber(const char* pKey, double dValue)
{
    // Room for the largest double printed in full.
    char text[400];
    // The largest double has 309 digits; with a sign and the NUL that is 311 bytes, which fits.
    // Halves round to the even neighbour, so 2.5 becomes "2" and 3.5 becomes "4".
    std::snprintf(text, sizeof text, "%.0f", dValue);
    m_ini.setValue(keyOf(pKey), QString::fromLatin1(text));
}

void IniWriter::writeString(const char* pKey, const QString& strValue)
{
    m_ini.setValue(keyOf(pKey), strValue);
}

}  // namespace slate
