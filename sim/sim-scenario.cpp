/*
 * Reads the INI-like scenario text into a Scenario, turning bad lines into warnings instead of
 * failing. parseScenario tracks the current section and hands module lines to applyModuleKey,
 * which finds the key in tables that tie a name to a field and its limits. Accepted module lines
 * are also kept, so that a module marked ideal can be rebuilt from an ideal base with its own
 * lines replayed on top. Module count and default monitor positions are settled after the last
 * line, because sections may come in any order. Helpers at the end supply serial numbers and
 * locations for modules without their own.
 */
#include "sim-scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace slate::sim {

namespace {

// One less than the 16-byte serial buffer, which leaves room for the terminating zero.
constexpr std::size_t kSerialMaxChars = 15;
constexpr std::size_t kManufacturerMaxChars = 31;
constexpr std::size_t kManufacturerIdMaxChars = 15;
constexpr std::size_t kDescriptionMaxChars = 63;
constexpr double kMinFrameRate = 1.0;
constexpr double kMaxFrameRate = 1000.0;
constexpr int kMinRxBufferBytes = 1024;
// 64 MiB, or 67108864 bytes; it fits an int, which the field's cast relies on.
constexpr int kMaxRxBufferBytes = 64 << 20;

// The casts matter: isspace is undefined for negative values, which a plain char can hold. A
// string of nothing but blanks comes back empty. The carriage return of a Windows line ending is
// removed here too.
std::string trim(const std::string& str)
{
    std::size_t nBegin = 0;
    std::size_t nEnd = str.size();
    while (nBegin < nEnd && std::isspace(static_cast<unsigned char>(str[nBegin])))
        ++nBegin;
    while (nEnd > nBegin && std::isspace(static_cast<unsigned char>(str[nEnd - 1])))
        --nEnd;
    return str.substr(nBegin, nEnd - nBegin);
}

std::string lower(std::string str)
{
    std::transform(str.begin(), str.end(), str.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return str;
}

// The whole text must be a number, so 12px fails, and dOut is written only on success. from_chars
// does not depend on the locale: the decimal sign is always a dot, and a leading plus is not
// accepted.
bool parseDouble(const std::string& str, double& dOut)
{
    const std::string s = trim(str);
    if (s.empty())
        return false;
    const char* pBegin = s.data();
    const char* pEnd = s.data() + s.size();
    double d = 0.0;
    auto [ptr, ec] = std::from_chars(pBegin, pEnd, d);
    // from_chars also reads nan and inf. They are refused because NaN marks fields that were left
    // out, and because NaN would slip through range checks made with < and >.
    if (ec != std::errc() || ptr != pEnd || !std::isfinite(d))
        return false;
    dOut = d;
    return true;
}

// Decimal, or hexadecimal with a 0x prefix.
bool parseUnsigned(const std::string& str, std::uint64_t nMax, std::uint64_t& nOut)
{
    std::string s = trim(str);
    int nBase = 10;
    // The length test leaves a bare 0x in place, which then fails as a decimal number. With digits
    // after it the prefix is removed, so 0x1F gives 31.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s = s.substr(2);
        nBase = 16;
    }
    if (s.empty())
        return false;
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n, nBase);
    // A minus sign is not accepted for an unsigned type, and a number too large for 64 bits is
    // reported through ec, so neither can wrap into a valid value.
    if (ec != std::errc() || ptr != s.data() + s.size() || n > nMax)
        return false;
    nOut = n;
    return true;
}

// Unknown words leave bOut as it was and return false.
bool parseBool(const std::string& str, bool& bOut)
{
    const std::string s = lower(trim(str));
    if (s == "1" || s == "true" || s == "yes" || s == "on") {
        bOut = true;
        return true;
    }
    if (s == "0" || s == "false" || s == "no" || s == "off") {
        bOut = false;
        return true;
    }
    return false;
}

// Empty parts between commas are kept, so 1,,2 gives three parts and the empty one fails as a
// number. getline yields nothing after a final comma, so 1,2, gives two parts, and an empty text
// gives none.
std::vector<std::string> splitList(const std::string& str)
{
    std::vector<std::string> parts;
    std::stringstream ss(str);
    std::string part;
    while (std::getline(ss, part, ','))
        parts.push_back(trim(part));
    return parts;
}

