/*
 * Turns one line of the control protocol into a call on the virtual projector and returns one line
 * of reply, which begins with "ok" or "error". executeControlLine checks the length, splits the
 * line at white space and hands the words to a Command, whose run() picks a handler by the first
 * word. Handlers check their arguments before they act, so a line with a usage error changes
 * nothing. Spots and the demo go to the scene, faults and plugging to a module, and the truth
 * queries read the simulation's own state for comparison with what a program under test has worked
 * out.
 */
#include "sim-control.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim-projector.h"

namespace slate::sim {

namespace {

constexpr int kMaxFaultCount = 1'000'000;
constexpr int kMaxStallMs = 600'000;
constexpr int kMaxGarbageBytes = 1 << 20;
// Bounds the reply to a log query; a longer log is fetched in several requests with a rising FROM.
constexpr std::size_t kMaxLogEntriesPerReply = 512;
constexpr double kMaxCoordinate = 1e6;
constexpr int kMaxPictureSide = 16384;

// Starts with "ok" like other successful replies, so a client can test the first word without
// treating help specially.
constexpr char kHelp[] =
    "ok commands: status | pen|finger down ID X Y | pen|finger move ID X Y | pen|finger up ID | "
    "plug M | unplug M | fault stall M MS | fault fail-writes M N | fault garbage M N | "
    "fault short-frame M [N] | fault long-frame M [N] | fault bad-checksum M | "
    "fault fail-eeprom-read M [N] | fault clear M | truth screen M CX CY | truth camera M X Y | "
    "truth emitter M X Y | truth registers M | truth writes M [FROM] | truth rejected M [FROM] | truth drops M [FROM] | truth map M | picture M FILE.pgm | demo start|stop";

// Splits at any white space and knows no quoting, so a file name containing a space becomes two
// words and the picture command answers with its usage.
std::vector<std::string> tokenize(const std::string& strLine)
{
    std::vector<std::string> tokens;
    std::istringstream in(strLine);
    std::string strToken;
    while (in >> strToken)
        tokens.push_back(strToken);
    return tokens;
}

bool toInt(const std::string& str, int nMin, int nMax, int& nOut)
{
    int n = 0;
    auto [ptr, ec] = std::from_chars(str.data(), str.data() + str.size(), n);
    // The whole word must be a number: "12x" stops early at the x and is refused, as is a value
    // too large for int. nOut is written only on success.
    if (ec != std::errc() || ptr != str.data() + str.size() || n < nMin || n > nMax)
        return false;
    nOut = n;
    return true;
}

bool toDouble(const std::string& str, double& dOut)
{
    double d = 0.0;
    auto [ptr, ec] = std::from_chars(str.data(), str.data() + str.size(), d);
    // from_chars also accepts "inf" and "nan", which would pass into the geometry, hence the
    // finite check. Exponents such as "1e3" are allowed, and the limit holds for both signs.
    if (ec != std::errc() || ptr != str.data() + str.size() || !std::isfinite(d) || std::fabs(d) > kMaxCoordinate)
        return false;
    dOut = d;
    return true;
}

std::string fixed(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", d);
    return buf;
}

std::string hex2(unsigned n)
{
    char buf[8];
    // Masks to one byte, so the result always has two digits: 5 gives "05" and 0x1A6 gives "a6".
    std::snprintf(buf, sizeof buf, "%02x", n & 0xFF);
    return buf;
}

// Binary PGM (P5, maxval 255) of the monitor picture.
bool loadPgm(const std::string& strPath, cv::Mat& image, std::string& strError)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        strError = "cannot read " + strPath;
        return false;
    }
    std::string strMagic;
    int nWidth = 0;
    int nHeight = 0;
    int nMax = 0;
    file >> strMagic >> nWidth >> nHeight >> nMax;
    // The sizes are checked before the image is allocated, which bounds it to 16384 x 16384 bytes.
    // A header with a comment line fails here too, because the '#' cannot be read as a number.
    if (!file || strMagic != "P5" || nWidth < 1 || nHeight < 1 || nWidth > kMaxPictureSide
        || nHeight > kMaxPictureSide || nMax != 255) {
        strError = "not an 8-bit binary PGM";
        return false;
    }
    // Exactly one white-space byte separates the header from the pixels. Skipping more would
    // swallow leading pixels whose values happen to be white space, such as 10 or 32, and shift
    // the picture.
    file.get();
    image.create(nHeight, nWidth, CV_8UC1);
    // A freshly created matrix of this size has no gaps between its rows, so one read fills it.
    file.read(reinterpret_cast<char*>(image.data), static_cast<std::streamsize>(image.total()));
    if (file.gcount() != static_cast<std::streamsize>(image.total())) {
        strError = "truncated PGM";
        return false;
    }
    return true;
}

