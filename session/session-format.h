#pragma once
// A module session: every D2XX call the program made, with its arguments,
// result, data and time. The file layout is described in README.md; this
// header is the in-memory form and the reader and writer of the bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform-d2xx-types.h"

namespace slate::session {

inline constexpr char kMagic[8] = {'S', 'L', 'A', 'T', 'E', 'S', 'E', 'S'};
inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr std::uint16_t kFlagCompressed = 0x0001;
inline constexpr std::size_t kHeaderBytes = 16;

// Bounds a reader holds every file to; a real call never comes near them.
inline constexpr std::size_t kMaxDataBytes = 16u << 20;
inline constexpr std::size_t kMaxStrings = 8;
inline constexpr std::size_t kMaxStringBytes = 256;
inline constexpr std::uint64_t kMaxBodyBytes = 1ull << 32;

// One value per D2XX entry point; the numbers are stored in files.
enum class CallKind : std::uint8_t {
    Open = 1,
    OpenEx,
    SetBaudRate,
    ListDevices,
    Close,
    Read,
    Write,
    ResetDevice,
    Purge,
    SetTimeouts,
    GetQueueStatus,
    SetUsbParameters,
    GetLatencyTimer,
    SetLatencyTimer,
    SetFlowControl,
    CreateDeviceInfoList,
    EeUaSize,
    EeUaWrite,
    EeUaRead,
    EeRead,
    ReadEE,
    WriteEE,
};
inline constexpr int kCallKindCount = 22;

// "FT_Open" and so on: the library's own name of the entry point.
const char* entryName(CallKind eKind);
const char* toString(CallKind eKind);
// Kind of a stored number; false when it names no kind.
bool callKindFromByte(std::uint8_t nByte, CallKind& eKind);

// One call. The numbers a..d mean, per kind (unnamed ones stay 0):
//   Open: a = device number; OpenEx: a = flags, b = location, strings[0] = serial or description
//   ListDevices: a = flags, b = index (by index), c = count; bytes = locations (u32 LE), strings = names
//   Read: a = requested, b = returned, bytes = what came;  Write: a = requested, b = written, bytes = what was sent
//   Purge: a = mask;  SetTimeouts: a = read ms, b = write ms;  GetQueueStatus: a = bytes waiting
//   SetBaudRate: a = baud;  SetUsbParameters: a = in, b = out;  Get/SetLatencyTimer: a = ms
//   SetFlowControl: a = flow, b = xon, c = xoff;  CreateDeviceInfoList: a = count
//   EeUaSize: a = size;  EeUaWrite: a = length, bytes;  EeUaRead: a = length, b = returned, bytes
//   EeRead: bytes = the program-data record with its four pointers zeroed, strings = manufacturer,
//           manufacturer id, description, serial;  ReadEE, WriteEE: a = word, b = value
// handle is the session's number for the device handle (1 for the first
// open, 0 for none or one the recorder never handed out); an open's handle
// is the one it produced.
struct Event {
    CallKind eKind = CallKind::Open;
    std::uint64_t nTimeNs = 0;      // when the call returned, from the session start
    std::uint64_t nDurationNs = 0;  // how long the call took
    std::uint32_t nHandle = 0;
    FT_STATUS nStatus = FT_OK;
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    std::vector<std::uint8_t> bytes{};
    std::vector<std::string> strings{};
};

// Appends one record (time as the difference to nPreviousNs) to out.
void encodeEvent(std::string& out, std::uint64_t nPreviousNs, const Event& event,
                 std::span<const std::uint8_t> bytes, std::span<const std::string_view> strings);
void encodeEvent(std::string& out, std::uint64_t nPreviousNs, const Event& event);
std::string encodeHeader(std::uint16_t nFlags = 0);

// A whole session file in memory, compressed or not.
std::string encodeSession(const std::vector<Event>& events, bool bCompress);

// Reads a session file's bytes. fnEvent sees each call in order and may
// stop the read by returning false. A damaged file yields false and a
// message that says where and what.
struct ReadResult {
    bool bOk = false;
    std::string strError;
    std::uint16_t nVersion = 0;
    bool bCompressed = false;
    std::size_t nEvents = 0;
};
ReadResult readSession(std::string_view bytes, const std::function<bool(const Event&)>& fnEvent);
ReadResult readSession(std::string_view bytes, std::vector<Event>& events);
// The file at strPath; its read error is a ReadResult error too.
ReadResult readSessionFile(const std::string& strPath, std::vector<Event>& events);
bool readWholeFile(const std::string& strPath, std::string& bytes, std::string& strError);

// Bytes as hex for messages: at most nShown from nFrom, "..." marking what
// is left out on either side.
std::string hexBytes(const std::uint8_t* p, std::size_t n, std::size_t nFrom = 0, std::size_t nShown = 32);
// "[a] against [b]", showing the neighbourhood of the first byte that differs.
std::string describeDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace slate::session
