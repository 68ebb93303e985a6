// Loads one libftd2xx.so by path, as the program does, and runs a fixed
// exchange with module 0; prints every answer, one a line, so that two runs
// (recorded, replayed) can be compared as text.
//   session_d2xx_client LIBRARY

#include <cstdio>
#include <dlfcn.h>

#include "platform-d2xx-types.h"

// Walks through one module's life in a fixed order: list, open, read the EEPROM, set timeouts,
// write a command, read the reply, close. Statuses and data are printed rather than judged, so a
// failing driver call still gives comparable text. The exit code is 2 for wrong arguments, 1 when
// the library or an entry cannot be loaded, and otherwise 0, even if the open fails.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so its functions are reached
    // through dlsym on this handle.
    void* hLibrary = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!hLibrary) {
        std::printf("load failed: %s\n", ::dlerror());
        return 1;
    }
    const auto entry = [&](const char* pName) { return ::dlsym(hLibrary, pName); };
    auto pCount = reinterpret_cast<FT_CreateDeviceInfoList_t>(entry("FT_CreateDeviceInfoList"));
    auto pOpen = reinterpret_cast<FT_Open_t>(entry("FT_Open"));
    auto pEeRead = reinterpret_cast<FT_EE_Read_t>(entry("FT_EE_Read"));
    auto pTimeouts = reinterpret_cast<FT_SetTimeouts_t>(entry("FT_SetTimeouts"));
    auto pWrite = reinterpret_cast<FT_Write_t>(entry("FT_Write"));
    auto pRead = reinterpret_cast<FT_Read_t>(entry("FT_Read"));
    auto pClose = reinterpret_cast<FT_Close_t>(entry("FT_Close"));
    if (!pCount || !pOpen || !pEeRead || !pTimeouts || !pWrite || !pRead || !pClose) {
        std::printf("entry missing\n");
        return 1;
    }
    // Each call before its printf: argument order is unspecified.
    FT_DWORD nCount = 0;
    const FT_STATUS nCountStatus = pCount(&nCount);
    std::printf("count %u %u\n", unsigned(nCountStatus), unsigned(nCount));
    FT_HANDLE h = nullptr;
    const FT_STATUS nOpen = pOpen(0, &h);
    std::printf("open %u\n", unsigned(nOpen));
    if (nOpen != FT_OK)
        return 0;
    // The caller owns the string buffers: the EEPROM read fills them through the pointers set
    // below, so they must outlive that call. Zeroed, they print as empty text if nothing is filled
    // in.
    char manufacturer[32] = {}, id[16] = {}, description[64] = {}, serial[16] = {};
    FT_PROGRAM_DATA data{};
    data.Signature2 = 0xFFFFFFFF;
    data.Version = 5;
    data.Manufacturer = manufacturer;
    data.ManufacturerId = id;
    data.Description = description;
    data.SerialNumber = serial;
    const FT_STATUS nEeStatus = pEeRead(h, &data);
    std::printf("eeprom %u %04x:%04x %s\n", unsigned(nEeStatus), data.VendorId, data.ProductId, serial);
    std::printf("timeouts %u\n", unsigned(pTimeouts(h, 200, 1000)));
    // Same layout as packet() in session-fixtures.h: 0x24, command, three parameters, 0x26.
    unsigned char version[6] = {0x24, 0x09, 0, 0, 0, 0x26};
    FT_DWORD nWritten = 0;
    const FT_STATUS nWriteStatus = pWrite(h, version, sizeof(version), &nWritten);
    std::printf("write %u %u\n", unsigned(nWriteStatus), unsigned(nWritten));
    // Zeroed so that a short or timed-out read prints 00 for the missing bytes instead of stack
    // contents that differ between runs.
    unsigned char answer[2] = {};
    FT_DWORD nRead = 0;
    const FT_STATUS nReadStatus = pRead(h, answer, sizeof(answer), &nRead);
    std::printf("read %u %u %02x %02x\n", unsigned(nReadStatus), unsigned(nRead), answer[0], answer[1]);
    std::printf("close %u\n", unsigned(pClose(h)));
    return 0;
}