// One command line being carried out. It needs at least one token, as run() reads the first
// unchecked; executeControlLine sees to that. The object lives for a single call and only refers
// to the projector.
class Command {
public:
    Command(VirtualProjector& projector, std::vector<std::string> tokens)
        : m_projector(projector), m_tokens(std::move(tokens))
    {
    }

    std::string run()
    {
        const std::string& strVerb = m_tokens[0];
        if (strVerb == "help")
            return kHelp;
        if (strVerb == "status")
            return status();
        if (strVerb == "pen" || strVerb == "finger")
            return spot(strVerb == "finger" ? SpotKind::Finger : SpotKind::Pen);
        if (strVerb == "plug" || strVerb == "unplug")
            return plug(strVerb == "plug");
        if (strVerb == "fault")
            return fault();
        if (strVerb == "truth")
            return truth();
        if (strVerb == "picture")
            return picture();
        if (strVerb == "demo")
            return demo();
        return "error unknown command '" + strVerb + "' (try help)";
    }

private:
    std::size_t count() const { return m_tokens.size(); }

    // Reads a module number, 0 to moduleCount() - 1, from token nAt. pModule is set only when the
    // result is true; an absent token counts as a failure, so callers need no separate check.
    bool moduleArg(std::size_t nAt, Module*& pModule)
    {
        int n = 0;
        if (nAt >= count() || !toInt(m_tokens[nAt], 0, m_projector.moduleCount() - 1, n))
            return false;
        pModule = &m_projector.module(n);
        return true;
    }

    bool countArg(std::size_t nAt, int nMax, int nDefault, int& nOut)
    {
        // An absent count takes the default, and a negative default marks the count as required.
        // "fault short-frame 0" thus means one frame, while "fault stall 0" is refused. A count
        // that is given must lie within 0 to nMax.
        if (nAt >= count()) {
            nOut = nDefault;
            return nDefault >= 0;
        }
        return toInt(m_tokens[nAt], 0, nMax, nOut);
    }

    std::string status()
    {
        std::string str = "ok modules=" + std::to_string(m_projector.moduleCount());
        for (int i = 0; i < m_projector.moduleCount(); ++i) {
            Module& module = m_projector.module(i);
            const ModuleStats stats = module.stats();
            // Each module is one word of comma-separated fields, so the reply can be split at
            // spaces. "dropped" is the module's total, while the grey and spots figures count only
            // the causes that lostBytes adds up.
            str += " m" + std::to_string(i) + "=" + module.serial() + "," + (module.isPlugged() ? "plugged" : "unplugged")
                + "," + (module.isOpen() ? "open" : "closed") + ",stream=" + (module.isStreaming() ? "on" : "off")
                + ",output=" + std::to_string(static_cast<int>(module.outputMode()))
                + ",frames=" + std::to_string(stats.nFramesStarted)
                + ",dropped=" + std::to_string(stats.nBytesDropped)
                + ",dropped-grey=" + std::to_string(lostBytes(stats, StreamKind::Grey))
                + ",dropped-spots=" + std::to_string(lostBytes(stats, StreamKind::Spots))
                + ",discarded=" + std::to_string(stats.nBytesDiscarded)
                + ",rejected=" + std::to_string(module.rejectLog().size());
        }
        // Indexed by the numeric value of the demo state, so the order of the names must follow
        // that enumeration.
        static const char* const kDemoStates[] = {"off", "armed", "drawing", "done"};
        str += std::string(" demo=") + kDemoStates[static_cast<int>(m_projector.scene().demoState())];
        return str;
    }

