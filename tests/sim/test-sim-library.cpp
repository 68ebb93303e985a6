// The exported libftd2xx.so, loaded by path as the program loads it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <dlfcn.h>
#include <sys/stat.h>

#include "platform-d2xx-types.h"
#include "test-sim-program-data.h"
#include "test-tempdir.h"

namespace {

// Loads the built library with dlopen and calls it through pointers looked up by name, so symbol
// names and visibility are tested along with behaviour. The first two tests share one in-process
// instance, whose environment variables are set before it is loaded. The second of them walks a
// whole session: enumerate, open, configure, check the EEPROM, send packets, read a stream, then
// unplug and replug. The last test starts a separate client process for each step, so data has to
// outlive the process that wrote it.
constexpr const char* kEntryPoints[] = {
    "FT_Open", "FT_OpenEx", "FT_SetBaudRate", "FT_ListDevices", "FT_Close", "FT_Read", "FT_Write",
    "FT_ResetDevice", "FT_Purge", "FT_SetTimeouts", "FT_GetQueueStatus", "FT_SetUSBParameters",
    "FT_GetLatencyTimer", "FT_SetLatencyTimer", "FT_SetFlowControl", "FT_CreateDeviceInfoList",
    "FT_EE_UASize", "FT_EE_UAWrite", "FT_EE_UARead", "FT_EE_Read", "FT_ReadEE", "FT_WriteEE"};

// The serial is what the later checks look for: in the program data, in the status reply and as
// the folder name under the state directory.
constexpr char kScenario[] = "[VirtualProjector]\nCapture = 0\n[Module0]\nSerial = LIBTEST1\nNoise = 0\n";

std::string writeScenario(const slate::test::TempFolder& folder)
{
    const std::string strPath = folder.path().toStdString() + "/scenario.ini";
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the path is handed out.
    std::ofstream(strPath) << kScenario;
    return strPath;
}

// One library instance per process: set up once, before the first call.
struct Library {
    // Declared first, so the folder already exists when the constructor body builds paths inside
    // it.
    slate::test::TempFolder folder;
    std::string strSocket;
    void* pHandle = nullptr;

