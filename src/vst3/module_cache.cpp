#include "vst3/module_cache.h"

#include <string>
#include <vector>

namespace pendrel {

namespace {
using EntryFn = bool (*)();

// GetProcAddress gives a generic function pointer; going through void(*)()
// keeps -Wcast-function-type quiet about the real signature.
EntryFn entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<EntryFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct Entry {
    std::wstring path; // absolute, as first loaded
    HMODULE module;
    int users;
    bool kept;
};

// Static initialisation: usable from the first call on, whatever thread.
SRWLOCK tableLock = SRWLOCK_INIT;

std::vector<Entry>& table() {
    static std::vector<Entry> entries;
    return entries;
}

class TableScope {
public:
    TableScope() { AcquireSRWLockExclusive(&tableLock); }
    ~TableScope() { ReleaseSRWLockExclusive(&tableLock); }
    TableScope(const TableScope&) = delete;
    TableScope& operator=(const TableScope&) = delete;
};

std::wstring absolutePath(const wchar_t* path) {
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(path, needed, &full[0], nullptr);
    if (written == 0 || written >= needed) {
        return path;
    }
    full.resize(written);
    return full;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    // File names on Windows compare without case.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool isAbsolute(const wchar_t* path) {
    if (path[0] == L'\\' && path[1] == L'\\') {
        return true;
    }
    return path[0] != L'\0' && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

Entry* find(HMODULE module) {
    for (Entry& entry : table()) {
        if (entry.module == module) {
            return &entry;
        }
    }
    return nullptr;
}
} // namespace

namespace {
std::wstring modulePath(HMODULE module) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &name[0], static_cast<DWORD>(name.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

} // namespace

HMODULE acquireModule(const wchar_t* path, ModuleOpen& outcome) {
    outcome = ModuleOpen::notLoaded;
    if (path == nullptr || path[0] == L'\0') {
        return nullptr;
    }
    // An absolute path is the key as it is (normalised); a bare name is found
    // by the loader's search, and then by the module it gave.
    const bool absolute = isAbsolute(path);
    const std::wstring full = absolute ? absolutePath(path) : std::wstring();
    TableScope hold;
    if (absolute) {
        for (Entry& entry : table()) {
            if (samePath(entry.path, full)) {
                ++entry.users;
                outcome = ModuleOpen::opened;
                return entry.module;
            }
        }
    }
    // With an absolute path the module's own folder is searched for the
    // libraries it links, so those shipped beside it are found.
    HMODULE module = absolute ? LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                              : LoadLibraryW(path);
    if (module == nullptr) {
        return nullptr;
    }
    // Another spelling of a file already in the table (a link, a short name,
    // a bare name): the loader handed back the same module, started already.
    if (Entry* known = find(module)) {
        FreeLibrary(module);
        ++known->users;
        outcome = ModuleOpen::opened;
        return module;
    }
    if (EntryFn initDll = entryPoint(module, "InitDll")) {
        if (!initDll()) {
            FreeLibrary(module);
            outcome = ModuleOpen::initFailed;
            return nullptr;
        }
    }
    table().push_back(Entry{absolute ? full : modulePath(module), module, 1, false});
    outcome = ModuleOpen::opened;
    return module;
}

void keepModuleLoaded(HMODULE module) {
    TableScope hold;
    if (Entry* entry = find(module)) {
        entry->kept = true;
    }
}

void releaseModule(HMODULE module, bool callExitDll) {
    if (module == nullptr) {
        return;
    }
    TableScope hold;
    Entry* entry = find(module);
    if (entry == nullptr || --entry->users > 0) {
        return;
    }
    if (entry->kept) {
        // Stays in the table, started: a later load shares it again.
        entry->users = 0;
        return;
    }
    std::vector<Entry>& entries = table();
    entries.erase(entries.begin() + (entry - entries.data()));
    if (callExitDll) {
        if (EntryFn exitDll = entryPoint(module, "ExitDll")) {
            exitDll();
        }
    }
    FreeLibrary(module);
}

int moduleUsers(HMODULE module) {
    TableScope hold;
    const Entry* entry = find(module);
    return entry != nullptr ? entry->users : 0;
}

} // namespace pendrel
