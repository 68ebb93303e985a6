#include "settings-ini.h"

#include <cstdio>
#include <atomic>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform-paths.h"
#include "platform-single-instance.h"

namespace slate {

namespace {

// Shared folder: every user of the classroom PC through the folder's group
// (the folder is setgid); others may read. Own folder: the user alone.
constexpr unsigned kSharedFileMode = 0664;
constexpr unsigned kOwnFileMode = 0600;
constexpr char kCopyName[] = "/copy.ini";

QString keyOf(const char* pKey)
{
    return QString::fromLatin1(pKey);
}

QString shown(const QString& strPath)
{
    return QDir::toNativeSeparators(strPath);
}

bool inSharedFolder(const QString& strPath)
{
    return isSharedSettingsFolder(QFileInfo(strPath).absolutePath());
}

// Saves that could not be written yet, per file, and the failure already
// told for each file; both under one lock, saves may come from any thread.
struct SaveBook {
    std::mutex mutex;
    QMap<QString, QMap<QString, QString>> pending;
    QMap<QString, SettingsWriteStatus> told;
    SettingsSaveFailureHandler fnFailure;
};

std::atomic<int> s_nSaveLockWaitMs{kSaveLockWaitMs};

SaveBook& saveBook()
{
    static SaveBook s_book;
    return s_book;
}

// The bytes in a private folder, where QSettings may keep its lock file:
// in the user's runtime folder (memory, so a full disk does not stop the
// edit before the save itself can report it), else the temporary folder.
std::unique_ptr<QTemporaryDir> privateCopy(const QByteArray& bytes)
{
    const QString strRuntime = runtimeFolder();
    auto pFolder = strRuntime.isEmpty()
                       ? std::make_unique<QTemporaryDir>()
                       : std::make_unique<QTemporaryDir>(strRuntime + QStringLiteral("/settings-XXXXXX"));
    if (!pFolder->isValid())
        return nullptr;
    QFile copy(pFolder->path() + QLatin1String(kCopyName));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size())
        return nullptr;
    return pFolder;
}

// Installed beside the program, where only the administrator writes: a
// link is fine, only the size is held to its bound.
SettingsFileContents readInstalledFile(const QString& strPath, std::int64_t nMaxBytes)
{
    SettingsFileContents out;
    const QFileInfo info(strPath);
    if (!info.exists()) {
        out.eStatus = SettingsReadStatus::Missing;
        return out;
    }
    QFile file(strPath);
    if (!info.isFile())
        out.eStatus = SettingsReadStatus::NotRegularFile;
    else if (info.size() > nMaxBytes)
        out.eStatus = SettingsReadStatus::TooLarge;
    else if (!file.open(QIODevice::ReadOnly))
        out.eStatus = SettingsReadStatus::Unreadable;
    else {
        out.bytes = file.read(nMaxBytes + 1);
        out.eStatus = out.bytes.size() > nMaxBytes ? SettingsReadStatus::TooLarge : SettingsReadStatus::Read;
        if (out.eStatus != SettingsReadStatus::Read)
            out.bytes.clear();
    }
    return out;
}

}  // namespace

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

IniReader::IniReader(const QString& strPath, std::int64_t nMaxBytes, IniSource eSource)
{
    const SettingsFileContents contents = eSource == IniSource::Settings
                                              ? readSettingsFileBytes(strPath, nMaxBytes, !inSharedFolder(strPath))
                                              : readInstalledFile(strPath, nMaxBytes);
    if (contents.eStatus == SettingsReadStatus::Missing)
        return;
    if (contents.eStatus != SettingsReadStatus::Read) {
        qWarning("settings: %s is %s; not read, defaults kept", qPrintable(shown(strPath)),
                 toString(contents.eStatus));
        return;
    }
    m_pCopyFolder = privateCopy(contents.bytes);
    if (!m_pCopyFolder) {
        qWarning("settings: no private copy of %s could be made; defaults kept", qPrintable(shown(strPath)));
        return;
    }
    m_pIni = std::make_unique<QSettings>(m_pCopyFolder->path() + QLatin1String(kCopyName), QSettings::IniFormat);
}

IniReader::~IniReader() = default;

void setSaveLockWaitMs(int nMs)
{
    s_nSaveLockWaitMs = nMs > 0 ? nMs : kSaveLockWaitMs;
}

void setSettingsSaveFailureHandler(SettingsSaveFailureHandler fnHandler)
{
    SaveBook& book = saveBook();
    const std::lock_guard<std::mutex> lock(book.mutex);
    book.fnFailure = std::move(fnHandler);
}

