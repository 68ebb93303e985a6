// The session file: what is written reads back the same, compressed or not,
// and a damaged, cut or foreign file is refused with a clear message.

#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

#include "session-fixtures.h"
#include "session-recorder.h"
#include "session-replayer.h"
#include "test-tempdir.h"

using namespace slate;
using namespace slate::session;
using namespace slate::test;

namespace {

// The size check comes first, since the loop reads b with the indexes of a. The comparison names
// each field by hand, so a new field of Event has to be added here too, or its loss on the way
// through the file goes unseen.
bool sameEvents(const std::vector<Event>& a, const std::vector<Event>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Event &x = a[i], &y = b[i];
        if (x.eKind != y.eKind || x.nTimeNs != y.nTimeNs || x.nDurationNs != y.nDurationNs || x.nHandle != y.nHandle
            || x.nStatus != y.nStatus || x.a != y.a || x.b != y.b || x.c != y.c || x.d != y.d || x.bytes != y.bytes
            || x.strings != y.strings)
            return false;
    }
    return true;
}

// Writes the version into bytes 8 and 9, low byte first, so version 2 becomes 02 00. The string
// comes in by value, so the caller's good file stays as it was. It must hold at least ten bytes.
std::string withVersion(std::string bytes, std::uint16_t nVersion)
{
    bytes[8] = char(nVersion & 0xFF);
    bytes[9] = char(nVersion >> 8);
    return bytes;
}

}  // namespace

TEST(SessionFormat, WhatIsWrittenReadsBackTheSame)
{
    std::vector<Event> events = smallSession();
    // The next three lines put a failing status, a duration and the largest 64-bit value into the
    // session. A format that dropped one of these fields or cut a number short would still pass
    // with small values.
    events[3].nStatus = FT_EEPROM_READ_FAILED;
    events[4].nDurationNs = 123456;
    events[5].c = UINT64_MAX;
    for (const bool bCompress : {false, true}) {
        const std::string bytes = encodeSession(events, bCompress);
        std::vector<Event> back;
        const ReadResult result = readSession(bytes, back);
        ASSERT_TRUE(result.bOk) << result.strError;
        EXPECT_EQ(result.bCompressed, bCompress);
        EXPECT_EQ(result.nVersion, kFormatVersion);
        EXPECT_TRUE(sameEvents(back, events)) << bCompress;
    }
}

TEST(SessionFormat, DamagedFilesAreRefusedWithAClearMessage)
{
    const std::string good = encodeSession(smallSession(), false);
    const std::string packed = encodeSession(smallSession(), true);
    std::string unknownKind = good;
    // The first record starts right behind the header with its kind, hence "at byte 16" in the
    // expected message.
    unknownKind[kHeaderBytes] = char(99);
    std::string hugeData = encodeHeader();
    // The list of chars keeps the zero bytes, where a plain literal would end at the first one.
    // The file stops right after the length, yet the expected answer is "too large" and not "cut
    // short": the length has to be judged before the data is looked for.
    hugeData += std::string{char(CallKind::Read), 0, 0, char(0x40)} + "\xff\xff\xff\xff\x0f";
    std::string damagedBody = packed;
    // XOR with a non-zero value changes the byte whatever it held before.
    damagedBody[damagedBody.size() / 2] ^= 0x55;
    std::string impossibleSize = packed;
    // This changes the start of the compressed body, not its middle, and has to be refused for the
    // size it states and not as damage.
    impossibleSize[kHeaderBytes + 7] = char(0x7F);
    std::string unknownFlags = good;
    unknownFlags[10] = char(0x80);

    const struct {
        const char* pName;
        std::string bytes;
        const char* pError;
    } cases[] = {
        {"empty", "", "not a session file"},
        {"another file", "P5\n640 480\n255\n" + std::string(64, 'x'), "not a session file"},
        {"header cut", good.substr(0, 12), "header cut short"},
        {"newer version", withVersion(good, 2), "version 2 is not supported"},
        {"version 0", withVersion(good, 0), "version 0 is not supported"},
        {"unknown flags", unknownFlags, "unknown flags"},
        {"unknown call", unknownKind, "unknown call kind 99 at byte 16"},
        {"record cut", good.substr(0, good.size() - 3), "cut short"},
        {"data too large", hugeData, "too large"},
        {"compressed body damaged", damagedBody, "damaged"},
        {"compressed body cut", packed.substr(0, packed.size() - 10), "damaged"},
        {"compressed size a lie", impossibleSize, "impossible size"},
    };
    // Both ways in are tried with the same bytes: readSession() directly and the replayer's
    // load(), which has to hand on the same message word for word.
    for (const auto& c : cases) {
        std::vector<Event> events;
        const ReadResult result = readSession(c.bytes, events);
        EXPECT_FALSE(result.bOk) << c.pName;
        EXPECT_NE(result.strError.find(c.pError), std::string::npos) << c.pName << ": " << result.strError;
        // The cut record has whole records before it, and even those must not be left in the
        // output after a refusal.
        EXPECT_TRUE(events.empty()) << c.pName;
        Replayer replayer;
        std::string strError;
        EXPECT_FALSE(replayer.load(c.bytes, strError)) << c.pName;
        EXPECT_EQ(strError, result.strError) << c.pName;
    }
}

// Every cut of a file either ends on a record boundary (the part before it
// reads) or is refused; none crashes or reads garbage.
TEST(SessionFormat, EveryCutIsWholeRecordsOrRefused)
{
    const std::vector<Event> events = smallSession();
    const std::string good = encodeSession(events, false);
    std::size_t nWhole = 0;
    // Starts at the bare header, as a cut inside it is among the refusals above, and stops one
    // byte short of the whole file.
    for (std::size_t n = kHeaderBytes; n < good.size(); ++n) {
        std::vector<Event> back;
        const ReadResult result = readSession(good.substr(0, n), back);
        if (result.bOk) {
            ++nWhole;
            EXPECT_TRUE(sameEvents(back, std::vector<Event>(events.begin(), events.begin() + std::ptrdiff_t(back.size()))));
        }
    }
    // The empty body and each record end but the last.
    EXPECT_EQ(nWhole, events.size());
}

TEST(SessionFormat, ASessionFileIsNewPrivateAndNeverThroughALink)
{
    TempFolder folder;
    const std::string strPath = folder.path().toStdString() + "/session.slses";
    std::string strError;
    const int fd = Recorder::createSessionFile(strPath, strError);
    ASSERT_GE(fd, 0) << strError;
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The mask leaves out the file type. Only the owner may read and write; a file made with mode
    // 0666 under the common umask 022 would show 0644 here.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fd);

    // The file from the first call still stands at this path, so the same call must now fail.
    EXPECT_LT(Recorder::createSessionFile(strPath, strError), 0);
    EXPECT_NE(strError.find("never written over an existing file"), std::string::npos) << strError;

    // The link points to a file that does not exist. Creating through the link would make that
    // file, so its absence at the end shows the link was not followed.
    const std::string strTarget = folder.path().toStdString() + "/elsewhere";
    const std::string strLink = folder.path().toStdString() + "/link.slses";
    ASSERT_EQ(::symlink(strTarget.c_str(), strLink.c_str()), 0);
    EXPECT_LT(Recorder::createSessionFile(strLink, strError), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(strTarget)));
}
