// config.ini: one fresh settings object per operation, so every save is on
// disk when it returns and touches only its own keys.


#include <cmath>

#include <QDebug>

#include "settings-config-store.h"
#include "settings-ini.h"
#include "platform-paths.h"

#include <cstring>

namespace slate {

namespace {

// Bounds of the pen parallax values a file may set; anything else (a typo,
// a unit mix-up) keeps the value in force.
constexpr double kEmitterHeightMaxMm = 30.0;
// In board pixels, unlike the millimetre bound above; the two limits are not interchangeable.
constexpr double kMeasuredHeightMaxPx = 300.0;

// Changes dField only when the key is present, parses as a number and lies within dMin to dMax,
// both ends included. With the bounds 0 to 30, "12.5" is stored, while "45" leaves dField as it
// was. The caller must therefore have put a usable value into dField beforehand.
void readIniDouble(QSettings& ini, const char* pKey, double dMin, double dMax, double& dField)
{
    QString strValue;
    if (!readIniString(ini, pKey, strValue))
        return;
    bool bOk = false;
    const double d = strValue.toDouble(&bOk);
    if (bOk && std::isfinite(d) && d >= dMin && d <= dMax)
        dField = d;
}

}  // namespace

QString ConfigStore::configFilePath() const
{
    return m_strFolder + QStringLiteral("/config.ini");
}

QString ConfigStore::paramFilePath() const
{
    return m_strFolder + QStringLiteral("/param.ini");
}

QString ConfigStore::ownConfigFilePath() const
{
    return m_strOwnFolder + QStringLiteral("/config.ini");
}

namespace {

// Outside the shared folder one config.ini serves for both.
bool ownFileIsTheSettingsFile(const ConfigStore& store)
{
    // Compares the path texts as they stand, so both folders must be spelled alike to count as
    // one. The two-folder constructor ensures this outside the shared folder by passing the same
    // string twice.
    return store.ownConfigFilePath() == store.configFilePath();
}

}  // namespace

namespace {

constexpr char kNoticesFile[] = "/notices.ini";
constexpr char kUserAreaNoticeKey[] = "UserAreaTooSmall";

QString serialKey(const SerialBytes& serial)
{
    // A serial may fill all 16 bytes without a terminating zero, so the length is capped at the
    // array size; a shorter one ends at its first zero byte.
    return QString::fromLatin1(serial.data(), int(strnlen(serial.data(), serial.size())));
}

// Serials already noted in the file, stored as one comma-separated value. A file that cannot be
// opened gives an empty list, which reads as "nobody told yet".
QStringList toldModules(const QString& strPath)
{
    IniReader reader(strPath);
    if (!reader.isOpen())
        return {};
    return reader.ini().value(QLatin1String(kUserAreaNoticeKey)).toString().split(',', Qt::SkipEmptyParts);
}

}  // namespace

bool ConfigStore::userAreaNoticeGiven(const SerialBytes& serial) const
{
    return toldModules(m_strOwnFolder + QLatin1String(kNoticesFile)).contains(serialKey(serial));
}

// Reads the whole list, appends the serial and writes the list back under the one key, so earlier
// modules stay noted.
void ConfigStore::rememberUserAreaNotice(const SerialBytes& serial) const
{
    const QString strPath = m_strOwnFolder + QLatin1String(kNoticesFile);
    QStringList modules = toldModules(strPath);
    // Keeps a serial from being listed twice and spares the write when nothing would change.
    if (modules.contains(serialKey(serial)))
        return;
    modules << serialKey(serial);
    // toldModules has closed its reader by now, so the file is not held open for reading while it
    // is rewritten.
    IniWriter ini(strPath);
    ini.writeString(kUserAreaNoticeKey, modules.join(QLatin1Char(',')));
}

namespace {

constexpr char kInputGroup[] = "Input";
constexpr char kTouchInputKey[] = "Touch_Input";
// Where the touch input choice was kept before it moved into the user's own
// config.ini: one file for every edition, same group and key.
constexpr char kFormerInputSubfolder[] = "/slatework";
constexpr char kFormerInputFile[] = "/input.ini";

// The choice as the former file holds it; false when it holds none.
bool readFormerTouchInput(bool& bChosen)
{
    IniReader reader(userSettingsFolder(QString::fromLatin1(kFormerInputSubfolder)) +
                     QLatin1String(kFormerInputFile));
    if (!reader.isOpen())
        return false;
    // The group stays open because the reader ends with this function.
    reader.ini().beginGroup(QLatin1String(kInputGroup));
    return readIniBool(reader.ini(), kTouchInputKey, bChosen);
}

}  // namespace

// Reads the user's own choices, falling back to the former input.ini for the touch input only.
// loadConfig calls this first, so these values are set whether or not the main config.ini exists.
void ConfigStore::loadOwnSettings()
{
    // Neither a program to launch nor the touch choice is taken from a folder that all users
    // share.
    if (isSharedSettingsFolder(m_strOwnFolder))
        return;
    // Records whether the own file held the key at all; the value alone cannot tell a stored "off"
    // from a missing entry.
    bool bTouchInputRead = false;
    {
        // The inner block destroys the reader before saveTouchInput below opens the same file for
        // writing.
        IniReader reader(ownConfigFilePath());
        if (reader.isOpen()) {
            // The same edition flag governs the write in saveConfiguration, so an edition without
            // it neither reads nor stores the key.
            if (editionProfile(m_eEdition).bProgramLaunchInConfig) {
                reader.ini().beginGroup(QStringLiteral("Configuration"));
                readIniString(reader.ini(), "Program_Launch", m_strProgram_Launch);
                reader.ini().endGroup();
            }
            reader.ini().beginGroup(QLatin1String(kInputGroup));
            bTouchInputRead = readIniBool(reader.ini(), kTouchInputKey, m_bTouchInput);
            reader.ini().endGroup();
        }
    }
    // Carried over once: from then on the own file holds the choice. Only
    // into the user's own folder, which is where the former file belonged.
    const bool bUsersOwnFolder =
        m_strOwnFolder == userSettingsFolder(QString::fromLatin1(editionProfile(m_eEdition).settingsSubfolder));
    // The order of the tests matters: readFormerTouchInput writes into m_bTouchInput, so it may
    // run only when the own file gave no value and the folder is the edition's user folder. A
    // store opened on some other folder, as in a test, leaves the former file alone.
    if (!bTouchInputRead && bUsersOwnFolder && readFormerTouchInput(m_bTouchInput)) {
        qInfo() << "settings: touch input choice taken over from the former input.ini";
        // Saving puts the key into the own file, so the next load finds it there and skips the
        // former one.
        saveTouchInput();
    }
}

// Reads the file over the values already in the members, so it restores no defaults: without a
// config.ini they keep what they held. The constructor relies on this, having set the edition's
// emitter height beforehand.
void ConfigStore::loadConfig()
{
    loadOwnSettings();
    IniReader reader(configFilePath());
    if (!reader.isOpen())
        return;
    QSettings& ini = reader.ini();

    ini.beginGroup(QStringLiteral("Device"));
    readIniInt(ini, "Count", m_nCount);
    ini.endGroup();

    ini.beginGroup(QStringLiteral("Configuration"));
    readIniBool(ini, "Start_Program", m_bStart_Program);
    readIniInt(ini, "Radio_Server", m_nRadio_Server);
    readIniInt(ini, "Select_Server", m_nSelect_Server);
    readIniInt(ini, "LanguageID", m_nLanguageID);
    readIniInt(ini, "Pen_Touch_Mode", m_nPen_Touch_Mode);
    readIniInt(ini, "Auto_Sensing", m_nAuto_Sensing);
    ini.endGroup();

    ini.beginGroup(QStringLiteral("Sensor_Parameter"));
    readIniInt(ini, "Gain_Alignment", m_nGain_Alignment);
    readIniInt(ini, "Gain_Finger", m_nGain_Finger);
    readIniInt(ini, "Gain_AutoCal", m_nGain_AutoCal);
    readIniInt(ini, "FingerTh_parA", m_nFingerTh_parA);
    readIniInt(ini, "FingerTh_plusB", m_nFingerTh_plusB);
    ini.endGroup();

    ini.beginGroup(QStringLiteral("Debug_Threshold"));
    readIniInt(ini, "Area_Count_H", m_nArea_Count_H);
    readIniInt(ini, "Area_Count_L", m_nArea_Count_L);
    readIniInt(ini, "DIS_Value", m_nDIS_Value);
    readIniInt(ini, "PixTh_SkipF", m_nPixTh_SkipF);
    readIniInt(ini, "PixTh_X", m_nPixTh_X);
    readIniInt(ini, "PixTh_Y", m_nPixTh_Y);
    ini.endGroup();

    ini.beginGroup(QStringLiteral("Pen_Parallax"));
    readIniBool(ini, "Correction", m_bParallaxCorrection);
    readIniDouble(ini, "Emitter_Height_mm", 0.0, kEmitterHeightMaxMm, m_dEmitterHeightMm);
    readIniDouble(ini, "Board_Width_mm", kBoardWidthMinMm, kBoardWidthMaxMm, m_dBoardWidthMm);
    // The lower bound of 0 must stay allowed, as 0 is the stored form of "no measured height".
    readIniDouble(ini, "Measured_Height_px", 0.0, kMeasuredHeightMaxPx, m_dMeasuredEmitterHeightPx);
    ini.endGroup();

    ini.beginGroup(QStringLiteral("TUIO"));
    readIniBool(ini, "Enabled", m_tuio.bEnabled);
    readIniString(ini, "Host", m_tuio.strHost);
    readIniInt(ini, "Port", m_tuio.nPort);
    ini.endGroup();
}

void ConfigStore::saveDeviceCount() const
{
    IniWriter ini(configFilePath());
    ini.beginGroup("Device");
    ini.writeInt("Count", m_nCount);
}

// Writes the general settings and the debug thresholds together. Pen_Touch_Mode shares the
// "Configuration" group but is left to savePenTouchMode.
void ConfigStore::saveConfiguration() const
{
    IniWriter ini(configFilePath());
    ini.beginGroup("Configuration");
    ini.writeInt("Start_Program", m_bStart_Program ? 1 : 0);
    ini.writeInt("Radio_Server", m_nRadio_Server);
    ini.writeInt("Select_Server", m_nSelect_Server);
    ini.writeInt("LanguageID", m_nLanguageID);
    ini.writeString("Server_URL", QString());
    const bool bProgramLaunch = editionProfile(m_eEdition).bProgramLaunchInConfig;
    // When both paths name one file, the key goes through the writer already open on it, avoiding
    // a second writer on the same file. Otherwise it goes to the own file, and if that folder is
    // shared it is not written at all.
    if (bProgramLaunch && ownFileIsTheSettingsFile(*this))
        ini.writeString("Program_Launch", m_strProgram_Launch);
    else if (bProgramLaunch && !isSharedSettingsFolder(m_strOwnFolder)) {
        IniWriter own(ownConfigFilePath());
        own.beginGroup("Configuration");
        own.writeString("Program_Launch", m_strProgram_Launch);
    }
    ini.beginGroup("Debug_Threshold");
    ini.writeInt("Area_Count_H", m_nArea_Count_H);
    ini.writeInt("Area_Count_L", m_nArea_Count_L);
    ini.writeInt("DIS_Value", m_nDIS_Value);
    ini.writeInt("PixTh_SkipF", m_nPixTh_SkipF);
    ini.writeInt("PixTh_X", m_nPixTh_X);
    ini.writeInt("PixTh_Y", m_nPixTh_Y);
}

void ConfigStore::savePenTouchMode() const
{
    IniWriter ini(configFilePath());
    ini.beginGroup("Configuration");
    ini.writeInt("Pen_Touch_Mode", m_nPen_Touch_Mode);
}

void ConfigStore::saveSensorParameters() const
{
    IniWriter ini(configFilePath());
    ini.beginGroup("Sensor_Parameter");
    ini.writeInt("Gain_Alignment", m_nGain_Alignment);
    ini.writeInt("Gain_Finger", m_nGain_Finger);
    ini.writeInt("Gain_AutoCal", m_nGain_AutoCal);
    ini.writeInt("FingerTh_parA", m_nFingerTh_parA);
    ini.writeInt("FingerTh_plusB", m_nFingerTh_plusB);
}

// Does nothing when the own folder is the shared one, matching loadOwnSettings, which would not
// read the key from there either.
void ConfigStore::saveTouchInput() const
{
    if (isSharedSettingsFolder(m_strOwnFolder))
        return;
    IniWriter ini(ownConfigFilePath());
    ini.beginGroup(kInputGroup);
    ini.writeInt(kTouchInputKey, m_bTouchInput ? 1 : 0);
}

void ConfigStore::saveTuio() const
{
    IniWriter ini(configFilePath());
    ini.beginGroup("TUIO");
    ini.writeInt("Enabled", m_tuio.bEnabled ? 1 : 0);
    ini.writeString("Host", m_tuio.strHost);
    ini.writeInt("Port", m_tuio.nPort);
}

}  // namespace slate

namespace slate {

void ConfigStore::savePenParallax() const
{
    IniWriter ini(configFilePath());
    ini.beginGroup("Pen_Parallax");
    ini.writeInt("Correction", m_bParallaxCorrection ? 1 : 0);
    ini.writeString("Emitter_Height_mm", QString::number(m_dEmitterHeightMm, 'g', 6));
    ini.writeString("Board_Width_mm", QString::number(m_dBoardWidthMm, 'g', 6));
    // Ten digits keep more of the measured value than the six used for the millimetre entries:
    // 123.45678 survives here but would shrink to 123.457 there.
    ini.writeString("Measured_Height_px", QString::number(m_dMeasuredEmitterHeightPx, 'g', 10));
}

}  // namespace slate
