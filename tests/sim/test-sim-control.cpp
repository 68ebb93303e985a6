// The control protocol, in-process, over the socket, and through the CLI.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <fstream>

#include <QProcess>
#include <QStringList>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim-control-server.h"
#include "sim-control.h"
#include "test-sim-helpers.h"
#include "test-tempdir.h"

namespace slate::sim {
namespace {

using test::SimRig;

bool startsWith(const std::string& str, const char* pPrefix)
{
    // A search from position 0 backwards can only match at the start, so the rest of the string is
    // never scanned.
    return str.rfind(pPrefix, 0) == 0;
}

// A client socket whose reads give up after a few seconds, so a server that
// stops answering fails the test instead of hanging it.
int connectTo(const std::string& strPath)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed address and the copy limit of one byte less than the field keep the path
    // terminated; a longer path would be cut.
    std::strncpy(addr.sun_path, strPath.c_str(), sizeof addr.sun_path - 1);
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const timeval timeout{5, 0};
    ::setsockopt(nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(nFd);
        // The descriptor is already closed here, so callers have nothing to release when they get
        // -1.
        return -1;
    }
    // The caller owns the descriptor and closes it.
    return nFd;
}

// Reads byte by byte so that nothing after the last wanted newline is taken from the socket. End
// of stream, an error or the receive time-out ends the loop early, and the caller sees fewer lines
// than it asked for.
std::string readLines(int nFd, int nLines)
{
    std::string str;
    char c = 0;
    while (nLines > 0 && ::read(nFd, &c, 1) == 1) {
        str.push_back(c);
        nLines -= c == '\n';
    }
    return str;
}

// One row of the protocol table. GoogleTest builds the test's name from pName, so it must be
// unique in the table and hold only letters, digits and underscores.
struct Line {
    const char* pName;
    const char* pLine;
    bool bOk;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line.
// Without it a failing case would print the struct's raw bytes.
void PrintTo(const Line& line, std::ostream* pOut)
{
    *pOut << line.pName;
}

class SimControlLine : public ::testing::TestWithParam<Line> {};

// Each row runs on a fresh rig with pen 4 already down, which is why "pen up 4" succeeds and "pen
// up 5" fails. A row cannot depend on what another row did.
TEST_P(SimControlLine, AnswersOkOrError)
{
    SimRig rig;
    rig.projector().scene().spotDown(SpotKind::Pen, 4, 10, 10);
    const std::string strReply = rig.projector().command(GetParam().pLine);
    // Both prefixes are checked, so a reply that starts with neither word fails whichever way the
    // row is marked.
    EXPECT_EQ(startsWith(strReply, "ok"), GetParam().bOk) << strReply;
    EXPECT_EQ(startsWith(strReply, "error"), !GetParam().bOk) << strReply;
    // In-process replies carry no line end; over the socket each answer is terminated by a
    // newline, so one inside a reply would look like two answers.
    EXPECT_EQ(strReply.find('\n'), std::string::npos);
}

// The values 1e300 and nan are spellings that C number parsing accepts, so those two rows need a
// check of the value and not just of the syntax.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimControlLine,
    ::testing::Values(
        Line{"Help", "help", true}, Line{"Status", "status", true},
        Line{"PenDown", "pen down 1 100.5 200", true}, Line{"FingerMoveNotDown", "finger move 1 5 5", false},
        Line{"PenUpKnown", "pen up 4", true}, Line{"PenUpUnknown", "pen up 5", false},
        Line{"PenDownMissingY", "pen down 1 100", false}, Line{"PenDownText", "pen down 1 x y", false},
        Line{"PenDownHuge", "pen down 1 1e300 0", false}, Line{"PenDownNaN", "pen down 1 nan 0", false},
        Line{"Unplug", "unplug 0", true}, Line{"UnplugBadModule", "unplug 1", false},
        Line{"PlugNegative", "plug -1", false}, Line{"Stall", "fault stall 0 3500", true},
        Line{"StallMissingTime", "fault stall 0", false}, Line{"FailWrites", "fault fail-writes 0 3", true},
        Line{"Garbage", "fault garbage 0 16", true}, Line{"ShortFrame", "fault short-frame 0", true},
        Line{"LongFrames", "fault long-frame 0 2", true}, Line{"BadChecksum", "fault bad-checksum 0", true},
        Line{"FailEeprom", "fault fail-eeprom-read 0", true}, Line{"Clear", "fault clear 0", true},
        Line{"UnknownFault", "fault melt 0", false}, Line{"TruthScreen", "truth screen 0 300 70", true},
        Line{"TruthCamera", "truth camera 0 960 540", true}, Line{"TruthRegisters", "truth registers 0", true},
        Line{"TruthWrites", "truth writes 0 0", true}, Line{"TruthMap", "truth map 0", true},
        Line{"TruthUnknown", "truth weather 0", false}, Line{"PictureMissingFile", "picture 0 /nonexistent.pgm", false},
        Line{"DemoStart", "demo start", true}, Line{"DemoBad", "demo now", false},
        Line{"Empty", "   ", false}, Line{"Unknown", "dance", false},
        Line{"Binary", "\x01\x02\xff", false}),
    [](const ::testing::TestParamInfo<Line>& info) { return info.param.pName; });

TEST(SimControl, CommandsReachTheModule)
{
    SimRig rig;
    EXPECT_EQ(rig.projector().command("unplug 0"), "ok");
    EXPECT_FALSE(rig.module().isPlugged());
    EXPECT_EQ(rig.projector().command("plug 0"), "ok");
    EXPECT_TRUE(rig.module().isPlugged());

    FT_HANDLE handle = rig.open();
    rig.writeRegister(handle, 0x13, 0x88);
    rig.writeRegister(handle, 0x00, 0x1F);
    // The log gives the number of accepted writes, then register=value pairs in hex, oldest first.
    EXPECT_EQ(rig.projector().command("truth writes 0"), "ok 2 13=88 00=1f");
    // The optional last argument skips entries: with 1 the first pair is left out while the count
    // still says 2, so a client can ask for what is new since its last look.
    EXPECT_EQ(rig.projector().command("truth writes 0 1"), "ok 2 00=1f");
    rig.send(handle, 0x03, 2, 0x00, 0x77);  // refused: not device 0
    // The refused packet leaves the write log at two entries and shows up in the separate list of
    // rejected packets, with its four bytes and the reason.
    EXPECT_EQ(rig.projector().command("truth writes 0"), "ok 2 13=88 00=1f");
    EXPECT_EQ(rig.projector().command("truth rejected 0"),
              "ok 1 03:02:00:77:register-packet-with-first-parameter-not-0");
    EXPECT_NE(rig.projector().command("status").find(",rejected=1"), std::string::npos);
    const std::string strRegs = rig.projector().command("truth registers 0");
    // Two characters of "ok" and then a space and two hex digits for each of 256 registers make
    // 770. Register 0x13 is number 19, so its text starts at 2 + 19 * 3 = 59.
    ASSERT_EQ(strRegs.size(), 2u + 256u * 3u);
    EXPECT_EQ(strRegs.substr(2 + 0x13 * 3, 3), " 88");

    EXPECT_EQ(rig.projector().command("fault fail-writes 0 1"), "ok");
    // The fault was armed for one write, and this is the write that uses it up.
    EXPECT_EQ(rig.send(handle, 0x03, 0, 1, 1), FT_IO_ERROR);
    EXPECT_EQ(rig.projector().command("fault bad-checksum 0"), "ok");
    EXPECT_FALSE(rig.module().eeprom().isChecksumValid());
}

TEST(SimControl, GroundTruthTellsTheEmitterApartFromTheTouchedPoint)
{
    Scenario scenario = test::quietScenario();
    scenario.modules[0].effects.dPenHeightMm = 6.0;
    SimRig rig(scenario);
    double dCx = 0.0, dCy = 0.0, dEx = 0.0, dEy = 0.0;
    ASSERT_EQ(std::sscanf(rig.projector().command("truth camera 0 960 200").c_str(), "ok %lf %lf", &dCx, &dCy), 2);
    ASSERT_EQ(std::sscanf(rig.projector().command("truth emitter 0 960 200").c_str(), "ok %lf %lf", &dEx, &dEy), 2);
    EXPECT_LT(dEy, dCy - 0.5);
    EXPECT_NEAR(dEx, dCx, 0.3);
}

// Maps a screen point to the camera and back through the text protocol. The coordinates are
// printed and parsed on the way, so the result is compared within 0.05 pixel and not exactly.
TEST(SimControl, GroundTruthRoundTrips)
{
    SimRig rig;
    const std::string strCamera = rig.projector().command("truth camera 0 960 540");
    double dCx = 0.0;
    double dCy = 0.0;
    char szWhere[16] = {};
    // The width 15 leaves room for the terminator in the 16-byte buffer.
    ASSERT_EQ(std::sscanf(strCamera.c_str(), "ok %lf %lf %15s", &dCx, &dCy, szWhere), 3) << strCamera;
    EXPECT_STREQ(szWhere, "inside");
    const std::string strScreen =
        rig.projector().command("truth screen 0 " + std::to_string(dCx) + " " + std::to_string(dCy));
    double dX = 0.0;
    double dY = 0.0;
    ASSERT_EQ(std::sscanf(strScreen.c_str(), "ok %lf %lf %15s", &dX, &dY, szWhere), 3) << strScreen;
    EXPECT_NEAR(dX, 960, 0.05);
    EXPECT_NEAR(dY, 540, 0.05);
    EXPECT_STREQ(szWhere, "inside");
    // A camera pixel low in the image looks at the floor in front of the screen.
    const std::string strFloor = rig.projector().command("truth screen 0 320 300");
    // Either answer will do: a position marked as outside the screen, or an error reply.
    EXPECT_TRUE(strFloor.find("outside") != std::string::npos || startsWith(strFloor, "error")) << strFloor;
}

TEST(SimControl, PictureFileFeedsTheModule)
{
    slate::test::TempFolder folder;
    const std::string strPath = folder.path().toStdString() + "/white.pgm";
    {
        // The stream lives in its own block so that it is flushed and closed before the command
        // opens the file.
        std::ofstream file(strPath, std::ios::binary);
        file << "P5\n4 2\n255\n";
        file.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    }
    SimRig rig;
    EXPECT_EQ(rig.projector().command("picture 0 " + strPath), "ok");
    {
        std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
        // The header promises 4 * 2 = 8 pixels and one byte follows, so the reader has to notice
        // the missing seven.
        file << "P5\n4 2\n255\n\xff";
    }
    EXPECT_EQ(rig.projector().command("picture 0 " + strPath), "error truncated PGM");
}

// Gives each test a listening projector on a socket in its own temporary folder. The clock is a
// stepped one, while the socket is served in real time, so tests talk to it with real time-outs.
class SimControlSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strSocket = m_folder.path().toStdString() + "/vp.sock";
        ProjectorOptions options;
        options.scenario = test::quietScenario();
        options.pClock = std::make_shared<SteppedClock>();
        options.strControlSocket = m_strSocket;
        m_pProjector = std::make_unique<VirtualProjector>(std::move(options));
        // A fatal failure in SetUp keeps the test body from running against a socket that was
        // never opened.
        ASSERT_TRUE(m_pProjector->isControlListening());
    }

    int connectClient() { return connectTo(m_strSocket); }

    // Runs the command line tool against this fixture's socket and returns its exit code, with
    // standard output in strOut. Non-empty input is fed to the tool's standard input as a script.
    int runCli(const QStringList& args, QString& strOut, const QByteArray& input = {})
    {
        QProcess process;
        process.start(QStringLiteral(SLATE_VP_CLI), QStringList{"--socket", QString::fromStdString(m_strSocket)} + args);
        process.waitForStarted(5000);
        if (!input.isEmpty())
            process.write(input);
        // The tool sees the end of its input only once this pipe end is closed; reading a script
        // would otherwise go on waiting.
        process.closeWriteChannel();
        process.waitForFinished(10000);
        strOut = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    }

    // Declared before the projector and so destroyed after it: the folder still exists while the
    // projector shuts its socket down.
    slate::test::TempFolder m_folder;
    std::string m_strSocket;
    std::unique_ptr<VirtualProjector> m_pProjector;
};

