// param.ini: the calibration of two side-by-side camera modules, kept on the
// PC with the modules' USB serials so a swapped enumeration can be undone.

#include <algorithm>
#include <cstring>

#include <QByteArray>

#include "settings-config-store.h"
#include "settings-ini.h"

namespace slate {

namespace {

// Key of one coordinate, e.g. "No3.X" for j = 3 and axis 'X'. Writing and reading both build it
// here, so the two cannot drift apart.
QByteArray pointKey(int j, char axis)
{
    return "No" + QByteArray::number(j) + '.' + axis;
}

QByteArray numbered(const char* pPrefix, int n)
{
    return pPrefix + QByteArray::number(n);
}

// The text up to the first NUL, at most 16 bytes.
QByteArray serialText(const SerialBytes& serial)
{
    // A serial that fills all its bytes has no terminating NUL, so the length search has to be
    // bounded.
    return QByteArray(serial.data(), static_cast<int>(strnlen(serial.data(), kSerialBytes)));
}

bool sameSerial(const SerialBytes& a, const SerialBytes& b)
{
    // Bytes after the first NUL do not count, and two empty serials compare as equal.
    return std::strncmp(a.data(), b.data(), kSerialBytes) == 0;
}

void readCornerCounts(QSettings& ini, std::array<CameraRecord, kCameraCount>& cameras)
{
    for (int d = 0; d < kCameraCount; ++d)
        readIniInt(ini, numbered("CornerCount", d + 1).constData(), cameras[d].CornerCount);
}

void writePoints(IniWriter& ini, const std::array<CalPoint, kCalibPointCount>& points)
{
    for (int j = 0; j < kCalibPointCount; ++j) {
        ini.writeWholeNumber(pointKey(j, 'X').constData(), points[j].x);
        ini.writeWholeNumber(pointKey(j, 'Y').constData(), points[j].y);
    }
}

void readPoints(QSettings& ini, std::array<CalPoint, kCalibPointCount>& points)
{
    for (int j = 0; j < kCalibPointCount; ++j) {
        int n = 0;
        // X and Y are taken separately: a coordinate whose read fails keeps the value it had,
        // while the other is still replaced.
        if (readIniInt(ini, pointKey(j, 'X').constData(), n))
            points[j].x = static_cast<float>(n);
        if (readIniInt(ini, pointKey(j, 'Y').constData(), n))
            points[j].y = static_cast<float>(n);
    }
}

}  // namespace

// Writes the calibration by camera position. The serials of the modules now present are copied
// first, so the file ties each position's data to its module, and storedSerialMatches holds for
// both positions afterwards.
void ConfigStore::saveParamFile()
{
    for (int d = 0; d < kCameraCount; ++d)
        m_SerialNumber[d] = m_Cameras[d].DeviceSerial;

    IniWriter ini(paramFilePath());
    ini.beginGroup("Configuration");
    ini.writeInt("LensSelect", m_nLensSelect);
    ini.writeInt("CheckCeiling", checkCeiling() ? 1 : 0);
    ini.writeInt("CheckRear", checkRear() ? 1 : 0);
    for (int d = 0; d < kCameraCount; ++d) {
        // Corner counts and serials are numbered from 1, but the point groups and ROI keys below
        // from 0: camera 0 owns "CornerCount1" and "USImage_0". The loading code uses the same
        // numbering.
        ini.writeInt(numbered("CornerCount", d + 1).constData(), m_Cameras[d].CornerCount);
        ini.writeString(numbered("SerialNumber", d + 1).constData(),
                        QString::fromLocal8Bit(serialText(m_SerialNumber[d])));
    }
    ini.writeInt("CalibAction", m_nCalibAction);

    for (int d = 0; d < kCameraCount; ++d) {
        ini.beginGroup(numbered("USImage_", d).constData());
        writePoints(ini, m_Cameras[d].USImage);
        ini.beginGroup(numbered("USPattern_", d).constData());
        writePoints(ini, m_Cameras[d].USPattern);
    }

    ini.beginGroup("ROI_Parameter");
    for (int d = 0; d < kCameraCount; ++d) {
        const QByteArray prefix = "ROIRect_" + QByteArray::number(d) + '_';
        const RoiRect& roi = m_Cameras[d].ROIRect;
        ini.writeInt((prefix + "x").constData(), roi.x);
        ini.writeInt((prefix + "y").constData(), roi.y);
        ini.writeInt((prefix + "width").constData(), roi.width);
        ini.writeInt((prefix + "height").constData(), roi.height);
    }
}

void ConfigStore::loadParamFile()
{
    {
        // The block closes this reader before loadCalibrationPoints opens the same file again.
        // Without a readable file the members keep their values and only the loaded flag is
        // cleared.
        IniReader reader(paramFilePath());
        if (!reader.isOpen()) {
            m_bParamFileLoaded = false;
            return;
        }
        QSettings& ini = reader.ini();
        ini.beginGroup(QStringLiteral("Configuration"));
        readIniInt(ini, "LensSelect", m_nLensSelect);
        bool bCeiling = checkCeiling();
        bool bRear = checkRear();
        readIniBool(ini, "CheckCeiling", bCeiling);
        readIniBool(ini, "CheckRear", bRear);
        setCheckCeiling(bCeiling);
        setCheckRear(bRear);
        readCornerCounts(ini, m_Cameras);
        for (int d = 0; d < kCameraCount; ++d) {
            QString strSerial;
            if (readIniString(ini, numbered("SerialNumber", d + 1).constData(), strSerial)) {
                const QByteArray bytes = strSerial.toLocal8Bit();
                // Clearing first keeps the tail of a longer old serial from surviving: "ABC"
                // copied over "ABCDEF" would otherwise still read "ABCDEF". The copy is capped at
                // kSerialBytes, and a serial of that full length ends without a NUL.
                m_SerialNumber[d].fill(0);
                std::memcpy(m_SerialNumber[d].data(), bytes.constData(),
                            std::min<size_t>(bytes.size(), kSerialBytes));
            }
        }
        readIniInt(ini, "CalibAction", m_nCalibAction);
        ini.endGroup();
    }
    loadCalibrationPoints();
    m_bParamFileLoaded = true;
}

// Reads what belongs to a camera position: points and ROI, plus CalibAction. It opens the file
// itself because fixCameraOrder calls it alone, after a swap, and it leaves the loaded flag
// untouched.
void ConfigStore::loadCalibrationPoints()
{
    IniReader reader(paramFilePath());
    if (!reader.isOpen())
        return;
    QSettings& ini = reader.ini();
    ini.beginGroup(QStringLiteral("Configuration"));
    readIniInt(ini, "CalibAction", m_nCalibAction);
    ini.endGroup();

    for (int d = 0; d < kCameraCount; ++d) {
        ini.beginGroup(QString::fromLatin1(numbered("USImage_", d)));
        readPoints(ini, m_Cameras[d].USImage);
        // QSettings groups nest, so each one is closed before the next; otherwise the pattern
        // points would be looked up under "USImage_0/USPattern_0".
        ini.endGroup();
        ini.beginGroup(QString::fromLatin1(numbered("USPattern_", d)));
        readPoints(ini, m_Cameras[d].USPattern);
        ini.endGroup();
    }

    ini.beginGroup(QStringLiteral("ROI_Parameter"));
    for (int d = 0; d < kCameraCount; ++d) {
        const QByteArray prefix = "ROIRect_" + QByteArray::number(d) + '_';
        RoiRect& roi = m_Cameras[d].ROIRect;
        readIniInt(ini, (prefix + "x").constData(), roi.x);
        readIniInt(ini, (prefix + "y").constData(), roi.y);
        readIniInt(ini, (prefix + "width").constData(), roi.width);
        readIniInt(ini, (prefix + "height").constData(), roi.height);
    }
    ini.endGroup();
}

bool ConfigStore::storedSerialMatches(int d) const
{
    return d >= 0 && d < kCameraCount && sameSerial(m_Cameras[d].DeviceSerial, m_SerialNumber[d]);
}

// Swaps the two records only when the serials are exactly crossed. With A, B stored, modules found
// as B, A are swapped; B, C or A, C stay as they are, since one known module does not prove an
// exchange. The device serials must be known and the file loaded before this runs.
void ConfigStore::fixCameraOrder()
{
    if (storedSerialMatches(0))
        return;
    if (!sameSerial(m_Cameras[0].DeviceSerial, m_SerialNumber[1]))
        return;
    if (storedSerialMatches(1))
        return;
    if (!sameSerial(m_Cameras[1].DeviceSerial, m_SerialNumber[0]))
        return;
    swapCameraRecords();
    // The points were loaded by position, so the swap moved them along with the wrong module.
    // Stored A, B and found B, A: position 0 first held B with A's points, after the swap A with
    // B's points, and this reload gives A its own again.
    loadCalibrationPoints();
    // The counts were read for the positions, before the swap carried them
    // off with the records: read them again for the modules now there.
    IniReader reader(paramFilePath());
    if (!reader.isOpen())
        return;
    QSettings& ini = reader.ini();
    ini.beginGroup(QStringLiteral("Configuration"));
    readCornerCounts(ini, m_Cameras);
    ini.endGroup();
}

}  // namespace slate