bool parseDoubles(const std::string& str, std::size_t nCount, double* pOut)
{
    const auto parts = splitList(str);
    if (parts.size() != nCount)
        return false;
    // Parsed into a temporary first, so a bad number late in the list leaves pOut untouched.
    std::vector<double> values(nCount);
    for (std::size_t i = 0; i < nCount; ++i)
        if (!parseDouble(parts[i], values[i]))
            return false;
    std::copy(values.begin(), values.end(), pOut);
    return true;
}

bool parsePoint(const std::string& str, PointD& point)
{
    double d[2];
    if (!parseDoubles(str, 2, d))
        return false;
    point = {d[0], d[1]};
    return true;
}

bool parseRect(const std::string& str, RectI& rect)
{
    double d[4];
    if (!parseDoubles(str, 4, d))
        return false;
    // Whole numbers up to a million keep the casts below exact and leave position plus size far
    // inside the range of int. Position may be negative, for a monitor left of or above the
    // desktop's origin.
    for (double v : d)
        if (v != std::floor(v) || std::fabs(v) > 1e6)
            return false;
    if (d[2] < 1 || d[3] < 1)
        return false;
    rect = {static_cast<int>(d[0]), static_cast<int>(d[1]), static_cast<int>(d[2]),
            static_cast<int>(d[3])};
    return true;
}

// Strings go into USB string descriptors and a 16-byte serial buffer: plain
// printable ASCII only, cut to the bridge's limits.
bool parseText(const std::string& str, std::size_t nMaxChars, std::string& strOut)
{
    const std::string s = trim(str);
    // A text that is too long is refused whole, and the field keeps its earlier value.
    if (s.size() > nMaxChars)
        return false;
    // Taken as unsigned char so that bytes above 0x7F, as in UTF-8 text, compare as large numbers
    // and are refused.
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E)
            return false;
    strOut = s;
    return true;
}

bool parseMount(const std::string& str, Mount& eMount)
{
    const std::string s = lower(trim(str));
    if (s == "floor")
        eMount = Mount::Floor;
    else if (s == "ceiling")
        eMount = Mount::Ceiling;
    else if (s == "rear")
        eMount = Mount::Rear;
    else if (s == "ceiling-rear" || s == "rear-ceiling")
        eMount = Mount::CeilingRear;
    else
        return false;
    return true;
}

bool parseFirmware(const std::string& str, ModuleScenario& module)
{
    const auto parts = splitList(str);
    std::uint64_t nMajor = 0;
    std::uint64_t nMinor = 0;
    // Both numbers are read before either field is set, so a bad minor version leaves the major
    // one alone. Each must fit a byte; 2, 0x10 gives 2 and 16.
    if (parts.size() != 2 || !parseUnsigned(parts[0], 0xFF, nMajor)
        || !parseUnsigned(parts[1], 0xFF, nMinor))
        return false;
    module.nFirmwareMajor = static_cast<std::uint8_t>(nMajor);
    module.nFirmwareMinor = static_cast<std::uint8_t>(nMinor);
    return true;
}

// One numeric key and its inclusive limits. The field is reached through a function that returns a
// reference, because a pointer to member cannot name a nested field such as pose.dBelowMm.
struct NumberKey {
    const char* pKey;
    double& (*field)(ModuleScenario&);
    double dMin;
    double dMax;
};