TEST_F(SimControlSocket, SocketIsPrivateToItsUser)
{
    struct stat st{};
    // lstat looks at the path itself, so a symbolic link to a socket would not pass for one.
    ASSERT_EQ(::lstat(m_strSocket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Five lines go out in one write and five answers must come back in the same order, which shows
// that the server splits the stream by newlines and not by reads. The blank line gets an answer
// too, and a carriage return before the newline is tolerated.
TEST_F(SimControlSocket, AnswersEachLineAndSurvivesMalformedOnes)
{
    const int nFd = connectClient();
    ASSERT_GE(nFd, 0);
    const std::string strLong(10000, 'x');
    const std::string strSend = "pen down 7 500 300\n\nnonsense here\n" + strLong + "\r\nstatus\r\n";
    ASSERT_EQ(::write(nFd, strSend.data(), strSend.size()), static_cast<ssize_t>(strSend.size()));
    const std::string strReplies = readLines(nFd, 5);
    ::close(nFd);
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    // Collects only text that ends in a newline; an unfinished tail would be dropped and the count
    // below would fail.
    for (std::size_t n = strReplies.find('\n'); n != std::string::npos; n = strReplies.find('\n', nStart)) {
        lines.push_back(strReplies.substr(nStart, n - nStart));
        nStart = n + 1;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "ok");
    EXPECT_TRUE(startsWith(lines[1], "error"));
    EXPECT_TRUE(startsWith(lines[2], "error unknown command"));
    // The 10000 characters are refused as one line. The rest of it must be thrown away up to its
    // newline, or the leftovers would be answered as further commands ahead of "status".
    EXPECT_EQ(lines[3], "error line too long");
    EXPECT_TRUE(startsWith(lines[4], "ok modules=1"));
    EXPECT_EQ(m_pProjector->scene().spotsAt(0).size(), 1u);
}

TEST_F(SimControlSocket, AnswersStillGoOutAfterTheClientStopsSending)
{
    // Far more answer bytes than the socket buffers hold; the client reads
    // only once the last command has run, so most answers are still queued
    // when the end of its input arrives.
    constexpr int kLines = 1000;
    const int nFd = connectClient();
    ASSERT_GE(nFd, 0);
    std::string strSend;
    // Counting from 1 gives 999 register queries, and the pen command makes the thousandth. Each
    // register answer is 771 bytes with its newline, about 770 kB in all.
    for (int i = 1; i < kLines; ++i)
        strSend += "truth registers 0\n";
    strSend += "pen down 9 10 10\n";
    ASSERT_EQ(::write(nFd, strSend.data(), strSend.size()), static_cast<ssize_t>(strSend.size()));
    ::shutdown(nFd, SHUT_WR);
    // The pen spot appears when the last command has run. The deadline keeps a stuck server from
    // hanging the test, and the answer count then decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_pProjector->scene().spotsAt(0).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    int nAnswers = 0;
    char buf[65536];
    // A read may end in the middle of an answer, so newlines are counted instead of reads. The
    // loop ends when the server closes the connection or the receive time-out strikes.
    for (ssize_t n = 0; (n = ::read(nFd, buf, sizeof buf)) > 0;)
        nAnswers += static_cast<int>(std::count(buf, buf + n, '\n'));
    ::close(nFd);
    EXPECT_EQ(nAnswers, kLines);
}

// The handler's exception must not leave the server: the client gets a fixed error line without
// the exception's text, and the next command on the same connection is answered as usual.
TEST(SimControlServer, AFailingCommandIsAnsweredAndTheServerGoesOn)
{
    slate::test::TempFolder folder;
    const std::string strSocket = folder.path().toStdString() + "/vp.sock";
    ControlServer server(strSocket, [](const std::string& strLine) -> std::string {
        if (strLine == "boom")
            throw std::runtime_error("boom");
        return "ok";
    });
    ASSERT_TRUE(server.isListening());
    const int nFd = connectTo(strSocket);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(::write(nFd, "boom\nstatus\n", 12), 12);
    EXPECT_EQ(readLines(nFd, 2), "error internal failure\nok\n");
    ::close(nFd);
}

// Exit code 0 goes with an "ok" answer and 1 with an "error" answer. The effects are checked on
// the projector object in this process, so the commands really crossed the socket.
TEST_F(SimControlSocket, CliDrivesTheRunningInstance)
{
    QString strOut;
    EXPECT_EQ(runCli({"pen", "down", "3", "640", "360"}, strOut), 0);
    EXPECT_EQ(strOut, "ok\n");
    ASSERT_EQ(m_pProjector->scene().spotsAt(0).size(), 1u);
    EXPECT_DOUBLE_EQ(m_pProjector->scene().spotsAt(0)[0].dX, 640.0);

    EXPECT_EQ(runCli({"unplug", "0"}, strOut), 0);
    EXPECT_FALSE(m_pProjector->module(0).isPlugged());
    EXPECT_EQ(runCli({"bogus"}, strOut), 1);
    EXPECT_TRUE(strOut.startsWith("error"));

    // A script on standard input, one command per line.
    EXPECT_EQ(runCli({}, strOut, "plug 0\npen move 3 100 100\npen up 3\n"), 0);
    EXPECT_EQ(strOut, "ok\nok\nok\n");
    EXPECT_TRUE(m_pProjector->module(0).isPlugged());
    EXPECT_TRUE(m_pProjector->scene().spotsAt(0).empty());
}

// Exit code 2 keeps "no instance to talk to" apart from a command that was refused, which gives 1.
// Destroying the projector must also remove its socket file.
TEST_F(SimControlSocket, CliReportsAMissingInstance)
{
    m_pProjector.reset();
    QString strOut;
    EXPECT_EQ(runCli({"status"}, strOut), 2);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_strSocket)));
}

