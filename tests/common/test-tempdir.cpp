/*
 * Writes and reads whole files below a temporary directory, which Qt deletes together with the
 * object.
 */
#include "test-tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace slate::test {

TempFolder::TempFolder() : m_strPath(m_dir.path()) {}

void TempFolder::write(const QString& relative, const QByteArray& contents) const
{
    const QString path = m_strPath + '/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

QByteArray TempFolder::read(const QString& relative) const
{
    QFile file(m_strPath + '/' + relative);
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace slate::test
