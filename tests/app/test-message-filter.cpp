// The message gate: which numbered messages act, and the key-action pairing.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app-message-filter.h"

using namespace slate;

namespace {

// Feeds numbered messages with their two parameters to the filter and compares what it emits with
// a table. Each case gets a fresh filter, so a pending press never carries over from one case to
// the next. The two signals are collected apart, so order is checked within each signal but not
// between them.
struct Message {
    quint32 nNumber;
    quint32 wParam;
    quint32 lParam;
};

// An empty keyActions or eventData means that this signal must stay silent, not that it is left
// unchecked.
struct GateCase {
    const char* name;
    std::vector<Message> messages;
    std::vector<uint> keyActions;  // emitted, in order
    std::vector<std::pair<WindowHandle, bool>> eventData;
};

class MessageGate : public ::testing::TestWithParam<GateCase> {};

}  // namespace

TEST_P(MessageGate, EmitsExactlyTheExpectedSignals)
{
    AppMessageFilter filter;
    // A spy records only what is emitted after its creation, so both come before the first
    // message.
    QSignalSpy keys(&filter, &AppMessageFilter::keyActionSend);
    QSignalSpy data(&filter, &AppMessageFilter::eventData);
    for (const Message& m : GetParam().messages)
        filter.handleMessage(m.nNumber, m.wParam, m.lParam);
    std::vector<uint> gotKeys;
    for (const auto& args : keys)
        gotKeys.push_back(args[0].toUInt());
    std::vector<std::pair<WindowHandle, bool>> gotData;
    for (const auto& args : data)
        gotData.emplace_back(args[0].value<WindowHandle>(), args[1].toBool());
    EXPECT_EQ(gotKeys, GetParam().keyActions);
    EXPECT_EQ(gotData, GetParam().eventData);
}

// Presses 3038 and 3051 are accepted and their neighbours 3037 and 3052 are not; 3049 is the
// release. After 3040, a 3042 that comes before the release is lost, so only 3040 is emitted. X
// window ids leave the top three bits clear, so 0x20000000 is the lowest impossible one. For 2025
// the first parameter is ignored and any nonzero second one, such as 7, counts as true.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageGate,
    ::testing::Values(
        GateCase{"PressThenReleaseSendsThePress", {{3040, 0, 0}, {3049, 0, 0}}, {3040}, {}},
        GateCase{"SecondPressWhilePendingIsDropped", {{3040, 0, 0}, {3042, 0, 0}, {3049, 0, 0}}, {3040}, {}},
        GateCase{"ReleaseWithNothingPendingIsDropped", {{3049, 0, 0}}, {}, {}},
        GateCase{"FirstAndLastPressesCount",
                 {{3038, 0, 0}, {3049, 0, 0}, {3044, 0, 0}, {3049, 0, 0}, {3051, 0, 0}, {3049, 0, 0}},
                 {3038, 3044, 3051},
                 {}},
        GateCase{"NumbersOutsideTheRangeAreNothing",
                 {{3037, 0, 0}, {3052, 0, 0}, {0, 0, 0}, {0xffffffffu, 0, 0}, {3049, 0, 0}},
                 {},
                 {}},
        GateCase{"HandshakeCarriesTheWindowAndFlag", {{2024, 0x3a00005, 1}, {2024, 0x3a00006, 0}}, {},
                 {{0x3a00005, true}, {0x3a00006, false}}},
        GateCase{"FlagOnlyMessageCarriesNoWindow", {{2025, 0x1234, 0}, {2025, 0, 7}}, {}, {{0, false}, {0, true}}},
        GateCase{"ImpossibleWindowIdIsDropped", {{2024, 0xE0000001u, 1}, {2024, 0x20000000u, 1}}, {}, {}},
        GateCase{"HandshakeBetweenPressAndReleaseKeepsTheGate",
                 {{3043, 0, 0}, {2025, 0, 1}, {3049, 0, 0}},
                 {3043},
                 {{0, true}}}),
    [](const auto& info) { return std::string(info.param.name); });
