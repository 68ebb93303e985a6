#include "session-format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

namespace slate::session {

namespace {

constexpr const char* kEntryNames[kCallKindCount] = {
    "FT_Open", "FT_OpenEx", "FT_SetBaudRate", "FT_ListDevices", "FT_Close", "FT_Read", "FT_Write",
    "FT_ResetDevice", "FT_Purge", "FT_SetTimeouts", "FT_GetQueueStatus", "FT_SetUSBParameters",
    "FT_GetLatencyTimer", "FT_SetLatencyTimer", "FT_SetFlowControl", "FT_CreateDeviceInfoList",
    "FT_EE_UASize", "FT_EE_UAWrite", "FT_EE_UARead", "FT_EE_Read", "FT_ReadEE", "FT_WriteEE",
};

// Which optional fields a record carries, one bit each.
enum FieldBit : std::uint8_t {
    kHasHandle = 0x01,
    kHasStatus = 0x02,
    kHasA = 0x04,
    kHasB = 0x08,
    kHasC = 0x10,
    kHasD = 0x20,
    kHasBytes = 0x40,
    kHasStrings = 0x80,
};

// zlib expands at most about 1032 to 1; a claimed size beyond that is a lie.
constexpr std::uint64_t kMaxInflateRatio = 1100;

void putVarint(std::string& out, std::uint64_t n)
{
    while (n >= 0x80) {
        out.push_back(char(std::uint8_t(n) | 0x80));
        n >>= 7;
    }
    out.push_back(char(n));
}

void putLe(std::string& out, std::uint64_t n, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(char(std::uint8_t(n >> (8 * i))));
}

std::uint64_t getLe(const char* p, int nBytes)
{
    std::uint64_t n = 0;
    for (int i = 0; i < nBytes; ++i)
        n |= std::uint64_t(std::uint8_t(p[i])) << (8 * i);
    return n;
}

class Cursor {
public:
    explicit Cursor(std::string_view bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_nPos >= m_bytes.size(); }
    std::size_t pos() const { return m_nPos; }
    std::size_t left() const { return m_bytes.size() - m_nPos; }
    bool byte(std::uint8_t& n)
    {
        if (atEnd())
            return false;
        n = std::uint8_t(m_bytes[m_nPos++]);
        return true;
    }
    bool varint(std::uint64_t& n)
    {
        n = 0;
        for (int nShift = 0; nShift < 64; nShift += 7) {
            std::uint8_t b = 0;
            if (!byte(b))
                return false;
            n |= std::uint64_t(b & 0x7F) << nShift;
            if (!(b & 0x80))
                return nShift < 63 || b <= 1;
        }
        return false;
    }
    bool take(std::size_t n, std::string_view& out)
    {
        if (n > left())
            return false;
        out = m_bytes.substr(m_nPos, n);
        m_nPos += n;
        return true;
    }

private:
    std::string_view m_bytes;
    std::size_t m_nPos = 0;
};

std::string at(std::size_t nOffset)
{
    return " at byte " + std::to_string(nOffset);
}

// One record from the cursor into event; an empty string when it is whole.
std::string decodeEvent(Cursor& in, std::uint64_t& nTimeNs, Event& event, std::size_t nBase)
{
    const std::size_t nStart = nBase + in.pos();
    std::uint8_t nKind = 0, nMask = 0;
    std::uint64_t nDelta = 0;
    in.byte(nKind);
    if (!callKindFromByte(nKind, event.eKind))
        return "unknown call kind " + std::to_string(nKind) + at(nStart);
    if (!in.varint(nDelta) || !in.varint(event.nDurationNs) || !in.byte(nMask))
        return "record cut short" + at(nStart);
    if (nDelta > UINT64_MAX - nTimeNs)
        return "time runs past its range" + at(nStart);
    nTimeNs += nDelta;
    event.nTimeNs = nTimeNs;
    std::uint64_t n = 0;
    const auto field = [&](std::uint8_t nBit, std::uint64_t& value) {
        value = 0;
        return !(nMask & nBit) || in.varint(value);
    };
    std::uint64_t nHandle = 0, nStatus = 0;
    if (!field(kHasHandle, nHandle) || !field(kHasStatus, nStatus) || !field(kHasA, event.a)
        || !field(kHasB, event.b) || !field(kHasC, event.c) || !field(kHasD, event.d))
        return "record cut short" + at(nStart);
    if (nHandle > UINT32_MAX || nStatus > UINT32_MAX)
        return "handle or status out of range" + at(nStart);
    event.nHandle = std::uint32_t(nHandle);
    event.nStatus = FT_STATUS(nStatus);
    event.bytes.clear();
    event.strings.clear();
    std::string_view view;
    if (nMask & kHasBytes) {
        if (!in.varint(n))
            return "record cut short" + at(nStart);
        if (n > kMaxDataBytes)
            return "data block of " + std::to_string(n) + " bytes is too large" + at(nStart);
        if (!in.take(std::size_t(n), view))
            return "record cut short" + at(nStart);
        event.bytes.assign(view.begin(), view.end());
    }
    if (nMask & kHasStrings) {
        if (!in.varint(n))
            return "record cut short" + at(nStart);
        if (n > kMaxStrings)
            return "too many strings" + at(nStart);
        const std::uint64_t nCount = n;
        for (std::uint64_t i = 0; i < nCount; ++i) {
            if (!in.varint(n))
                return "record cut short" + at(nStart);
            if (n > kMaxStringBytes)
                return "string too long" + at(nStart);
            if (!in.take(std::size_t(n), view))
                return "record cut short" + at(nStart);
            event.strings.emplace_back(view);
        }
    }
    return {};
}

}  // namespace

const char* entryName(CallKind eKind)
{
    const int n = int(eKind) - 1;
    return n >= 0 && n < kCallKindCount ? kEntryNames[n] : "?";
}

const char* toString(CallKind eKind)
{
    // The entry name without its "FT_".
    return entryName(eKind) + (int(eKind) >= 1 && int(eKind) <= kCallKindCount ? 3 : 0);
}

bool callKindFromByte(std::uint8_t nByte, CallKind& eKind)
{
    if (nByte < 1 || nByte > kCallKindCount)
        return false;
    eKind = CallKind(nByte);
    return true;
}

std::string encodeHeader(std::uint16_t nFlags)
{
    std::string out(kMagic, sizeof(kMagic));
    putLe(out, kFormatVersion, 2);
    putLe(out, nFlags, 2);
    putLe(out, 0, 4);
    return out;
}

void encodeEvent(std::string& out, std::uint64_t nPreviousNs, const Event& event,
                 std::span<const std::uint8_t> bytes, std::span<const std::string_view> strings)
{
    std::uint8_t nMask = 0;
    nMask |= event.nHandle ? kHasHandle : 0;
    nMask |= event.nStatus ? kHasStatus : 0;
    nMask |= event.a ? kHasA : 0;
    nMask |= event.b ? kHasB : 0;
    nMask |= event.c ? kHasC : 0;
    nMask |= event.d ? kHasD : 0;
    nMask |= !bytes.empty() ? kHasBytes : 0;
    nMask |= !strings.empty() ? kHasStrings : 0;
    out.push_back(char(event.eKind));
    putVarint(out, event.nTimeNs >= nPreviousNs ? event.nTimeNs - nPreviousNs : 0);
    putVarint(out, event.nDurationNs);
    out.push_back(char(nMask));
    for (const auto& [nBit, nValue] : {std::pair<std::uint8_t, std::uint64_t>{kHasHandle, event.nHandle},
                                       {kHasStatus, event.nStatus}, {kHasA, event.a}, {kHasB, event.b},
                                       {kHasC, event.c}, {kHasD, event.d}})
        if (nMask & nBit)
            putVarint(out, nValue);
    if (!bytes.empty()) {
        putVarint(out, bytes.size());
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (!strings.empty()) {
        putVarint(out, strings.size());
        for (std::string_view s : strings) {
            s = s.substr(0, kMaxStringBytes);
            putVarint(out, s.size());
            out.append(s);
        }
    }
}

void encodeEvent(std::string& out, std::uint64_t nPreviousNs, const Event& event)
{
    std::vector<std::string_view> strings(event.strings.begin(), event.strings.end());
    strings.resize(std::min(strings.size(), kMaxStrings));
    encodeEvent(out, nPreviousNs, event, event.bytes, strings);
}

std::string encodeSession(const std::vector<Event>& events, bool bCompress)
{
    std::string body;
    std::uint64_t nPrevious = 0;
    for (const Event& event : events) {
        encodeEvent(body, nPrevious, event);
        nPrevious = std::max(nPrevious, event.nTimeNs);
    }
    if (!bCompress)
        return encodeHeader() + body;
    uLongf nPacked = compressBound(body.size());
    std::string packed(nPacked, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &nPacked,
                  reinterpret_cast<const Bytef*>(body.data()), body.size(), Z_BEST_COMPRESSION)
        != Z_OK)
        return encodeHeader() + body;
    packed.resize(nPacked);
    std::string out = encodeHeader(kFlagCompressed);
    putLe(out, body.size(), 8);
    return out + packed;
}

ReadResult readSession(std::string_view bytes, const std::function<bool(const Event&)>& fnEvent)
{
    ReadResult result;
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
        result.strError = bytes.size() < sizeof(kMagic) || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0
            ? "not a session file (no session header)"
            : "session header cut short";
        return result;
    }
    result.nVersion = std::uint16_t(getLe(bytes.data() + 8, 2));
    const std::uint16_t nFlags = std::uint16_t(getLe(bytes.data() + 10, 2));
    if (result.nVersion != kFormatVersion) {
        result.strError = "session format version " + std::to_string(result.nVersion)
            + " is not supported (this build reads version " + std::to_string(kFormatVersion) + ")";
        return result;
    }
    if (nFlags & ~kFlagCompressed) {
        result.strError = "session header has unknown flags";
        return result;
    }
    std::string_view body = bytes.substr(kHeaderBytes);
    std::string inflated;
    std::size_t nBase = kHeaderBytes;
    if (nFlags & kFlagCompressed) {
        result.bCompressed = true;
        if (body.size() < 8) {
            result.strError = "compressed session cut short";
            return result;
        }
        const std::uint64_t nRaw = getLe(body.data(), 8);
        body.remove_prefix(8);
        if (nRaw > kMaxBodyBytes || nRaw > (body.size() + 64) * kMaxInflateRatio) {
            result.strError = "compressed session claims an impossible size";
            return result;
        }
        inflated.resize(std::size_t(nRaw));
        uLongf nOut = uLongf(nRaw);
        const int nZ = uncompress(reinterpret_cast<Bytef*>(inflated.data()), &nOut,
                                  reinterpret_cast<const Bytef*>(body.data()), uLong(body.size()));
        if (nZ != Z_OK || nOut != nRaw) {
            result.strError = nZ == Z_BUF_ERROR || nZ == Z_DATA_ERROR
                ? "compressed session is damaged or cut short"
                : "compressed session could not be unpacked";
            return result;
        }
        body = inflated;
        nBase = 0;  // offsets count in the unpacked body
    }
    Cursor in(body);
    Event event;
    std::uint64_t nTimeNs = 0;
    while (!in.atEnd()) {
        const std::string strError = decodeEvent(in, nTimeNs, event, nBase);
        if (!strError.empty()) {
            result.strError = (result.bCompressed ? "unpacked session: " : "") + strError;
            return result;
        }
        ++result.nEvents;
        if (!fnEvent(event))
            break;
    }
    result.bOk = true;
    return result;
}

