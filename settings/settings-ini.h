#pragma once
// Shared conventions of config.ini and param.ini: numbers go to disk as their
// "%d" text, booleans as 0/1; on reading an absent key leaves the field as it
// is and a value that is not a number reads as 0.
//
// The files may sit in a folder every user of the machine writes, so they are
// never opened by QSettings in place (it follows links, reads any size and
// keeps its lock file beside the file, where anyone can plant one). Reading
// takes a bounded copy of a regular file into a private folder; saving edits
// such a copy and puts it back whole.

#include <cstdint>
#include <functional>
#include <memory>

#include <QMap>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include "platform-settings-file.h"

namespace slate {

inline constexpr std::int64_t kSettingsFileMaxBytes = std::int64_t(1) << 20;
inline constexpr std::int64_t kLanguageFileMaxBytes = std::int64_t(4) << 20;
// A save waits this long for another user's save, then is put off.
inline constexpr int kSaveLockWaitMs = 2000;
// Tests shorten the wait; 0 or less restores kSaveLockWaitMs.
void setSaveLockWaitMs(int nMs);

bool readIniInt(QSettings& ini, const char* pKey, int& nField);
// Any non-zero number is true.
bool readIniBool(QSettings& ini, const char* pKey, bool& bField);
bool readIniString(QSettings& ini, const char* pKey, QString& strField);

// Settings files are held to the rules of a folder others may write;
// the program's own installed files (language files) only to their size.
enum class IniSource { Settings, Installed };

// One INI file opened for reading. Not open (and one log line) when the
// place holds anything but a regular file of ours within nMaxBytes; a
// missing file is not open either, without a line.
class IniReader {
public:
    explicit IniReader(const QString& strPath, std::int64_t nMaxBytes = kSettingsFileMaxBytes,
                       IniSource eSource = IniSource::Settings);
    ~IniReader();
    IniReader(const IniReader&) = delete;
    IniReader& operator=(const IniReader&) = delete;

    bool isOpen() const { return m_pIni != nullptr; }
    QSettings& ini() { return *m_pIni; }

private:
    std::unique_ptr<QTemporaryDir> m_pCopyFolder;
    std::unique_ptr<QSettings> m_pIni;
};

// Told once when a settings file cannot be saved (a folder in its place, a
// full disk), and again only after a save has succeeded in between. May be
// called on any thread that saves.
using SettingsSaveFailureHandler = std::function<void(const QString& strPath, SettingsWriteStatus eStatus)>;
void setSettingsSaveFailureHandler(SettingsSaveFailureHandler fnHandler);

// One save operation on one INI file: the folder is made when missing, the
// keys are written when the writer goes out of scope, and keys it does not
// write stay as they are. The file is replaced whole (a kill in the middle
// leaves the old or the new file, never a truncated one); whatever stood in
// its place (a link, a FIFO) is replaced, never written through. In the
// shared folder the file is made writable for the folder's group. A save
// that cannot take the folder's lock in time, or cannot write, is kept and
// written with the next save of the same file.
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
    void commit();

    QString m_strPath;
    QString m_strGroup;
    // "group/key" -> value, in QSettings' own key form.
    QMap<QString, QString> m_Values;
};

}  // namespace slate
