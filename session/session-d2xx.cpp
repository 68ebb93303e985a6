#include "session-d2xx.h"

#include <cstring>
#include <dlfcn.h>

#include "session-format.h"

namespace slate::session {

void* D2xxTable::entry(const char* pName) const
{
#define SLATE_SESSION_LOOKUP(kind, type, field, method)                 \
    if (std::strcmp(pName, entryName(CallKind::kind)) == 0)     \
        return reinterpret_cast<void*>(field);
    SLATE_SESSION_ENTRIES(SLATE_SESSION_LOOKUP)
#undef SLATE_SESSION_LOOKUP
    return nullptr;
}

const char* D2xxTable::firstMissing() const
{
#define SLATE_SESSION_MISSING(kind, type, field, method) \
    if (!field)                                  \
        return entryName(CallKind::kind);
    SLATE_SESSION_ENTRIES(SLATE_SESSION_MISSING)
#undef SLATE_SESSION_MISSING
    return nullptr;
}

D2xxTable resolveTable(const std::function<void*(const char*)>& fnResolve)
{
    D2xxTable table;
#define SLATE_SESSION_RESOLVE(kind, type, field, method) \
    table.field = reinterpret_cast<type>(fnResolve(entryName(CallKind::kind)));
    SLATE_SESSION_ENTRIES(SLATE_SESSION_RESOLVE)
#undef SLATE_SESSION_RESOLVE
    return table;
}

bool loadLibraryTable(const std::string& strPath, D2xxTable& table, std::string& strError)
{
    void* hLibrary = ::dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!hLibrary) {
        const char* pError = ::dlerror();
        strError = pError ? pError : ("cannot load " + strPath);
        return false;
    }
    table = resolveTable([hLibrary](const char* pName) { return ::dlsym(hLibrary, pName); });
    if (const char* pMissing = table.firstMissing()) {
        strError = strPath + " has no " + pMissing;
        return false;
    }
    return true;
}

namespace {

class TableLoader final : public LibraryLoader {
public:
    explicit TableLoader(const D2xxTable& table) : m_table(table) {}
    LibraryHandle load() override { return &m_table; }
    void* resolve(LibraryHandle, const char* pName) override { return m_table.entry(pName); }

private:
    D2xxTable m_table;
};

}  // namespace

std::unique_ptr<LibraryLoader> makeTableLoader(const D2xxTable& table)
{
    return std::make_unique<TableLoader>(table);
}

}  // namespace slate::session
