// The recording libftd2xx.so: loads the real library named by
// SLATE_SESSION_D2XX and writes every call to a new file named by
// SLATE_SESSION_FILE. Built on the first call, so loading does nothing.

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "session-exports.h"
#include "session-recorder.h"

namespace slate::session {

namespace {

std::once_flag g_once;
D2xxTable g_table;
Recorder* g_pRecorder = nullptr;  // never destroyed: a program thread may still be inside

void createInstance()
{
    g_table = recorderEntries();  // fails every call until the real library is there
    const char* pLibrary = std::getenv("SLATE_SESSION_D2XX");
    if (!pLibrary || !*pLibrary) {
        std::fprintf(stderr, "session recorder: SLATE_SESSION_D2XX names no D2XX library to record\n");
        return;
    }
    D2xxTable real;
    std::string strError;
    if (!loadLibraryTable(pLibrary, real, strError)) {
        std::fprintf(stderr, "session recorder: %s\n", strError.c_str());
        return;
    }
    const char* pFile = std::getenv("SLATE_SESSION_FILE");
    const int fd = pFile && *pFile ? Recorder::createSessionFile(pFile, strError) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "session recorder: %s; calls pass through unrecorded\n",
                     pFile && *pFile ? strError.c_str() : "SLATE_SESSION_FILE names no file");
        g_table = real;
        return;
    }
    g_pRecorder = new Recorder(real, fd);
    setActiveRecorder(g_pRecorder);
}

__attribute__((destructor)) void unloadLibrary()
{
    if (g_pRecorder)
        g_pRecorder->flush();
}

}  // namespace

const D2xxTable& exportTable()
{
    std::call_once(g_once, createInstance);
    return g_table;
}

}  // namespace slate::session