IniWriter::IniWriter(const QString& strPath) : m_strPath(strPath) {}

IniWriter::~IniWriter()
{
    commit();
}

void IniWriter::commit()
{
    SaveBook& book = saveBook();
    QMap<QString, QString> values;
    {
        const std::lock_guard<std::mutex> lock(book.mutex);
        values = book.pending.take(m_strPath);
    }
    values.insert(m_Values);
    const auto putOff = [&] {
        const std::lock_guard<std::mutex> lock(book.mutex);
        // Later values of this save win over older ones put off.
        QMap<QString, QString>& later = book.pending[m_strPath];
        values.insert(later);
        later = values;
    };

    const QString strFolder = QFileInfo(m_strPath).absolutePath();
    const bool bShared = isSharedSettingsFolder(strFolder);
    // The shared folder is the package's to make, group-owned and setgid; one
    // made here (the package purged under a running copy) would belong to
    // whoever runs this and shut the group out.
    if (bShared && !QFileInfo(strFolder).isDir()) {
        qWarning("settings: the shared folder %s is gone; nothing is saved there until the package makes it again",
                 qPrintable(shown(strFolder)));
        putOff();
        return;
    }
    if (!bShared)
        QDir().mkpath(strFolder);
    const SettingsFolderLock folderLock(strFolder, s_nSaveLockWaitMs.load());
    if (!folderLock.held()) {
        qWarning("settings: %s is held by another save; this save waits for the next one",
                 qPrintable(shown(strFolder)));
        putOff();
        return;
    }

    SettingsFileContents old = readSettingsFileBytes(m_strPath, kSettingsFileMaxBytes, !bShared);
    bool bFailingAlready = false;
    {
        const std::lock_guard<std::mutex> lock(book.mutex);
        bFailingAlready = book.told.contains(m_strPath);
    }
    if (old.eStatus != SettingsReadStatus::Read && old.eStatus != SettingsReadStatus::Missing && !bFailingAlready)
        qWarning("settings: %s is %s; it is replaced", qPrintable(shown(m_strPath)), toString(old.eStatus));
    if (old.eStatus != SettingsReadStatus::Read)
        old.bytes.clear();

    const std::unique_ptr<QTemporaryDir> pCopy = privateCopy(old.bytes);
    QByteArray bytes;
    bool bEdited = false;
    if (pCopy) {
        const QString strCopy = pCopy->path() + QLatin1String(kCopyName);
        {
            QSettings ini(strCopy, QSettings::IniFormat);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                ini.setValue(it.key(), it.value());
            ini.sync();
            bEdited = ini.status() == QSettings::NoError;
        }
        QFile copy(strCopy);
        bEdited = bEdited && copy.open(QIODevice::ReadOnly);
        if (bEdited)
            bytes = copy.readAll();
    }
    const SettingsWriteStatus eStatus =
        bEdited ? replaceSettingsFile(m_strPath, bytes, bShared ? kSharedFileMode : kOwnFileMode)
                : SettingsWriteStatus::Failed;

    SettingsSaveFailureHandler fnTell;
    {
        const std::lock_guard<std::mutex> lock(book.mutex);
        if (eStatus == SettingsWriteStatus::Written) {
            book.told.remove(m_strPath);
            return;
        }
        // One line and one notice per spell of failures, not one per save.
        if (!book.told.contains(m_strPath)) {
            book.told.insert(m_strPath, eStatus);
            fnTell = book.fnFailure;
            qWarning("settings: %s could not be saved (%s); the old file is kept and the save is tried again "
                     "with the next one",
                     qPrintable(shown(m_strPath)), toString(eStatus));
        }
    }
    putOff();
    if (fnTell)
        fnTell(m_strPath, eStatus);
}

void IniWriter::beginGroup(const char* pGroup)
{
    m_strGroup = QString::fromLatin1(pGroup);
}

void IniWriter::writeInt(const char* pKey, int nValue)
{
    writeString(pKey, QString::asprintf("%d", nValue));
}

void IniWriter::writeWholeNumber(const char* pKey, double dValue)
{
    // Room for the largest double printed in full.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", dValue);
    writeString(pKey, QString::fromLatin1(text));
}

void IniWriter::writeString(const char* pKey, const QString& strValue)
{
    m_Values.insert(m_strGroup.isEmpty() ? keyOf(pKey) : m_strGroup + '/' + keyOf(pKey), strValue);
}

}  // namespace slate