// The lambda captures nothing, so it converts to the plain function pointer in the table. The
// macro is defined anew for each table, since the reference type it returns differs.
#define SLATE_FIELD(expr) [](ModuleScenario& m) -> double& { return m.expr; }
// Names must be in lower case, as parseScenario lowers each key before looking it up. A row added
// here is known to both isModuleKey and applyModuleKey without further changes.
constexpr NumberKey kNumberKeys[] = {
    {"framerate", SLATE_FIELD(dFrameRate), kMinFrameRate, kMaxFrameRate},
    {"distortionk1", SLATE_FIELD(dDistortionK1), -0.5, 0.5},
    {"distortionk2", SLATE_FIELD(dDistortionK2), -0.5, 0.5},
    {"ambient", SLATE_FIELD(dAmbient), 0, 255},
    {"blacklevel", SLATE_FIELD(dBlackLevel), 0, 255},
    {"projectorblack", SLATE_FIELD(dProjectorBlack), 0, 1},
    {"noise", SLATE_FIELD(dNoise), 0, 50},
    {"penradius", SLATE_FIELD(dPenRadius), 0.5, 40},
    {"fingerradius", SLATE_FIELD(dFingerRadius), 0.5, 40},
    {"penpeak", SLATE_FIELD(dPenPeak), 0, 10000},
    {"fingerpeak", SLATE_FIELD(dFingerPeak), 0, 10000},
    {"fingerwidthmm", SLATE_FIELD(dFingerWidthMm), 1, 100},
    {"fingerlitheightmm", SLATE_FIELD(dFingerLitHeightMm), 1, 100},
    {"curtainabovemm", SLATE_FIELD(dCurtainAboveMm), 0, 2000},
    {"camerabelowmm", SLATE_FIELD(pose.dBelowMm), -5000, 5000},
    {"cameradistancemm", SLATE_FIELD(pose.dDistanceMm), 50, 10000},
    {"cameraoffsetmm", SLATE_FIELD(pose.dOffsetMm), -5000, 5000},
    {"yawdeg", SLATE_FIELD(pose.dYawDeg), -45, 45},
    {"rolldeg", SLATE_FIELD(pose.dRollDeg), -45, 45},
    {"pitchdeg", SLATE_FIELD(pose.dPitchDeg), -10, 85},
    {"focalscale", SLATE_FIELD(pose.dFocalScale), 0.2, 5},
    {"screenwidthpx", SLATE_FIELD(pose.dTargetWidthPx), 50, 640},
    {"screenbottomrow", SLATE_FIELD(pose.dTargetBottomRow), 10, 479},
    {"penheightmm", SLATE_FIELD(effects.dPenHeightMm), 0, 100},
    {"pencharge", SLATE_FIELD(effects.dPenCharge), 0, 1000},
    {"shotnoise", SLATE_FIELD(effects.dShotNoise), 0, 10},
    {"pixelgainspread", SLATE_FIELD(effects.dPixelGainSpread), 0, 0.5},
    {"pixeloffsetspread", SLATE_FIELD(effects.dPixelOffsetSpread), 0, 50},
    {"vignetting", SLATE_FIELD(effects.dVignetting), 0, 3},
    {"ambientgradient", SLATE_FIELD(effects.dAmbientGradient), 0, 10},
    {"lampambient", SLATE_FIELD(effects.dLampAmbient), 0, 255},
    {"flicker", SLATE_FIELD(effects.dFlicker), 0, 1},
    {"mainshz", SLATE_FIELD(effects.dMainsHz), 1, 1000},
    {"speckspersecond", SLATE_FIELD(effects.dSpecksPerSecond), 0, 1000},
    {"framejitterus", SLATE_FIELD(effects.dFrameJitterUs), 0, 5000},
    {"clockppm", SLATE_FIELD(effects.dClockPpm), -10000, 10000},
    {"usbstallsperminute", SLATE_FIELD(effects.dUsbStallsPerMinute), 0, 6000},
    {"usbstallmaxms", SLATE_FIELD(effects.dUsbStallMaxMs), 0.1, 1000},
};
#undef SLATE_FIELD

// Like NumberKey but without limits, as parseBool accepts just its fixed words.
struct BoolKey {
    const char* pKey;
    bool& (*field)(ModuleScenario&);
};

#define SLATE_FIELD(expr) [](ModuleScenario& m) -> bool& { return m.expr; }
constexpr BoolKey kBoolKeys[] = {
    {"plugged", SLATE_FIELD(bPlugged)},
    {"checksumwrong", SLATE_FIELD(bChecksumWrong)},
    {"spotfalloff", SLATE_FIELD(effects.bSpotFalloff)},
    {"motionblur", SLATE_FIELD(effects.bMotionBlur)},
    {"hand", SLATE_FIELD(effects.bHand)},
    {"tearing", SLATE_FIELD(effects.bTearing)},
};
#undef SLATE_FIELD