    std::string spot(SpotKind eKind)
    {
        const std::string strUsage = "error usage: " + m_tokens[0] + " down|move ID X Y | " + m_tokens[0] + " up ID";
        int nId = 0;
        // The ID is checked before the action and shared by down, move and up. Only then does the
        // number of words matter: three for up, five for the others.
        if (count() < 3 || !toInt(m_tokens[2], 0, 1 << 20, nId))
            return strUsage;
        const std::string& strAction = m_tokens[1];
        if (strAction == "up") {
            if (count() != 3)
                return strUsage;
            return m_projector.scene().spotUp(eKind, nId) ? "ok" : "error " + m_tokens[0] + " " + m_tokens[2] + " is not down";
        }
        double dX = 0.0;
        double dY = 0.0;
        if (count() != 5 || !toDouble(m_tokens[3], dX) || !toDouble(m_tokens[4], dY))
            return strUsage;
        if (strAction == "down") {
            // down takes any valid ID and position, whereas up and move report an error when the
            // scene knows no such spot.
            m_projector.scene().spotDown(eKind, nId, dX, dY);
            return "ok";
        }
        if (strAction == "move")
            return m_projector.scene().spotMove(eKind, nId, dX, dY) ? "ok" : "error " + m_tokens[0] + " " + m_tokens[2] + " is not down";
        return strUsage;
    }

    std::string plug(bool bPlug)
    {
        Module* pModule = nullptr;
        if (count() != 2 || !moduleArg(1, pModule))
            return "error usage: " + m_tokens[0] + " MODULE";
        if (bPlug)
            pModule->plug();
        else
            pModule->unplug();
        return "ok";
    }

    std::string fault()
    {
        Module* pModule = nullptr;
        // The module is the third word for every kind of fault, so it is checked once here, before
        // the kind. A bad module is therefore reported ahead of an unknown kind.
        if (count() < 3 || !moduleArg(2, pModule))
            return "error usage: fault KIND MODULE [N] (try help)";
        const std::string& strKind = m_tokens[1];
        int n = 0;
        if (strKind == "stall") {
            // Here the number is mandatory, so the word count must match exactly; the kinds with a
            // default of 1 only test for too many words.
            if (count() != 4 || !countArg(3, kMaxStallMs, -1, n))
                return "error usage: fault stall MODULE MS";
            pModule->stallNextRead(n);
        } else if (strKind == "fail-writes") {
            if (count() != 4 || !countArg(3, kMaxFaultCount, -1, n))
                return "error usage: fault fail-writes MODULE N";
            pModule->failWrites(n);
        } else if (strKind == "garbage") {
            if (count() != 4 || !countArg(3, kMaxGarbageBytes, -1, n))
                return "error usage: fault garbage MODULE BYTES";
            pModule->injectGarbage(n);
        } else if (strKind == "short-frame" || strKind == "long-frame") {
            if (count() > 4 || !countArg(3, kMaxFaultCount, 1, n))
                return "error usage: fault " + strKind + " MODULE [N]";
            if (strKind == "short-frame")
                pModule->shortFrames(n);
            else
                pModule->longFrames(n);
        } else if (strKind == "bad-checksum") {
            if (count() != 3)
                return "error usage: fault bad-checksum MODULE";
            pModule->corruptChecksum();
        } else if (strKind == "fail-eeprom-read") {
            if (count() > 4 || !countArg(3, kMaxFaultCount, 1, n))
                return "error usage: fault fail-eeprom-read MODULE [N]";
            pModule->failEepromReads(n);
        } else if (strKind == "clear") {
            if (count() != 3)
                return "error usage: fault clear MODULE";
            pModule->clearFaults();
        } else {
            return "error unknown fault '" + strKind + "'";
        }
        return "ok";
    }