ReadResult readSession(std::string_view bytes, std::vector<Event>& events)
{
    events.clear();
    ReadResult result = readSession(bytes, [&](const Event& e) {
        events.push_back(e);
        return true;
    });
    if (!result.bOk)
        events.clear();
    return result;
}

bool readWholeFile(const std::string& strPath, std::string& bytes, std::string& strError)
{
    bytes.clear();
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        strError = strPath + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && std::uint64_t(st.st_size) <= kMaxBodyBytes)
        bytes.reserve(std::size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strError = strPath + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        if (bytes.size() + std::size_t(n) > kMaxBodyBytes) {
            strError = strPath + ": file too large for a session";
            ::close(fd);
            return false;
        }
        bytes.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return true;
}

std::string hexBytes(const std::uint8_t* p, std::size_t n, std::size_t nFrom, std::size_t nShown)
{
    std::string s = nFrom > 0 && nFrom < n ? "... " : "";
    char part[4];
    for (std::size_t i = nFrom; i < n && i < nFrom + nShown; ++i) {
        std::snprintf(part, sizeof(part), i > nFrom ? " %02x" : "%02x", p[i]);
        s += part;
    }
    return n > nFrom + nShown ? s + " ..." : s;
}

std::string describeDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    // Context before the first difference.
    constexpr std::size_t kLeadBytes = 8;
    std::size_t nFirst = 0;
    while (nFirst < a.size() && nFirst < b.size() && a[nFirst] == b[nFirst])
        ++nFirst;
    const std::size_t nFrom = nFirst > kLeadBytes ? nFirst - kLeadBytes : 0;
    std::string s = std::to_string(a.size()) + " bytes [" + hexBytes(a.data(), a.size(), nFrom) + "] against "
        + std::to_string(b.size()) + " bytes [" + hexBytes(b.data(), b.size(), nFrom) + "]";
    if (nFirst < std::max(a.size(), b.size()))
        s += ", first difference at byte " + std::to_string(nFirst);
    return s;
}

ReadResult readSessionFile(const std::string& strPath, std::vector<Event>& events)
{
    std::string bytes;
    ReadResult result;
    if (!readWholeFile(strPath, bytes, result.strError))
        return result;
    return readSession(bytes, events);
}

}  // namespace slate::session