// Like NumberKey, for whole numbers with inclusive limits.
struct IntKey {
    const char* pKey;
    int& (*field)(ModuleScenario&);
    int nMin;
    int nMax;
};

#define SLATE_FIELD(expr) [](ModuleScenario& m) -> int& { return m.expr; }
constexpr IntKey kIntKeys[] = {
    {"lenstype", SLATE_FIELD(nLensType), 0, 2},
    {"hotpixels", SLATE_FIELD(effects.nHotPixels), 0, 10000},
    {"gainsettleframes", SLATE_FIELD(effects.nGainSettleFrames), 0, 10},
};
#undef SLATE_FIELD

// A plain pointer to member is enough here, because these texts lie directly in ModuleScenario.
struct TextKey {
    const char* pKey;
    std::string ModuleScenario::*pField;
    std::size_t nMaxChars;
};

constexpr TextKey kTextKeys[] = {
    {"serial", &ModuleScenario::strSerial, kSerialMaxChars},
    {"manufacturer", &ModuleScenario::strManufacturer, kManufacturerMaxChars},
    {"manufacturerid", &ModuleScenario::strManufacturerId, kManufacturerIdMaxChars},
    {"description", &ModuleScenario::strDescription, kDescriptionMaxChars},
};

// The position in this list is the index into ModuleScenario::corners. Optics pairs the corners in
// the same order, clockwise from the top left, so reordering the names would twist the picture.
constexpr const char* kPointKeys[] = {"topleft", "topright", "bottomright", "bottomleft"};

// Keys that have a branch of their own in applyModuleKey. A new branch needs its name here as
// well; otherwise parseScenario reports the key as unknown and never gets to the branch.
constexpr const char* kOtherKeys[] = {"vendorid", "productid", "location", "firmware", "monitor",
                                      "distortioncentre", "mount", "seed", "rxbufferbytes", "setupseed",
                                      "screensizemm", "ambientwindow", "ideal"};