    // "ok COUNT" and the entries from nFrom on, at most a reply's worth.
    template <typename Entry, typename Format>
    static std::string pagedLog(const std::vector<Entry>& log, int nFrom, Format format)
    {
        // The first number is the length of the whole log, not of this page, so a client knows
        // when to stop. With 1300 entries, FROM 0 returns 512, FROM 512 another 512 and FROM 1024
        // the last 276.
        std::string str = "ok " + std::to_string(log.size());
        const std::size_t nBegin = static_cast<std::size_t>(nFrom);
        // A start beyond the end leaves nBegin above nEnd, and the reply is just the count. nFrom
        // must not be negative; countArg ensures that for the callers.
        const std::size_t nEnd = std::min(log.size(), nBegin + kMaxLogEntriesPerReply);
        for (std::size_t i = nBegin; i < nEnd; ++i)
            str += " " + format(log[i]);
        return str;
    }

    // Bytes of one stream kind lost because the buffer was full or the module was not open. Other
    // causes are left out, so the result can be smaller than the module's total.
    static std::uint64_t lostBytes(const ModuleStats& stats, StreamKind eKind)
    {
        const int k = static_cast<int>(eKind);
        return stats.nBytesByCause[static_cast<int>(DropCause::BufferFull)][k]
            + stats.nBytesByCause[static_cast<int>(DropCause::NotOpen)][k];
    }