    Library()
    {
        strSocket = folder.path().toStdString() + "/vp.sock";
        ::setenv("SLATE_VP_SCENARIO", writeScenario(folder).c_str(), 1);
        ::setenv("SLATE_VP_STATE_DIR", (folder.path().toStdString() + "/state").c_str(), 1);
        ::setenv("SLATE_VP_SOCKET", strSocket.c_str(), 1);
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call, and
        // RTLD_LOCAL keeps the symbols out of global lookup. On failure the handle stays null,
        // which both users assert against.
        pHandle = dlopen(SLATE_VP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }

    template <typename Fn>
    Fn entry(const char* pName)
    {
        // The cast is unchecked: Fn has to match the signature of the export, and a name that is
        // not found gives a null pointer.
        return reinterpret_cast<Fn>(dlsym(pHandle, pName));
    }
};

Library& library()
{
    static Library lib;
    return lib;
}

TEST(SimLibrary, ExportsEveryEntryPointTheProgramBinds)
{
    Library& lib = library();
    // A null handle must end the test, because glibc takes it as RTLD_DEFAULT and dlsym would then
    // search the whole program.
    ASSERT_NE(lib.pHandle, nullptr) << dlerror();
    for (const char* pName : kEntryPoints)
        EXPECT_NE(dlsym(lib.pHandle, pName), nullptr) << pName;
    EXPECT_NE(dlsym(lib.pHandle, "SlateVp_Command"), nullptr);
    // Nothing of the implementation leaks into the program's namespace.
    EXPECT_EQ(dlsym(lib.pHandle, "_ZN5slate3sim6ModuleD1Ev"), nullptr);
}

TEST(SimLibrary, DrivesTheModuleThroughTheExports)
{
    Library& lib = library();
    ASSERT_NE(lib.pHandle, nullptr);
    auto pCount = lib.entry<FT_CreateDeviceInfoList_t>("FT_CreateDeviceInfoList");
    auto pList = lib.entry<FT_ListDevices_t>("FT_ListDevices");
    auto pOpen = lib.entry<FT_Open_t>("FT_Open");
    auto pReset = lib.entry<FT_ResetDevice_t>("FT_ResetDevice");
    auto pBaud = lib.entry<FT_SetBaudRate_t>("FT_SetBaudRate");
    auto pPurge = lib.entry<FT_Purge_t>("FT_Purge");
    auto pTimeouts = lib.entry<FT_SetTimeouts_t>("FT_SetTimeouts");
    auto pUsb = lib.entry<FT_SetUSBParameters_t>("FT_SetUSBParameters");
    auto pReadEE = lib.entry<FT_ReadEE_t>("FT_ReadEE");
    auto pEeRead = lib.entry<FT_EE_Read_t>("FT_EE_Read");
    auto pWrite = lib.entry<FT_Write_t>("FT_Write");
    auto pRead = lib.entry<FT_Read_t>("FT_Read");
    auto pClose = lib.entry<FT_Close_t>("FT_Close");
    using Command = int (*)(const char*, char*, unsigned);
    auto pCommand = lib.entry<Command>("SlateVp_Command");

    FT_DWORD nCount = 0;
    ASSERT_EQ(pCount(&nCount), FT_OK);
    ASSERT_EQ(nCount, 1u);
    FT_DWORD locations[16] = {};
    ASSERT_EQ(pList(locations, &nCount, FT_LIST_ALL | FT_OPEN_BY_LOCATION), FT_OK);
    EXPECT_EQ(nCount, 1u);
    EXPECT_NE(locations[0], 0u);

    FT_HANDLE handle = nullptr;
    ASSERT_EQ(pOpen(0, &handle), FT_OK);
    // FT_OK is 0, so the OR of the statuses equals FT_OK just when each of the calls succeeded.
    const FT_STATUS nSetup = pReset(handle) | pBaud(handle, 460800) | pPurge(handle, FT_PURGE_RX) | pReset(handle)
        | pTimeouts(handle, 1, 1000) | pUsb(handle, 65536, 65536);
    EXPECT_EQ(nSetup, FT_OK);

    // The bridge's EEPROM checksum: from 0xAAAA on, words 0 to 126 are XORed in one by one, with a
    // rotation left by one bit after each, and word 127 must hold the result. A first word of 0
    // turns 0xAAAA into 0x5555, the top bit wrapping round to bit 0.
    std::uint16_t nSum = 0xAAAA;
    FT_WORD nWord = 0;
    for (FT_DWORD i = 0; i < 127; ++i) {
        ASSERT_EQ(pReadEE(handle, i, &nWord), FT_OK);
        nSum = static_cast<std::uint16_t>(nSum ^ nWord);
        nSum = static_cast<std::uint16_t>((nSum << 1) | (nSum >> 15));
    }
    ASSERT_EQ(pReadEE(handle, 127, &nWord), FT_OK);
    EXPECT_EQ(nWord, nSum);

    slate::sim::test::ProgramDataRecord record;
    FT_PROGRAM_DATA& data = record.data;
    ASSERT_EQ(pEeRead(handle, &data), FT_OK);
    EXPECT_EQ(data.VendorId, 0x0403);
    EXPECT_EQ(data.ProductId, 0x6014);
    EXPECT_STREQ(record.serial, "LIBTEST1");

    // A packet is six bytes from 0x24 to 0x26 with the command code second. The answer is two bare
    // bytes without that frame, so it is read before image output starts to fill the same stream.
    std::uint8_t query[6] = {0x24, 0x09, 0, 0, 0, 0x26};
    FT_DWORD nDone = 0;
    ASSERT_EQ(pWrite(handle, query, 6, &nDone), FT_OK);
    std::uint8_t answer[2] = {};
    ASSERT_EQ(pRead(handle, answer, 2, &nDone), FT_OK);
    ASSERT_EQ(nDone, 2u);
    EXPECT_EQ(answer[0], 0x01);
    EXPECT_EQ(answer[1], 0x23);

    // Image output in real time: a whole frame between two markers.
    std::uint8_t start[][6] = {{0x24, 0x06, 0, 0, 1, 0x26}, {0x24, 0x01, 0, 0, 1, 0x26}};
    for (auto& packet : start)
        ASSERT_EQ(pWrite(handle, packet, 6, &nDone), FT_OK);
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> piece(640);
    // A frame and its marker take 307208 bytes, so 700000 bytes hold two whole markers wherever
    // the stream begins. Reads may come back short or empty, hence the limit on their number and
    // the use of nDone.
    for (int i = 0; i < 20000 && stream.size() < 700000; ++i) {
        ASSERT_EQ(pRead(handle, piece.data(), 640, &nDone), FT_OK);
        stream.insert(stream.end(), piece.begin(), piece.begin() + nDone);
    }
    const std::uint8_t marker[8] = {0x24, 0x26, 0x24, 0x26, 0x24, 0x26, 0x24, 0x26};
    auto first = std::search(stream.begin(), stream.end(), marker, marker + 8);
    ASSERT_NE(first, stream.end());
    auto second = std::search(first + 8, stream.end(), marker, marker + 8);
    ASSERT_NE(second, stream.end());
    // The distance runs from marker start to marker start: 8 marker bytes plus 640 x 480 pixels of
    // one byte.
    EXPECT_EQ(second - first, 8 + 307200);

    char reply[256] = {};
    EXPECT_EQ(pCommand("status", reply, sizeof reply), 0);
    EXPECT_NE(std::string(reply).find("LIBTEST1,plugged,open,stream=on"), std::string::npos) << reply;
    EXPECT_EQ(pCommand("unplug 0", reply, sizeof reply), 0);
    // The handle is still open, yet the read has to report an error and not FT_OK with no bytes,
    // which is how a plain timeout looks.
    EXPECT_EQ(pRead(handle, piece.data(), 640, &nDone), FT_IO_ERROR);
    EXPECT_EQ(pCommand("plug 0", reply, sizeof reply), 0);
    EXPECT_EQ(pCommand("no such command", reply, sizeof reply), 1);
    pClose(handle);

    struct stat st{};
    ASSERT_EQ(::stat(lib.strSocket.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SimLibrary, UserAreaSurvivesAProgramRestart)
{
    slate::test::TempFolder folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SLATE_VP_SCENARIO", QString::fromStdString(writeScenario(folder)));
    env.insert("SLATE_VP_STATE_DIR", folder.path() + "/state");
    env.insert("SLATE_VP_SOCKET", folder.path() + "/client.sock");
    auto run = [&](const QStringList& args, QString& strOut) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(SLATE_VP_CLIENT), QStringList{QStringLiteral(SLATE_VP_LIBRARY)} + args);
        process.waitForFinished(10000);
        strOut = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        // A crashed client gives -1, so it cannot pass for exit code 0.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QString strOut;
    ASSERT_EQ(run({"write-ua", "0201001003000100000000c0ffee"}, strOut), 0);
    // The 28 hex digits written above are 14 bytes.
    ASSERT_EQ(run({"read-ua", "14"}, strOut), 0);
    EXPECT_EQ(strOut, "0201001003000100000000c0ffee");
    EXPECT_TRUE(QFile::exists(folder.path() + "/state/LIBTEST1/eeprom.bin"));
}

}  // namespace
