#pragma once
// What a virtual projector is made of: one or more camera modules with their
// bridge identity, optics and sensor, read from a scenario INI file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace slate::sim {

constexpr int kMaxModules = 4;

struct PointD {
    double dX = 0.0;
    double dY = 0.0;
};

struct RectI {
    int nX = 0;
    int nY = 0;
    int nWidth = 0;
    int nHeight = 0;
};

// Camera flips applied after the lens: a ceiling mount sees the screen turned
// by 180 degrees, a rear mount sees it mirrored left to right.
enum class Mount { Floor, Ceiling, Rear, CeilingRear };

struct ModuleScenario {
    std::string strSerial;  // empty: "SWVP000<n+1>"
    std::string strManufacturer = "Slatework";
    std::string strManufacturerId = "SW";
    std::string strDescription = "Slatework IR Camera";
    std::uint16_t nVendorId = 0x0403;
    std::uint16_t nProductId = 0x6014;
    std::uint32_t nLocation = 0;  // 0: 0x0101 + module index
    std::uint8_t nFirmwareMajor = 0x01;
    std::uint8_t nFirmwareMinor = 0x23;
    double dFrameRate = 60.0;

    // The monitor the module looks at, in global desktop pixels. Without an
    // explicit rectangle the capture uses the whole X screen, else 1920x1080.
    RectI monitor{0, 0, 1920, 1080};
    bool bMonitorGiven = false;

    // Where the monitor's corners land on the undistorted camera image
    // (top left, top right, bottom right, bottom left): a floor-mounted short
    // throw sees a trapezoid in the upper image, wider at its bottom edge.
    std::array<PointD, 4> corners{{{165.5, 8.0}, {433.0, 9.0}, {462.0, 134.0}, {137.0, 133.5}}};
    double dDistortionK1 = -0.04;  // barrel below zero
    double dDistortionK2 = 0.0;
    PointD distortionCentre{320.0, 240.0};
    Mount eMount = Mount::Floor;

    double dAmbient = 6.0;      // infrared ambient, before gain
    double dBlackLevel = 8.0;   // sensor offset, independent of gain
    double dProjectorBlack = 0.02;  // what the projector's "black" still emits
    double dNoise = 1.5;        // sigma of the sensor noise, grey levels
    std::uint64_t nSeed = 1;

    double dPenRadius = 2.0;     // camera pixels
    double dFingerRadius = 5.0;  // camera pixels
    double dPenPeak = 600.0;     // before gain; saturates the sensor
    double dFingerPeak = 170.0;

    int nRxBufferBytes = 1 << 20;  // the driver's receive buffer
    bool bPlugged = true;
    bool bChecksumWrong = false;   // the bridge EEPROM starts with a bad checksum
};

struct Scenario {
    std::vector<ModuleScenario> modules{ModuleScenario{}};
    bool bCapture = true;       // capture the module monitors from X11 when a display is there
    bool bDemo = false;         // the scripted pen draws its figure once tracking runs
    bool bFreshState = false;   // ignore the state folder (and overwrite it)
    std::string strControlSocket;  // empty: the user's runtime folder
    std::string strStateDir;       // empty: the user's state folder
};

// Parses the INI text. Unknown keys and bad values are reported in
// warnings and leave the default in place; the result is always usable.
Scenario parseScenario(const std::string& strText, std::vector<std::string>& warnings);
// Reads and parses a file; a missing or unreadable file gives the defaults
// and a warning.
Scenario loadScenarioFile(const std::string& strPath, std::vector<std::string>& warnings);

// The serial number a module reports, from its scenario or its index.
std::string moduleSerial(const ModuleScenario& module, int nIndex);
std::uint32_t moduleLocation(const ModuleScenario& module, int nIndex);

}  // namespace slate::sim
