/*
 * Builds the settings store and keeps the per-camera calibration records in order. Each shorter
 * constructor fills in a missing folder and delegates, so all of them end in the three-argument
 * one, which loads config.ini over the defaults and then resets the calibration state. The
 * remaining methods work on members alone and write no file.
 */
#include "settings-config-store.h"

#include <cstring>
#include <utility>

#include "platform-paths.h"

namespace slate {

ConfigStore::ConfigStore(Edition eEdition)
    : ConfigStore(eEdition, settingsFolder(QString::fromLatin1(
                                editionProfile(eEdition).settingsSubfolder)))
{
}

ConfigStore::ConfigStore(Edition eEdition, const QString& strFolder)
    : ConfigStore(eEdition, strFolder,
                  isSharedSettingsFolder(strFolder)
                      ? userSettingsFolder(QString::fromLatin1(editionProfile(eEdition).settingsSubfolder))
                      : strFolder)
{
}

ConfigStore::ConfigStore(Edition eEdition, const QString& strFolder, const QString& strOwnFolder)
    : m_eEdition(eEdition), m_strFolder(strFolder), m_strOwnFolder(strOwnFolder),
      m_dEmitterHeightMm(editionProfile(eEdition).dPenEmitterHeightMm)
{
    // Defaults are the member initialisers; config.ini is read over them,
    // then the calibration settings and records start fresh.
    loadConfig();
    // Touches none of the values loadConfig has just read.
    initialise();
}

void ConfigStore::initialise()
{
    m_bParamFileLoaded = false;
    m_nLensSelect = 2;
    m_bCheckCeiling = true;
    m_bCheckRear = false;
    m_bFixedFrame = false;
    for (auto& serial : m_SerialNumber)
        serial.fill(0);
    for (auto& rec : m_Cameras)
        rec = CameraRecord{};
}

// Narrows the raw count, which may hold any number from the file: 3 or -1 gives 0.
int ConfigStore::cameraCountCode() const
{
    return (m_nCount == 1 || m_nCount == 2) ? m_nCount : 0;
}

// Repeats the member initialisers in the header; change both together.
void ConfigStore::resetSensorDefaults()
{
    m_nGain_Alignment = 31;
    m_nGain_Finger = 0;
    m_nGain_AutoCal = 15;
    m_nFingerTh_parA = 100;
    m_nFingerTh_plusB = 96;
}

// Nine corners are expected only for lens 0 with action 2, otherwise 16. With lens 2, counts of 16
// and 9 make two cameras incomplete.
bool ConfigStore::isCalibrationComplete(int nCameras) const
{
    const int nExpected = (m_nLensSelect == 0 && m_nCalibAction == 2) ? 9 : 16;
    if (nCameras == 1)
        return m_Cameras[0].CornerCount == nExpected;
    if (nCameras == 2)
        return m_Cameras[0].CornerCount == nExpected && m_Cameras[1].CornerCount == nExpected;
    return false;
}

// Copies without looking for a terminator, so pSerial16 must point to 16 readable bytes.
void ConfigStore::setDeviceSerial(int nDevNum, const char* pSerial16)
{
    std::memcpy(m_Cameras[nDevNum].DeviceSerial.data(), pSerial16, kSerialBytes);
}

void ConfigStore::addImagePointX(int nDevNum, int i, double dx)
{
    float& x = m_Cameras[nDevNum].USImage[i].x;
    x = static_cast<float>(static_cast<double>(x) + dx);
}

void ConfigStore::addImagePointY(int nDevNum, int i, double dy)
{
    float& y = m_Cameras[nDevNum].USImage[i].y;
    y = static_cast<float>(static_cast<double>(y) + dy);
}

void ConfigStore::clearCalibrationPoints(int nDevNum)
{
    m_Cameras[nDevNum].USImage.fill(CalPoint{});
    m_Cameras[nDevNum].USPattern.fill(CalPoint{});
}

void ConfigStore::swapCameraRecords()
{
    CameraRecord temp = m_Cameras[0];
    m_Cameras[0] = std::move(m_Cameras[1]);
    m_Cameras[1] = std::move(temp);
}

}  // namespace slate