// Returns false for a bad value; unknown keys are sorted out by isModuleKey.
bool applyModuleKey(ModuleScenario& m, const std::string& strKey, const std::string& strValue)
{
    // The first table with the name decides. The value is checked against the limits before the
    // field is written, so a refused line leaves the earlier value in place.
    for (const NumberKey& key : kNumberKeys) {
        if (strKey != key.pKey)
            continue;
        double d = 0.0;
        if (!parseDouble(strValue, d) || d < key.dMin || d > key.dMax)
            return false;
        key.field(m) = d;
        return true;
    }
    for (const BoolKey& key : kBoolKeys)
        if (strKey == key.pKey)
            return parseBool(strValue, key.field(m));
    for (const IntKey& key : kIntKeys) {
        if (strKey != key.pKey)
            continue;
        double d = 0.0;
        // Read as a double and then required to be whole, so 2.0 and 1e3 are accepted while 1.5 is
        // not.
        if (!parseDouble(strValue, d) || d != std::floor(d) || d < key.nMin || d > key.nMax)
            return false;
        key.field(m) = static_cast<int>(d);
        return true;
    }
    for (const TextKey& key : kTextKeys)
        if (strKey == key.pKey)
            return parseText(strValue, key.nMaxChars, m.*key.pField);
    for (std::size_t i = 0; i < std::size(kPointKeys); ++i)
        if (strKey == kPointKeys[i])
            return parsePoint(strValue, m.corners[i]);

    std::uint64_t n = 0;
    if (strKey == "vendorid" || strKey == "productid") {
        if (!parseUnsigned(strValue, 0xFFFF, n))
            return false;
        (strKey == "vendorid" ? m.nVendorId : m.nProductId) = static_cast<std::uint16_t>(n);
        return true;
    }
    if (strKey == "location") {
        // Zero is refused because moduleLocation takes it to mean that no location was given.
        if (!parseUnsigned(strValue, 0xFFFFFFFFu, n) || n == 0)
            return false;
        m.nLocation = static_cast<std::uint32_t>(n);
        return true;
    }
    if (strKey == "firmware")
        return parseFirmware(strValue, m);
    if (strKey == "monitor") {
        if (!parseRect(strValue, m.monitor))
            return false;
        // Tells parseScenario not to move this monitor to its default place in the row.
        m.bMonitorGiven = true;
        return true;
    }
    if (strKey == "distortioncentre")
        return parsePoint(strValue, m.distortionCentre);
    if (strKey == "mount")
        return parseMount(strValue, m.eMount);
    if (strKey == "seed") {
        if (!parseUnsigned(strValue, ~0ull, n))
            return false;
        m.nSeed = n;
        return true;
    }
    if (strKey == "rxbufferbytes") {
        // parseUnsigned has already applied the upper limit, so only the lower one is left to
        // test.
        if (!parseUnsigned(strValue, kMaxRxBufferBytes, n) || n < static_cast<std::uint64_t>(kMinRxBufferBytes))
            return false;
        m.nRxBufferBytes = static_cast<int>(n);
        return true;
    }
    if (strKey == "setupseed") {
        if (!parseUnsigned(strValue, ~0ull, n))
            return false;
        // Zero is allowed and means no random setup: resolvedPose then uses the module's own pose.
        m.nSetupSeed = n;
        return true;
    }
    if (strKey == "screensizemm") {
        double d[2];
        // The height may be zero, which makes the optics derive it from the monitor's aspect. The
        // width has no such fallback and must be at least 100 mm.
        if (!parseDoubles(strValue, 2, d) || d[0] < 100 || d[0] > 20000 || d[1] < 0 || d[1] > 20000)
            return false;
        m.pose.dScreenWidthMm = d[0];
        m.pose.dScreenHeightMm = d[1];
        return true;
    }
    if (strKey == "ambientwindow") {
        const std::string s = lower(trim(strValue));
        if (s != "left" && s != "right")
            return false;
        m.effects.bWindowLeft = s == "left";
        return true;
    }
    if (strKey == "ideal") {
        bool b = false;
        if (!parseBool(strValue, b))
            return false;
        // A false value changes nothing here. A true one resets the module on the spot, but
        // parseScenario rebuilds it later, so the line's position in the section does not matter.
        if (b)
            makeIdeal(m);
        return true;
    }
    return false;
}

// Asked before applyModuleKey, so that a false result from there can be reported as a bad value
// and not as an unknown key.
bool isModuleKey(const std::string& strKey)
{
    auto named = [&](const char* pKey) { return strKey == pKey; };
    return std::any_of(std::begin(kNumberKeys), std::end(kNumberKeys), [&](const NumberKey& k) { return named(k.pKey); })
        || std::any_of(std::begin(kBoolKeys), std::end(kBoolKeys), [&](const BoolKey& k) { return named(k.pKey); })
        || std::any_of(std::begin(kIntKeys), std::end(kIntKeys), [&](const IntKey& k) { return named(k.pKey); })
        || std::any_of(std::begin(kTextKeys), std::end(kTextKeys), [&](const TextKey& k) { return named(k.pKey); })
        || std::any_of(std::begin(kPointKeys), std::end(kPointKeys), named)
        || std::any_of(std::begin(kOtherKeys), std::end(kOtherKeys), named);
}

}  // namespace

