#pragma once
// What a virtual projector is made of: one or more camera modules with their
// bridge identity, optics and sensor, read from a scenario INI file.

#include <array>
#include <cstdint>
#include <limits>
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

// How the module is mounted. The camera is fixed to the projector, so the
// screen keeps its place in the camera picture; only its content turns: a
// ceiling mount sees it rotated by 180 degrees, a rear mount mirrored left to
// right, both together mirrored top to bottom.
enum class Mount { Floor, Ceiling, Rear, CeilingRear };

// A Brown-Conrady lens (radial and decentring terms), forward: an ideal
// pinhole point goes to the distorted pixel. Radii are normalised by the
// focal length; the principal point is the distortion centre.
struct Lens {
    double dFocalPx = 250.0;
    PointD centre{320.0, 240.0};
    double dK1 = 0.0;
    double dK2 = 0.0;
    double dK3 = 0.0;
    double dP1 = 0.0;
    double dP2 = 0.0;
};

// The lens a module of LensSelect type 0, 1 or 2 carries (others: type 2).
Lens lensOfType(int nType);
struct SetupPose;
// The default installation for a lens type: short throw for the standard
// lenses 0 and 1, ultra-short for the wide lens 2.
SetupPose defaultPose(int nLensType);

// The module's camera in front of its screen, as installed. Screen
// coordinates are millimetres from the screen's top-left corner (x right,
// y down); the camera sits below the bottom edge, in front of the wall,
// pitched up at the screen. NaN pitch or focal scale: solved so that the
// screen's outline spans dTargetWidthPx and its lowest pixel sits on
// dTargetBottomRow.
struct SetupPose {
    double dScreenWidthMm = 1770.0;
    double dScreenHeightMm = 0.0;  // 0: from the monitor's aspect
    double dBelowMm = kSolve;      // camera below the screen's bottom edge (NaN: by lens)
    double dDistanceMm = kSolve;   // camera in front of the wall (NaN: by lens)
    double dOffsetMm = 15.0;       // camera right of the screen's centre
    double dYawDeg = 0.8;
    double dRollDeg = -0.6;
    double dPitchDeg = kSolve;
    double dFocalScale = kSolve;   // this unit's focal length / the lens's nominal
    double dTargetWidthPx = 490.0;
    double dTargetBottomRow = 205.0;
    static constexpr double kSolve = std::numeric_limits<double>::quiet_NaN();
};

