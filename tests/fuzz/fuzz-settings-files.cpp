// config.ini or param.ini with any content: loading never fails, and what a
// load keeps survives a save and a second load unchanged (the second save
// writes the same bytes as the first).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz-target.h"
#include "settings-config-store.h"

using namespace slate;

namespace {

QByteArray readAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void loadAndSave(const QString& strFolder)
{
    ConfigStore store(Edition::HALVARD, strFolder);
    store.loadParamFile();
    store.saveDeviceCount();
    store.saveConfiguration();
    store.savePenTouchMode();
    store.saveSensorParameters();
    store.saveParamFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 1)
        return 0;
    static QTemporaryDir root;
    const QString strFolder = root.path() + QStringLiteral("/s");
    QDir(strFolder).removeRecursively();
    QDir().mkpath(strFolder);
    const QString strName = (pData[0] & 1) ? QStringLiteral("param.ini") : QStringLiteral("config.ini");
    {
        QFile file(strFolder + '/' + strName);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(pData + 1), qint64(nSize - 1));
    }
    loadAndSave(strFolder);
    const QByteArray config = readAll(strFolder + QStringLiteral("/config.ini"));
    const QByteArray param = readAll(strFolder + QStringLiteral("/param.ini"));
    loadAndSave(strFolder);
    FUZZ_CHECK(readAll(strFolder + QStringLiteral("/config.ini")) == config);
    FUZZ_CHECK(readAll(strFolder + QStringLiteral("/param.ini")) == param);
    return 0;
}
