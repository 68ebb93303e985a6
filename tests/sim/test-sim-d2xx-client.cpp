// A minimal D2XX client in a process of its own, for tests of what the
// virtual projector keeps across program restarts:
//   sim_d2xx_client LIBRARY write-ua HEX    writes the bytes to the user area
//   sim_d2xx_client LIBRARY read-ua N       prints N user-area bytes as hex

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "platform-d2xx-types.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 64;
    void* pLibrary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary)
        return 65;
    auto pOpen = reinterpret_cast<FT_Open_t>(dlsym(pLibrary, "FT_Open"));
    auto pClose = reinterpret_cast<FT_Close_t>(dlsym(pLibrary, "FT_Close"));
    auto pUaWrite = reinterpret_cast<FT_EE_UAWrite_t>(dlsym(pLibrary, "FT_EE_UAWrite"));
    auto pUaRead = reinterpret_cast<FT_EE_UARead_t>(dlsym(pLibrary, "FT_EE_UARead"));
    if (!pOpen || !pClose || !pUaWrite || !pUaRead)
        return 66;
    FT_HANDLE handle = nullptr;
    if (pOpen(0, &handle) != FT_OK)
        return 67;
    int nResult = 0;
    const std::string strMode = argv[2];
    if (strMode == "write-ua") {
        const std::string strHex = argv[3];
        std::vector<FT_UCHAR> data;
        for (std::size_t i = 0; i + 1 < strHex.size(); i += 2)
            data.push_back(static_cast<FT_UCHAR>(std::strtoul(strHex.substr(i, 2).c_str(), nullptr, 16)));
        nResult = pUaWrite(handle, data.data(), static_cast<FT_DWORD>(data.size())) == FT_OK ? 0 : 1;
    } else if (strMode == "read-ua") {
        std::vector<FT_UCHAR> data(static_cast<std::size_t>(std::atoi(argv[3])));
        FT_DWORD nRead = 0;
        nResult = pUaRead(handle, data.data(), static_cast<FT_DWORD>(data.size()), &nRead) == FT_OK ? 0 : 1;
        for (FT_DWORD i = 0; i < nRead; ++i)
            std::printf("%02x", data[i]);
        std::printf("\n");
    } else {
        nResult = 64;
    }
    pClose(handle);
    return nResult;
}