// Appends to warnings and returns a usable scenario with at least one module whatever the text
// holds. When a key is repeated, the last good line wins.
Scenario parseScenario(const std::string& strText, std::vector<std::string>& warnings)
{
    Scenario scenario;
    // Module sections may come in any order; the count is the highest index
    // named, or the Modules key.
    std::vector<ModuleScenario> modules(kMaxModules);
    int nModulesSeen = 0;
    int nModulesKey = 0;
    // None and Unknown differ in their warnings: lines before the first header are reported one by
    // one, while lines under a bad header are skipped silently, since the header was already
    // reported.
    enum class Section { None, Main, Module, Unknown } eSection = Section::None;
    int nModule = 0;
    // Good module lines, kept to replay them over the ideal base.
    std::vector<std::vector<std::pair<std::string, std::string>>> applied(kMaxModules);
    std::vector<bool> idealModules(kMaxModules, false);
    bool bIdealAll = false;

    std::istringstream in(strText);
    std::string strLine;
    int nLine = 0;
    // Captures nLine by reference and so reports the line being read. Blank and comment lines are
    // counted too, which keeps the number in step with an editor.
    auto warn = [&](const std::string& str) {
        warnings.push_back("scenario line " + std::to_string(nLine) + ": " + str);
    };
    while (std::getline(in, strLine)) {
        ++nLine;
        const std::string s = trim(strLine);
        // Comments take a whole line. A semicolon after a value is part of that value, so noise =
        // 2 ; low is refused.
        if (s.empty() || s[0] == ';' || s[0] == '#')
            continue;
        if (s.front() == '[') {
            if (s.back() != ']') {
                warn("malformed section header");
                eSection = Section::Unknown;
                continue;
            }
            const std::string strName = lower(trim(s.substr(1, s.size() - 2)));
            if (strName == "virtualprojector") {
                eSection = Section::Main;
            } else if (strName.size() == 7 && strName.rfind("module", 0) == 0
                       && strName[6] >= '0' && strName[6] < '0' + kMaxModules) {
                eSection = Section::Module;
                nModule = strName[6] - '0';
                // Sections count from zero, so [Module1] alone makes two modules and the first
                // keeps its defaults. An empty section counts as well.
                nModulesSeen = std::max(nModulesSeen, nModule + 1);
            } else {
                warn("unknown section [" + strName + "]");
                eSection = Section::Unknown;
            }
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them.
        const std::size_t nEq = s.find('=');
        if (nEq == std::string::npos) {
            warn("not a key = value line");
            continue;
        }
        const std::string strKey = lower(trim(s.substr(0, nEq)));
        const std::string strValue = trim(s.substr(nEq + 1));
        bool bOk = false;
        switch (eSection) {
        case Section::Main: {
            std::uint64_t n = 0;
            // The limit matters beyond the message: the vectors above hold kMaxModules entries and
            // are indexed up to this count.
            if (strKey == "modules" && parseUnsigned(strValue, kMaxModules, n) && n >= 1) {
                nModulesKey = static_cast<int>(n);
                bOk = true;
            } else if (strKey == "capture") {
                bOk = parseBool(strValue, scenario.bCapture);
            } else if (strKey == "demo") {
                bOk = parseBool(strValue, scenario.bDemo);
            } else if (strKey == "freshstate") {
                bOk = parseBool(strValue, scenario.bFreshState);
            } else if (strKey == "controlsocket") {
                scenario.strControlSocket = strValue;
                bOk = !strValue.empty();
            } else if (strKey == "statedir") {
                scenario.strStateDir = strValue;
                bOk = !strValue.empty();
            } else if (strKey == "ideal") {
                bOk = parseBool(strValue, bIdealAll);
            }
            break;
        }
        case Section::Module:
            if (!isModuleKey(strKey)) {
                warn("unknown key " + strKey);
                // Goes on with the next line of the text, past the check after the switch, so the
                // line gets one warning and not two.
                continue;
            }
            bOk = applyModuleKey(modules[nModule], strKey, strValue);
            // Kept as a flag and not among the lines to replay, because replaying it would wipe
            // the effects set by the lines before it. If a section has several ideal lines, the
            // last valid one holds.
            if (bOk && strKey == "ideal") {
                bool bIdeal = false;
                parseBool(strValue, bIdeal);
                idealModules[static_cast<std::size_t>(nModule)] = bIdeal;
            } else if (bOk) {
                // Holds just the lines that were accepted, which is why the replay below need not
                // check its results.
                applied[static_cast<std::size_t>(nModule)].emplace_back(strKey, strValue);
            }
            break;
        case Section::None:
            warn("key outside a section");
            continue;
        case Section::Unknown:
            continue;
        }
        if (!bOk)
            warn("bad value for " + strKey + ": " + strValue);
    }
    // The larger claim wins: Modules = 1 together with a [Module1] section gives two. A text that
    // names no module still gives one.
    const int nCount = std::max({1, nModulesSeen, nModulesKey});
    for (int i = 0; i < nCount; ++i) {
        const auto n = static_cast<std::size_t>(i);
        // Ideal in the main section applies to all modules, even to one that says ideal = no.
        if (!bIdealAll && !idealModules[n])
            continue;
        // Starts from fresh defaults so that the module's own lines come after the reset. With
        // ideal = yes and noise = 2 the noise stays 2, whichever of the two lines comes first.
        ModuleScenario module;
        makeIdeal(module);
        for (const auto& [strKey, strValue] : applied[n])
            applyModuleKey(module, strKey, strValue);
        modules[n] = module;
    }
    scenario.modules.assign(modules.begin(), modules.begin() + nCount);
    // Without a monitor of its own each module looks at the next 1920 x 1080
    // monitor to the right.
    for (int i = 0; i < nCount; ++i) {
        ModuleScenario& module = scenario.modules[static_cast<std::size_t>(i)];
        if (!module.bMonitorGiven)
            module.monitor.nX = i * module.monitor.nWidth;
    }
    return scenario;
}

// A file that cannot be opened gives a warning and a default Scenario, so the caller always gets
// something to run with. It is read as binary, and trim removes the carriage returns.
Scenario loadScenarioFile(const std::string& strPath, std::vector<std::string>& warnings)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        warnings.push_back("cannot read scenario " + strPath + "; using the defaults");
        return Scenario{};
    }
    // At most 1 MiB is read and anything after that is ignored, which bounds the memory used
    // whatever the path points to.
    constexpr std::streamsize kMaxScenarioBytes = 1 << 20;
    std::string strText(static_cast<std::size_t>(kMaxScenarioBytes), '\0');
    file.read(strText.data(), kMaxScenarioBytes);
    // gcount tells how much really arrived. Without the cut, the unused zero bytes would reach the
    // parser as one more line.
    strText.resize(static_cast<std::size_t>(file.gcount()));
    return parseScenario(strText, warnings);
}

