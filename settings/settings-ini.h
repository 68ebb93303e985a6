#pragma once
// Shared conventions of config.ini and param.ini: numbers go to disk as their
// "%d" text, booleans as 0/1; on reading an absent key leaves the field as it
// is and a value that is not a number reads as 0.

#include <QSettings>
#include <QString>

namespace slate {

bool readIniInt(QSettings& ini, const char* pKey, int& nField);
// Any non-zero number is true.
bool readIniBool(QSettings& ini, const char* pKey, bool& bField);
bool readIniString(QSettings& ini, const char* pKey, QString& strField);

// Whether a settings file is there to be read: a regular file (also through
// a symlink). A FIFO, device or socket in its place would block or feed the
// reader; it is skipped with one log line and the defaults stay.
bool isReadableSettingsFile(const QString& strPath);

// One save operation on one INI file: the folder is made when missing, the
// file is replaced atomically when the writer goes out of scope (a kill in
// the middle leaves the old or the new file, never a truncated one), and keys
// the operation does not write stay as they are. Something other than a
// regular file in the file's place is removed first, so the save neither
// blocks on it nor writes through it. In the shared folder the file is
// made writable for the folder's group.
class IniWriter {
public:
    explicit IniWriter(const QString& strPath);
    ~IniWriter();
    IniWriter(const IniWriter&) = delete;
    IniWriter& operator=(const IniWriter&) = delete;

    // Ends the current group, if any, and opens this one.
    void beginGroup(const char* pGroup);
    void writeInt(const char* pKey, int nValue);
    // The value printed as a whole number ("%.0f").
    void writeWholeNumber(const char* pKey, double dValue);
    void writeString(const char* pKey, const QString& strValue);

private:
    QString m_strPath;
    QSettings m_ini;
    bool m_bInGroup = false;
};

}  // namespace slate
