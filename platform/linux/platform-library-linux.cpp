#include "platform-library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace slate {

namespace {

class DlLibraryLoader final : public LibraryLoader {
public:
    // Each candidate is tried in turn; the first that loads wins.
    explicit DlLibraryLoader(std::vector<std::string> candidates)
        : m_Candidates(std::move(candidates))
    {
    }

    LibraryHandle load() override
    {
        for (const std::string& strCandidate : m_Candidates) {
            if (void* hLibrary = ::dlopen(strCandidate.c_str(), RTLD_NOW))
                return hLibrary;
        }
        return nullptr;
    }

    void* resolve(LibraryHandle hLibrary, const char* pName) override
    {
        return hLibrary ? ::dlsym(hLibrary, pName) : nullptr;
    }

private:
    std::vector<std::string> m_Candidates;
};

}  // namespace

const char* d2xxLibraryName()
{
    return kD2xxLibraryLinux;
}

std::string programFolder()
{
    char buffer[PATH_MAX];
    const ssize_t nLength = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (nLength <= 0)
        return {};
    const std::string strExe(buffer, static_cast<std::size_t>(nLength));
    const std::size_t nSlash = strExe.rfind('/');
    return nSlash == std::string::npos ? std::string() : strExe.substr(0, nSlash);
}

std::unique_ptr<LibraryLoader> makeLibraryLoader(const std::string& strFileName)
{
    std::vector<std::string> candidates;
    const std::string strFolder = programFolder();
    if (!strFolder.empty())
        candidates.push_back(strFolder + '/' + strFileName);
    // A bare name (no slash) makes dlopen use the loader's search path, which
    // never includes the working folder.
    candidates.push_back(strFileName);
    return std::make_unique<DlLibraryLoader>(std::move(candidates));
}

std::unique_ptr<LibraryLoader> makeLibraryLoaderForPath(const std::string& strPath)
{
    // A path without a slash would go through the search path; pin it to the
    // file that was named.
    const std::string strPinned =
        strPath.find('/') == std::string::npos ? "./" + strPath : strPath;
    return std::make_unique<DlLibraryLoader>(std::vector<std::string>{strPinned});
}

}  // namespace slate