    std::string truth()
    {
        Module* pModule = nullptr;
        if (count() < 3 || !moduleArg(2, pModule))
            return "error usage: truth screen|camera|emitter|registers|writes|rejected|drops|map MODULE ...";
        const std::string& strKind = m_tokens[1];
        // These three share their arguments but not their meaning: for "screen" the pair is a
        // camera pixel, for "camera" and "emitter" a point on the screen.
        if (strKind == "screen" || strKind == "camera" || strKind == "emitter") {
            double dA = 0.0;
            double dB = 0.0;
            if (count() != 5 || !toDouble(m_tokens[3], dA) || !toDouble(m_tokens[4], dB))
                return "error usage: truth " + strKind + " MODULE X Y";
            double dX = 0.0;
            double dY = 0.0;
            const Optics& optics = pModule->optics();
            if (strKind == "screen") {
                if (!optics.screenFromCamera(dA, dB, dX, dY))
                    return "error the pixel sees no screen";
                return "ok " + fixed(dX) + " " + fixed(dY) + (optics.isOnMonitor(dX, dY) ? " inside" : " outside");
            }
            // The emitter: where a pen touching (X, Y) appears, its emitter
            // in front of the surface.
            const double dHeightMm = strKind == "emitter" ? pModule->scenario().effects.dPenHeightMm : 0.0;
            // Height 0 gives the image of the touched point itself, so "camera" and "emitter"
            // share this call and differ only in the height.
            if (!optics.cameraFromEmitter(dA, dB, dHeightMm, dX, dY))
                return "error the point is out of view";
            // A point can be computed and still miss the sensor; it is then reported with
            // "outside". The last column and row count as inside, so with a width of 640 the limit
            // would be x = 639.
            const bool bOnSensor = dX >= 0 && dY >= 0 && dX <= kCameraWidth - 1 && dY <= kCameraHeight - 1;
            return "ok " + fixed(dX) + " " + fixed(dY) + (bOnSensor ? " inside" : " outside");
        }
        if (strKind == "registers" && count() == 3) {
            const RegisterFile regs = pModule->registers();
            std::string str = "ok";
            for (unsigned n : regs)
                str += " " + hex2(n);
            return str;
        }
        if (strKind == "writes" && count() <= 4) {
            int nFrom = 0;
            if (!countArg(3, 1 << 30, 0, nFrom))
                return "error usage: truth writes MODULE [FROM]";
            return pagedLog(pModule->writeLog(), nFrom, [](const RegisterWrite& w) {
                return hex2(w.nAddress) + "=" + hex2(w.nValue);
            });
        }
        if (strKind == "rejected" && count() <= 4) {
            int nFrom = 0;
            if (!countArg(3, 1 << 30, 0, nFrom))
                return "error usage: truth rejected MODULE [FROM]";
            return pagedLog(pModule->rejectLog(), nFrom, [](const RejectedPacket& r) {
                std::string strReason = r.pReason;
                // Entries are separated by spaces, so a reason of several words is joined with
                // dashes to remain one word.
                std::replace(strReason.begin(), strReason.end(), ' ', '-');
                const Packet& p = r.packet;
                return hex2(p.nCommand) + ":" + hex2(p.nP1) + ":" + hex2(p.nP2) + ":" + hex2(p.nP3) + ":" + strReason;
            });
        }
        if (strKind == "drops" && count() <= 4) {
            int nFrom = 0;
            if (!countArg(3, 1 << 30, 0, nFrom))
                return "error usage: truth drops MODULE [FROM]";
            // Times in ms since the clock's epoch; read=-1: never read.
            return pagedLog(pModule->dropEpisodes(), nFrom, [](const DropEpisode& d) {
                return std::string(toString(d.eCause)) + ":" + toString(d.eKind) + ":" + std::to_string(d.nBytes)
                    + ":" + std::to_string(d.nFirstNs / kNsPerMs) + "-" + std::to_string(d.nLastNs / kNsPerMs)
                    + ":read=" + std::to_string(d.nLastReadNs < 0 ? -1 : d.nLastReadNs / kNsPerMs)
                    + ":frame=" + std::to_string(d.nFrameIndex);
            });
        }
        if (strKind == "map" && count() == 3) {
            const ThresholdMap map = pModule->thresholdMap();
            int nEnabled = 0;
            // The map's last row is not counted; in the others each block that differs from
            // kBlockDisabled adds one.
            for (int i = 0; i < kMapColumns * (kMapRows - 1); ++i)
                nEnabled += map[static_cast<std::size_t>(i)] != kBlockDisabled;
            return "ok enabled=" + std::to_string(nEnabled);
        }
        return "error unknown truth '" + strKind + "'";
    }

    std::string picture()
    {
        Module* pModule = nullptr;
        if (count() != 3 || !moduleArg(1, pModule))
            return "error usage: picture MODULE FILE.pgm";
        cv::Mat image;
        std::string strError;
        // The file is read completely before the projector is touched, so an unreadable or
        // truncated picture leaves the present one in place.
        if (!loadPgm(m_tokens[2], image, strError))
            return "error " + strError;
        m_projector.setScreenPicture(pModule->index(), image);
        return "ok";
    }

    std::string demo()
    {
        if (count() != 2)
            return "error usage: demo start|stop";
        if (m_tokens[1] == "start") {
            // The demo is always laid out on the monitor of module 0, whichever other modules
            // exist.
            m_projector.scene().armDemo(m_projector.module(0).optics().monitor());
            return "ok";
        }
        if (m_tokens[1] == "stop") {
            m_projector.scene().disarmDemo();
            return "ok";
        }
        return "error usage: demo start|stop";
    }

    VirtualProjector& m_projector;
    std::vector<std::string> m_tokens;
};

}  // namespace

std::string executeControlLine(VirtualProjector& projector, const std::string& strLine)
{
    // The length is tested before the line is split, so an overlong one costs no work. A line of
    // white space alone yields no tokens and is refused below, which gives Command the first token
    // it needs.
    if (strLine.size() > kMaxControlLineBytes)
        return "error line too long";
    std::vector<std::string> tokens = tokenize(strLine);
    if (tokens.empty())
        return "error empty line";
    return Command(projector, std::move(tokens)).run();
}

}  // namespace slate::sim
