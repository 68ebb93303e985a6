#pragma once
// The virtual projector's exported library, loaded by path into this test
// process. Its instance is per process and built on the first D2XX call, so
// the environment is set once, before any link exists: one scenario per test
// binary.

#include <cstdlib>
#include <fstream>
#include <string>

#include <dlfcn.h>

#include "test-tempdir.h"

namespace slate::test {

struct VirtualProjectorProcess {
    TempFolder folder;
    void* pLibrary = nullptr;
    int (*pCommand)(const char*, char*, unsigned) = nullptr;

    explicit VirtualProjectorProcess(const char* pScenario)
    {
        const std::string strRoot = folder.path().toStdString();
        std::ofstream(strRoot + "/scenario.ini") << pScenario;
        ::setenv("SLATE_VP_SCENARIO", (strRoot + "/scenario.ini").c_str(), 1);
        ::setenv("SLATE_VP_STATE_DIR", (strRoot + "/state").c_str(), 1);
        ::setenv("SLATE_VP_SOCKET", (strRoot + "/vp.sock").c_str(), 1);
        pLibrary = dlopen(SLATE_VP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (pLibrary)
            pCommand = reinterpret_cast<decltype(pCommand)>(dlsym(pLibrary, "SlateVp_Command"));
    }

    std::string command(const std::string& strLine)
    {
        char reply[4096] = {};
        pCommand(strLine.c_str(), reply, sizeof reply);
        return reply;
    }
};

}  // namespace slate::test
