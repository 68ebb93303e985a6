#pragma once
#include <QString>
#include <QTemporaryDir>

namespace slate::test {

// A fresh folder per test; settings tests never touch the user's own files.
class TempFolder {
public:
    TempFolder();
    const QString& path() const { return m_strPath; }
    // Writes a file below the folder (folders made as needed).
    void write(const QString& relative, const QByteArray& contents) const;
    QByteArray read(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QString m_strPath;
};

}  // namespace slate::test
