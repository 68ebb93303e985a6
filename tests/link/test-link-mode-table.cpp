// Every mode code as the module sees it: all six bytes of every packet, every
// wait, every read with its size and every queue count and purge, from the starting register image and
// again on a second send, in one table (mode-sequences.txt). A changed byte,
// wait or bound anywhere shows as a line diff of its case. After a deliberate
// change of a sequence, rewrite the table with SLATE_WRITE_MODE_TABLE=1 and
// read the diff before committing it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link-fixture.h"

using namespace slate;
using namespace slate::test;

namespace {

constexpr int kModeCodes[] = {0, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

std::string transcript(const FakeD2xx& fake)
{
    std::string text;
    char line[64];
    for (const FakeEvent& e : fake.events) {
        if (e.strCall == "sleep") {
            std::snprintf(line, sizeof line, "wait %u\n", e.Args[0]);
        } else if (e.strCall == "FT_Read") {
            std::snprintf(line, sizeof line, "read %u\n", e.Args[0]);
        } else if (e.strCall == "FT_GetQueueStatus") {
            std::snprintf(line, sizeof line, "queue\n");
        } else if (e.strCall == "FT_Purge") {
            std::snprintf(line, sizeof line, "purge %u\n", e.Args[0]);
        } else if (e.strCall == "FT_Write") {
            std::string bytes;
            for (std::uint8_t b : e.Bytes) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", b);
                bytes += hex;
            }
            std::snprintf(line, sizeof line, "write%s\n", bytes.c_str());
        } else {
            std::snprintf(line, sizeof line, "%s\n", e.strCall.c_str());
        }
        text += line;
    }
    return text;
}

struct TableCase {
    Edition eEdition;
    int nLens;
    const char* pName;
};

// Lens 2 is the starting setting; lens 0 and 1 change the 0x46 group.
constexpr TableCase kCases[] = {
    {Edition::HALVARD, 2, "lens2"},
    {Edition::HALVARD, 0, "lens0"},
    {Edition::HALVARD, 1, "lens1"},
    {Edition::ZOL, 2, "zol"},
};

// Each case in its own link and store, so the first send of every code
// meets the starting image.
std::map<std::string, std::string> recordAll()
{
    std::map<std::string, std::string> table;
    for (const TableCase& c : kCases) {
        for (int nCode : kModeCodes) {
            FakeD2xx fake;
            RecordingNotifier notifier;
            TempFolder folder;
            ConfigStore store(c.eEdition, folder.path());
            store.setDeviceHandle(0, fake.handle(0));
            store.setLensSelect(c.nLens);
            // Distinct gains, so one taken for another shows.
            store.setGainAlignment(0x1F);
            store.setGainFinger(0x2B);
            store.setGainAutoCal(0x3C);
            ProjectorLink link(&store, &notifier, fake.loader(), fake.sleeper());
            link.setGainStep(47, 0, 0);
            for (const char* pSend : {"first", "second"}) {
                fake.clearLog();
                link.setModuleMode(0, static_cast<ModuleMode>(nCode));
                table[std::string(c.pName) + " code " + std::to_string(nCode) + " " + pSend] =
                    transcript(fake);
            }
        }
    }
    return table;
}

std::map<std::string, std::string> readTable(const char* pPath)
{
    std::map<std::string, std::string> table;
    std::ifstream in(pPath);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            name = line.substr(3);
        else if (!name.empty())
            table[name] += line + '\n';
    }
    return table;
}

}  // namespace

TEST(ModeTable, EveryCodeSendsExactlyItsTabledSequence)
{
    const std::map<std::string, std::string> actual = recordAll();
    if (std::getenv("SLATE_WRITE_MODE_TABLE")) {
        std::ofstream out(SLATE_MODE_TABLE);
        for (const auto& [name, text] : actual)
            out << "## " << name << '\n' << text;
        GTEST_SKIP() << "table written to " << SLATE_MODE_TABLE;
    }
    const std::map<std::string, std::string> expected = readTable(SLATE_MODE_TABLE);
    ASSERT_EQ(expected.size(), actual.size()) << "cases in the table";
    for (const auto& [name, text] : actual) {
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << name;
        EXPECT_EQ(text, it->second) << name;
    }
}

// A module that never stops sending: a stop's drain ends at its bound and
// fails the mode change (the module is then connected again); a view change
// on a running stream purges once and goes on.
TEST(ModeTable, DrainsEndAtTheirBoundsOnAModuleThatKeepsSending)
{
    struct Row {
        int nCode;
        int nPurges;
        bool bWritten;
    };
    const Row rows[] = {{0, 1, false}, {19, 1, false}, {13, 1, true}, {16, 1, true}};
    for (const Row& row : rows) {
        FakeD2xx fake;
        fake.devices[0].bChatty = true;
        RecordingNotifier notifier;
        TempFolder folder;
        ConfigStore store(Edition::HALVARD, folder.path());
        store.setDeviceHandle(0, fake.handle(0));
        ProjectorLink link(&store, &notifier, fake.loader(), fake.sleeper());
        EXPECT_EQ(link.setModuleMode(0, static_cast<ModuleMode>(row.nCode)), row.bWritten) << "code " << row.nCode;
        EXPECT_EQ(fake.count("FT_Purge"), row.nPurges) << "code " << row.nCode;
        EXPECT_EQ(fake.count("FT_Read"), 0) << "code " << row.nCode;
    }
}
