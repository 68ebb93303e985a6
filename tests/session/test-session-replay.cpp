// A pen session recorded on the virtual projector and played back to a new
// program: the same writes and the same pointer trace, event by event; a
// program whose write differs is told so and goes on.

#include <gtest/gtest.h>

#include "session-rig.h"

using namespace slate;
using namespace slate::test;

namespace {

std::size_t outboundCalls(const std::string& bytes)
{
    std::size_t n = 0;
    session::readSession(bytes, [&](const session::Event& e) {
        n += e.eKind == session::CallKind::Write || e.eKind == session::CallKind::Purge
            || e.eKind == session::CallKind::ResetDevice || e.eKind == session::CallKind::WriteEE
            || e.eKind == session::CallKind::EeUaWrite;
        return true;
    });
    return n;
}

bool has(const PointerTrace& trace, std::uint32_t nFlag)
{
    return std::any_of(trace.begin(), trace.end(), [&](const LockedMouse::Input& in) { return in.nFlags & nFlag; });
}

class SessionReplay : public ::testing::Test {
protected:
    // One recording serves every test: calibrated, then a stroke, a tap and a hold.
    static void SetUpTestSuite()
    {
        SessionRig s;
        ASSERT_TRUE(s.calibrate());
        s.startRecording();
        s.markPointer();
        ASSERT_TRUE(s.penScript());
        s_recordedTrace = s.pointerSinceMark();
        s_session = s.stopRecording();
    }
    static std::string s_session;
    static PointerTrace s_recordedTrace;
};
std::string SessionReplay::s_session;
PointerTrace SessionReplay::s_recordedTrace;

}  // namespace

TEST_F(SessionReplay, ThePenSessionReplaysWithTheSameWritesAndPointerTrace)
{
    ASSERT_TRUE(has(s_recordedTrace, kMouseLeftDown) && has(s_recordedTrace, kMouseLeftUp));
    ASSERT_TRUE(has(s_recordedTrace, kMouseRightDown)) << "the hold gave no right click";

    SessionRig s;
    std::string strError;
    ASSERT_TRUE(s.startReplay(s_session, strError)) << strError;
    PointerTrace replayed;
    ASSERT_TRUE(s.playBack(&SessionRig::penScript, replayed));

    const session::ReplayReport report = s.replayer().report();
    EXPECT_EQ(report.nMismatches, 0u) << joinedLines(report.firstMismatches);
    EXPECT_EQ(report.nCompared, outboundCalls(s_session));
    EXPECT_EQ(report.nExtraOpens, 0u);
    EXPECT_EQ(traceText(replayed), traceText(s_recordedTrace));
}

TEST_F(SessionReplay, AWriteThatDiffersIsReportedAndTheProgramGoesOn)
{
    SessionRig s;
    std::string strError;
    std::vector<std::string> logged;
    // The program's fourth write has another last byte.
    ASSERT_TRUE(s.startReplay(s_session, strError, 3)) << strError;
    s.replayer().fnLog = [&](const std::string& line) { logged.push_back(line); };
    PointerTrace replayed;
    ASSERT_TRUE(s.playBack(&SessionRig::penScript, replayed));

    const session::ReplayReport report = s.replayer().report();
    ASSERT_GE(report.nMismatches, 1u);
    ASSERT_FALSE(report.firstMismatches.empty());
    // The version request, its end mark changed.
    EXPECT_NE(report.firstMismatches[0].find("(Write): the recording has Write, recorded 6 bytes [24 09 00 00 00 26] "
                                             "against 6 bytes [24 09 00 00 00 7c], first difference at byte 5"),
              std::string::npos)
        << report.firstMismatches[0];
    EXPECT_EQ(logged.front(), report.firstMismatches[0]);
    EXPECT_TRUE(has(replayed, kMouseLeftDown) && has(replayed, kMouseLeftUp));
}
