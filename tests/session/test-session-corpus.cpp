// The committed sessions replay against today's program: an automatic
// calibration, a pen stroke with a tap and a hold, a replug. Each must see
// the writes it recorded and, for the pen, the pointer trace it recorded.
//
// SLATE_SESSION_WRITE_CORPUS=FOLDER records them afresh on the virtual
// projector into FOLDER instead (see session/README.md).

#include <gtest/gtest.h>

#include <QFile>

#include "session-rig.h"

using namespace slate;
using namespace slate::test;

namespace {

struct CorpusSession {
    const char* pName;
    bool bCalibratedFirst;
    bool (SessionRig::*script)();
};

const CorpusSession kCorpus[] = {
    {"calibration", false, &SessionRig::calibrationScript},
    {"pen", true, &SessionRig::penScript},
    {"replug", true, &SessionRig::replugScript},
};

void PrintTo(const CorpusSession& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

QString corpusPath(const QString& strFolder, const char* pName, const char* pSuffix)
{
    return strFolder + "/" + pName + pSuffix;
}

bool writeFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class SessionCorpus : public ::testing::TestWithParam<CorpusSession> {};

}  // namespace

TEST_P(SessionCorpus, ReplaysWithTheRecordedWritesAndPointerTrace)
{
    const CorpusSession& c = GetParam();
    // Ideal input keeps the committed grey frames small once compressed.
    SessionRig s("Ideal = 1\nNoise = 0\n");
    const QString strRecordTo = qEnvironmentVariable("SLATE_SESSION_WRITE_CORPUS");
    if (!strRecordTo.isEmpty()) {
        if (c.bCalibratedFirst) {
            ASSERT_TRUE(s.calibrate());
        }
        s.startRecording();
        s.markPointer();
        ASSERT_TRUE((s.*c.script)());
        const PointerTrace trace = s.pointerSinceMark();
        std::vector<session::Event> events;
        ASSERT_TRUE(session::readSession(s.stopRecording(), events).bOk);
        const std::string bytes = session::encodeSession(events, true);
        ASSERT_TRUE(writeFile(corpusPath(strRecordTo, c.pName, ".slses"), QByteArray::fromStdString(bytes)));
        ASSERT_TRUE(writeFile(corpusPath(strRecordTo, c.pName, ".trace"), QByteArray::fromStdString(traceText(trace))));
        return;
    }
    QFile traceFile(corpusPath(SLATE_SESSION_CORPUS, c.pName, ".trace"));
    ASSERT_TRUE(traceFile.open(QIODevice::ReadOnly));
    const std::string strTrace = traceFile.readAll().toStdString();
    std::string strBytes, strError;
    ASSERT_TRUE(session::readWholeFile(corpusPath(SLATE_SESSION_CORPUS, c.pName, ".slses").toStdString(), strBytes,
                                       strError))
        << strError;
    ASSERT_TRUE(s.startReplay(strBytes, strError)) << strError;
    PointerTrace replayed;
    ASSERT_TRUE(s.playBack(c.script, replayed));
    const session::ReplayReport report = s.replayer().report();
    EXPECT_EQ(report.nMismatches, 0u) << joinedLines(report.firstMismatches);
    EXPECT_EQ(report.nExtraOpens, 0u);
    EXPECT_GT(report.nCompared, 0u);
    EXPECT_EQ(traceText(replayed), strTrace);
}

INSTANTIATE_TEST_SUITE_P(Committed, SessionCorpus, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusSession>& info) { return std::string(info.param.pName); });