// A second projector on the same path still constructs, but without a control socket. The client
// that connects afterwards must reach the first one.
TEST_F(SimControlSocket, SecondInstanceLeavesTheLiveSocketAlone)
{
    ProjectorOptions options;
    options.scenario = test::quietScenario();
    options.pClock = std::make_shared<SteppedClock>();
    options.strControlSocket = m_strSocket;
    VirtualProjector second(std::move(options));
    EXPECT_FALSE(second.isControlListening());
    const int nFd = connectClient();
    ASSERT_GE(nFd, 0);
    ::write(nFd, "status\n", 7);
    const std::string strReply = readLines(nFd, 1);
    EXPECT_TRUE(startsWith(strReply, "ok")) << strReply;
    ::close(nFd);
}

TEST(SimControlSocketPath, StaleSocketIsReplacedAndOtherFilesAreKept)
{
    slate::test::TempFolder folder;
    const std::string strFile = folder.path().toStdString() + "/not-a-socket";
    { std::ofstream(strFile) << "keep me"; }
    auto make = [](const std::string& strPath) {
        ProjectorOptions options;
        options.scenario = test::quietScenario();
        options.pClock = std::make_shared<SteppedClock>();
        options.strControlSocket = strPath;
        return std::make_unique<VirtualProjector>(std::move(options));
    };
    EXPECT_FALSE(make(strFile)->isControlListening());
    // The projector made in the line above was a temporary and is gone by now, so this covers its
    // destructor as well as its constructor.
    std::ifstream kept(strFile);
    std::string strContent;
    std::getline(kept, strContent);
    EXPECT_EQ(strContent, "keep me");

    // A socket file left by a crashed instance.
    const std::string strSocket = folder.path().toStdString() + "/stale.sock";
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, strSocket.c_str(), sizeof addr.sun_path - 1);
    // bind creates the file and close does not remove it, which leaves a socket path that nobody
    // listens on.
    ASSERT_EQ(::bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(nFd);
    EXPECT_TRUE(make(strSocket)->isControlListening());
}

}  // namespace
}  // namespace slate::sim