// Everything between the scene and the 8-bit pixel that a real module adds
// on top of the ideal picture. Each is on by default with a realistic
// magnitude; 0 (or false) turns it off. makeIdeal turns all of them off.
struct Effects {
    // Pens and fingers.
    double dPenHeightMm = 6.0;       // emitter in front of the surface (parallax)
    bool bSpotFalloff = true;        // spot size and brightness fall with distance
    bool bMotionBlur = true;         // a moving spot smears over the exposure
    bool bHand = false;              // a right hand below the pen occludes the screen
    // A pen emitter's charge per pixel of its image over the full well, at
    // the screen centre's distance: it saturates and blooms (0: a plain disc).
    double dPenCharge = 30.0;
    // Sensor.
    double dShotNoise = 0.1;         // noise variance per grey level of signal, at gain 1
    double dPixelGainSpread = 0.012; // fixed-pattern gain, sigma as a part
    double dPixelOffsetSpread = 0.6; // fixed-pattern offset, sigma in grey levels
    int nHotPixels = 12;
    double dVignetting = 1.0;        // 1: the lens's natural fall-off
    int nGainSettleFrames = 2;       // frames a gain change takes to settle
    // Scene.
    double dAmbientGradient = 0.7;   // ambient rises by this part towards the window
    bool bWindowLeft = true;         // the sunlit window is on the camera's left
    double dLampAmbient = 3.0;       // mains-lit lamp infrared, before gain
    double dFlicker = 0.3;           // modulation depth of the lamp light
    double dMainsHz = 50.0;          // lamps flicker at twice this
    double dSpecksPerSecond = 0.4;   // stray reflections
    bool bTearing = true;            // a picture change shows first in a half-exposed frame
    // Timing.
    double dFrameJitterUs = 50.0;    // sigma of the frame start times
    double dClockPpm = 30.0;         // frame clock rate error
    double dUsbStallsPerMinute = 0.5;
    double dUsbStallMaxMs = 12.0;
};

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

    // The installation: a physical pose (default, or drawn from nSetupSeed
    // when that is not 0), seen through the lens of nLensType.
    int nLensType = 2;
    SetupPose pose;
    std::uint64_t nSetupSeed = 0;
    // Explicit undistorted camera points of the monitor's corners (top left,
    // top right, bottom right, bottom left) replace the pose's projection;
    // NaN: from the pose. The pose still gives the depth for parallax.
    std::array<PointD, 4> corners{{{kUnset, kUnset}, {kUnset, kUnset}, {kUnset, kUnset}, {kUnset, kUnset}}};
    // Overrides of the lens (NaN: the lens type's own): radial terms with
    // radii in half image widths, and the centre.
    double dDistortionK1 = kUnset;
    double dDistortionK2 = kUnset;
    PointD distortionCentre{kUnset, kUnset};
    Mount eMount = Mount::Floor;

    double dAmbient = 6.0;      // infrared ambient, before gain
    double dBlackLevel = 8.0;   // sensor offset, independent of gain
    double dProjectorBlack = 0.02;  // what the projector's "black" still emits
    double dNoise = 1.5;        // sigma of the sensor's read noise, grey levels
    std::uint64_t nSeed = 1;

    double dPenRadius = 2.0;     // camera pixels, at the screen centre's distance
    double dFingerRadius = 5.0;  // camera pixels, without SpotFalloff (else the finger's own size)
    double dPenPeak = 600.0;     // before gain; saturates the sensor
    // Before gain: a finger in the light curtain at the screen centre's
    // distance from the curtain's unit (without SpotFalloff: everywhere).
    double dFingerPeak = 900.0;
    double dFingerWidthMm = 14.0;     // where the curtain crosses it
    double dFingerLitHeightMm = 6.0;  // the band of it the curtain lights
    double dCurtainAboveMm = 50.0;    // the curtain's unit above the content's top edge, centred
    Effects effects;

    int nRxBufferBytes = 1 << 20;  // the driver's receive buffer
    bool bPlugged = true;
    bool bChecksumWrong = false;   // the bridge EEPROM starts with a bad checksum

    static constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
};

// Turns every effect off: read noise 0, no fixed pattern, no shot noise,
// no vignetting, flat ambient, no flicker, specks, tearing, settling, jitter
// or stalls, pens on the surface with a constant spot. Geometry and lens stay.
void makeIdeal(ModuleScenario& module);

struct Scenario {
    std::vector<ModuleScenario> modules{ModuleScenario{}};
    bool bCapture = true;       // capture the module monitors from X11 when a display is there
    bool bDemo = false;         // the scripted pen draws its figure once tracking runs
    bool bFreshState = false;   // ignore the state folder (and overwrite it)
    std::string strControlSocket;  // empty: the user's runtime folder
    std::string strStateDir;       // empty: the user's state folder
};

// Every module of the scenario ideal (see above).
void makeIdeal(Scenario& scenario);

// Parses the INI text. An "Ideal = 1" (in [VirtualProjector] for every
// module, or in a module's section) applies makeIdeal first; keys given
// explicitly still win. Unknown keys and bad values are reported in
// warnings and leave the default in place; the result is always usable.
Scenario parseScenario(const std::string& strText, std::vector<std::string>& warnings);
// Reads and parses a file; a missing or unreadable file gives the defaults
// and a warning.
Scenario loadScenarioFile(const std::string& strPath, std::vector<std::string>& warnings);

// The serial number a module reports, from its scenario or its index.
std::string moduleSerial(const ModuleScenario& module, int nIndex);
std::uint32_t moduleLocation(const ModuleScenario& module, int nIndex);

}  // namespace slate::sim
