#pragma once
// Run-time loading of outside libraries (the D2XX driver, later the keyboard
// hook). A loader is an interface so that tests can hand in a table of their
// own functions instead of a file on disk.

#include <memory>
#include <string>

namespace slate {

// Opaque handle of a loaded library. Libraries are never unloaded: their
// entry points stay in use until the process ends.
using LibraryHandle = void*;

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // nullptr when the library cannot be loaded.
    virtual LibraryHandle load() = 0;
    // nullptr when the library has no entry point of that name.
    virtual void* resolve(LibraryHandle hLibrary, const char* pName) = 0;
};

// FTDI ships D2XX as "Ftd2xx.dll" on Windows and as "libftd2xx.so" on Linux.
inline constexpr char kD2xxLibraryWindows[] = "Ftd2xx.dll";
inline constexpr char kD2xxLibraryLinux[] = "libftd2xx.so";

// The D2XX file name of the platform this build runs on.
const char* d2xxLibraryName();

// Loads a library by file name: from the program's own folder first, then
// through the platform loader's own search.
std::unique_ptr<LibraryLoader> makeLibraryLoader(const std::string& strFileName);

// Loads exactly the file at strPath (a library built for tests, say).
std::unique_ptr<LibraryLoader> makeLibraryLoaderForPath(const std::string& strPath);

// Folder of the running executable, without a trailing separator; empty when
// the platform cannot tell.
std::string programFolder();

}  // namespace slate