// Turns off noise and disturbing effects but leaves lens, pose, monitor and brightness levels
// alone. Fields that only shape an effect, such as the mains frequency, keep their values, because
// the strength they belong to is zero. A new effect has to be switched off here too, or ideal
// modules will show it.
void makeIdeal(ModuleScenario& module)
{
    module.dNoise = 0.0;
    Effects& e = module.effects;
    e.dPenHeightMm = 0.0;
    e.bSpotFalloff = false;
    e.bMotionBlur = false;
    e.bHand = false;
    e.dPenCharge = 0.0;
    e.dShotNoise = 0.0;
    e.dPixelGainSpread = 0.0;
    e.dPixelOffsetSpread = 0.0;
    e.nHotPixels = 0;
    e.dVignetting = 0.0;
    e.nGainSettleFrames = 0;
    e.dAmbientGradient = 0.0;
    e.dLampAmbient = 0.0;
    e.dFlicker = 0.0;
    e.dSpecksPerSecond = 0.0;
    e.bTearing = false;
    e.dFrameJitterUs = 0.0;
    e.dClockPpm = 0.0;
    e.dUsbStallsPerMinute = 0.0;
}

// Resets the modules as they stand, including effects the scenario text set explicitly. The ideal
// key differs in this: parseScenario replays the module's own lines after the reset.
void makeIdeal(Scenario& scenario)
{
    for (ModuleScenario& module : scenario.modules)
        makeIdeal(module);
}

// The fallback counts from one, so index 0 gives SWVP0001, and modules without a serial number of
// their own differ from each other.
std::string moduleSerial(const ModuleScenario& module, int nIndex)
{
    if (!module.strSerial.empty())
        return module.strSerial;
    return "SWVP000" + std::to_string(nIndex + 1);
}

// Zero means not given. The fallback adds the index to 0x0101, so index 2 gets 0x0103 and no two
// fallbacks are equal.
std::uint32_t moduleLocation(const ModuleScenario& module, int nIndex)
{
    return module.nLocation != 0 ? module.nLocation : 0x0101u + static_cast<std::uint32_t>(nIndex);
}

}  // namespace slate::sim
