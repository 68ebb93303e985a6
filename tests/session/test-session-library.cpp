// The two libraries as the program meets them: loaded by path, configured by
// the environment. A run recorded over the virtual projector's library plays
// back with the same answers; a missing or damaged session is said on
// standard error and every call finds no device.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "session-format.h"
#include "test-tempdir.h"

using namespace slate;
using namespace slate::test;

namespace {

// What one run of the client leaves behind. The tests compare the text as a whole, as it holds the
// answers the client got from the library.
struct ClientRun {
    QString strOut, strErr;
    int nExit = -1;
};

// Runs the client in a process of its own, so each run loads the library afresh and under its own
// environment. The entries of env have the form NAME=value and are laid over the environment of
// the test itself.
ClientRun runClient(const char* pLibrary, const QStringList& env)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The name ends at the first equals sign and the value is all that follows, so "A=b=c" sets A
    // to "b=c".
    for (const QString& s : env)
        environment.insert(s.section('=', 0, 0), s.section('=', 1));
    process.setProcessEnvironment(environment);
    process.start(SLATE_SESSION_CLIENT, {QString::fromUtf8(pLibrary)});
    process.waitForFinished(30000);
    return {QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()),
            process.exitCode()};
}

}  // namespace

TEST(SessionLibraries, ARecordedRunPlaysBackWithTheSameAnswers)
{
    TempFolder folder;
    folder.write("vp.ini", "[VirtualProjector]\nCapture = 0\nFreshState = 1\n[Module0]\nSerial = LIB00001\n");
    const QString strSession = folder.path() + "/run.slses";
    // Scenario, state and socket lie in the temporary folder, so the run meets no other virtual
    // projector.
    const QStringList projector = {"SLATE_VP_SCENARIO=" + folder.path() + "/vp.ini",
                                   "SLATE_VP_STATE_DIR=" + folder.path() + "/state",
                                   "SLATE_VP_SOCKET=" + folder.path() + "/vp.sock"};
    // The client loads the recorder, which in turn loads the virtual projector's library named by
    // SLATE_SESSION_D2XX.
    const ClientRun recorded = runClient(SLATE_SESSION_RECORD_D2XX,
                                         projector + QStringList{"SLATE_SESSION_D2XX=" SLATE_VP_D2XX,
                                                                 "SLATE_SESSION_FILE=" + strSession});
    ASSERT_EQ(recorded.nExit, 0) << recorded.strOut.toStdString() << recorded.strErr.toStdString();
    EXPECT_EQ(recorded.strOut.toStdString(),
              "count 0 1\nopen 0\neeprom 0 0403:6014 LIB00001\ntimeouts 0\nwrite 0 6\nread 0 2 01 23\nclose 0\n");
    EXPECT_EQ(QFile(strSession).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    std::vector<session::Event> events;
    ASSERT_TRUE(session::readSessionFile(strSession.toStdString(), events).bOk);
    // One event for each of the seven lines the client printed.
    EXPECT_EQ(events.size(), 7u);

    // A second recording never writes over the first.
    const ClientRun again = runClient(SLATE_SESSION_RECORD_D2XX,
                                      projector + QStringList{"SLATE_SESSION_D2XX=" SLATE_VP_D2XX,
                                                              "SLATE_SESSION_FILE=" + strSession});
    EXPECT_TRUE(again.strErr.contains("never written over an existing file")) << again.strErr.toStdString();
    // The recorder could not make its file, but the client still gets the same answers: a failed
    // recording does not stop the program.
    EXPECT_EQ(again.strOut, recorded.strOut);

    // The projector's variables are left out here, so the answers can come only from the session
    // file.
    const ClientRun replayed = runClient(SLATE_SESSION_REPLAY_D2XX, {"SLATE_SESSION_REPLAY=" + strSession});
    ASSERT_EQ(replayed.nExit, 0) << replayed.strErr.toStdString();
    EXPECT_EQ(replayed.strOut, recorded.strOut);
    // The single compared call is the client's one write, "write 0 6".
    EXPECT_TRUE(replayed.strErr.contains("session replay: 1 calls compared, 0 mismatches")) << replayed.strErr.toStdString();
}

TEST(SessionLibraries, WithoutAUsableSessionEveryCallFindsNoDevice)
{
    TempFolder folder;
    // A good header and then two bytes of a record. The length is given, so exactly these two are
    // added.
    folder.write("cut.slses", QByteArray::fromStdString(session::encodeHeader()).append("\x07\x01", 2));
    // The test's own environment is handed on, so SLATE_SESSION_REPLAY must not be set there, or
    // the first case would find a file.
    const struct {
        const char* pName;
        QStringList env;
        const char* pMessage;
    } cases[] = {
        {"no variable", {}, "SLATE_SESSION_REPLAY names no session file"},
        {"missing file", {"SLATE_SESSION_REPLAY=" + folder.path() + "/none.slses"}, "No such file"},
        {"cut file", {"SLATE_SESSION_REPLAY=" + folder.path() + "/cut.slses"}, "record cut short"},
    };
    for (const auto& c : cases) {
        const ClientRun run = runClient(SLATE_SESSION_REPLAY_D2XX, c.env);
        EXPECT_EQ(run.nExit, 0) << c.pName;
        // The first number of each line is the status. Status 2 is FT_DEVICE_NOT_FOUND, and the
        // count is 0; the client itself still ends normally with exit code 0.
        EXPECT_EQ(run.strOut.toStdString(), "count 2 0\nopen 2\n") << c.pName;
        EXPECT_TRUE(run.strErr.contains(c.pMessage)) << c.pName << ": " << run.strErr.toStdString();
    }
    // The recorder without a library to pass calls on to behaves the same way.
    const ClientRun unrecorded = runClient(SLATE_SESSION_RECORD_D2XX, {"SLATE_SESSION_D2XX=" + folder.path() + "/none.so"});
    EXPECT_EQ(unrecorded.strOut.toStdString(), "count 2 0\nopen 2\n");
    EXPECT_TRUE(unrecorded.strErr.contains("session recorder:")) << unrecorded.strErr.toStdString();
}
