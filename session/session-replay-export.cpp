// The replaying libftd2xx.so: plays the session file named by
// SLATE_SESSION_REPLAY back as the device. Mismatched writes go to standard
// error as they happen, and a summary when the program ends.

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "session-exports.h"
#include "session-replayer.h"

namespace slate::session {

namespace {

std::once_flag g_once;
D2xxTable g_table;
Replayer* g_pReplayer = nullptr;  // never destroyed: a program thread may still be inside

void createInstance()
{
    g_table = replayerEntries();  // without a session every call fails with FT_DEVICE_NOT_FOUND
    const char* pFile = std::getenv("SLATE_SESSION_REPLAY");
    if (!pFile || !*pFile) {
        std::fprintf(stderr, "session replay: SLATE_SESSION_REPLAY names no session file\n");
        return;
    }
    auto* pReplayer = new Replayer;
    std::string strError;
    if (!pReplayer->loadFile(pFile, strError)) {
        std::fprintf(stderr, "session replay: %s\n", strError.c_str());
        delete pReplayer;
        return;
    }
    pReplayer->fnLog = [](const std::string& s) { std::fprintf(stderr, "session replay: mismatch: %s\n", s.c_str()); };
    g_pReplayer = pReplayer;
    setActiveReplayer(g_pReplayer);
}

__attribute__((destructor)) void unloadLibrary()
{
    if (!g_pReplayer)
        return;
    const ReplayReport report = g_pReplayer->report();
    std::fprintf(stderr, "session replay: %zu calls compared, %zu mismatches%s\n", report.nCompared,
                 report.nMismatches, report.nExtraOpens ? ", more opens than recorded" : "");
}

}  // namespace

const D2xxTable& exportTable()
{
    std::call_once(g_once, createInstance);
    return g_table;
}

}  // namespace slate::session
