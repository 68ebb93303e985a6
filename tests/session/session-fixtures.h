#pragma once
// Small hand-made sessions for the format, replay and tool tests.

#include <string>
#include <vector>

#include "session-format.h"

namespace slate::test {

inline session::Event call(session::CallKind eKind, double dMs, std::uint32_t nHandle = 1,
                           std::vector<std::uint8_t> bytes = {}, std::uint64_t a = 0, std::uint64_t b = 0)
{
    session::Event e;
    e.eKind = eKind;
    e.nTimeNs = std::uint64_t(dMs * 1e6);
    e.nHandle = nHandle;
    e.bytes = std::move(bytes);
    e.a = a;
    e.b = b;
    return e;
}

inline std::vector<std::uint8_t> packet(std::uint8_t nCmd, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3)
{
    return {0x24, nCmd, p1, p2, p3, 0x26};
}

// One module: listed, opened, its EEPROM read, two commands, a reply that
// comes 20 ms after the second, closed.
inline std::vector<session::Event> smallSession()
{
    using session::CallKind;
    std::vector<session::Event> events;
    session::Event list = call(CallKind::CreateDeviceInfoList, 1, 0);
    list.a = 1;
    events.push_back(list);
    events.push_back(call(CallKind::Open, 2));
    session::Event ee = call(CallKind::EeRead, 3);
    ee.bytes.assign(sizeof(FT_PROGRAM_DATA), 0);
    ee.bytes[12] = 0x03;  // vendor 0x0403
    ee.bytes[13] = 0x04;
    ee.bytes[14] = 0x14;  // product 0x6014
    ee.bytes[15] = 0x60;
    ee.strings = {"Slatework", "SW", "Slatework IR Camera", "SER0001"};
    events.push_back(ee);
    events.push_back(call(CallKind::ReadEE, 4, 1, {}, 7, 0xBEEF));
    events.push_back(call(CallKind::SetTimeouts, 5, 1, {}, 1, 1000));
    events.push_back(call(CallKind::Read, 6, 1, {}, 1, 0));  // a timeout: nothing came
    events.push_back(call(CallKind::Write, 10, 1, packet(0x09, 0, 0, 0), 6, 6));
    events.push_back(call(CallKind::Write, 12, 1, packet(0x06, 0, 0, 1), 6, 6));
    events.push_back(call(CallKind::Read, 32, 1, {0x01, 0x23}, 2, 2));
    events.push_back(call(CallKind::Close, 40));
    return events;
}

}  // namespace slate::test
