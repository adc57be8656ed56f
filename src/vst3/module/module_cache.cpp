#include "vst3/module/module_cache.h"

#include "base/module_entry.h"
#include "vst3/module/module_path.h"
#include "vst3/plugin_calls.h"

#include <string>
#include <vector>

namespace pendrel {

namespace {
using EntryFn = bool (*)();

struct Entry {
    std::wstring path; // absolute, as first loaded
    HMODULE module;
    int users;
    bool kept;
    bool crashed = false; // its InitDll or ExitDll did: mapped for good, never used again
};

// The module's own start or end, under the fault guard: true when it ran and
// answered true; `crashed` when it faulted.
bool startOrEnd(EntryFn entry, bool& crashed) {
    PluginCalls calls;
    const bool answered = calls([&] { return entry(); }, false);
    crashed = calls.crashed();
    return answered;
}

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

ModuleRef acquireModule(const wchar_t* path, ModuleOpen& outcome) {
    outcome = ModuleOpen::notLoaded;
    if (path == nullptr || path[0] == L'\0') {
        return ModuleRef();
    }
    // An absolute path is the key as it is (normalised); a bare name is found
    // by the loader's search, and then by the module it gave.
    const bool absolute = isAbsolutePath(path);
    const std::wstring full = absolute ? absolutePath(path) : std::wstring();
    TableScope hold;
    if (absolute) {
        for (Entry& entry : table()) {
            if (samePath(entry.path, full)) {
                if (entry.crashed) {
                    outcome = ModuleOpen::crashed;
                    return ModuleRef();
                }
                ++entry.users;
                outcome = ModuleOpen::opened;
                return ModuleRef(entry.module);
            }
        }
    }
    // With an absolute path the module's own folder is searched for the
    // libraries it links, so those shipped beside it are found.
    HMODULE module = absolute ? LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                              : LoadLibraryW(path);
    if (module == nullptr) {
        return ModuleRef();
    }
    // Another spelling of a file already in the table (a link, a short name,
    // a bare name): the loader handed back the same module, started already.
    if (Entry* known = find(module)) {
        FreeLibrary(module);
        if (known->crashed) {
            outcome = ModuleOpen::crashed;
            return ModuleRef();
        }
        ++known->users;
        outcome = ModuleOpen::opened;
        return ModuleRef(module);
    }
    const std::wstring key = absolute ? full : modulePath(module);
    if (EntryFn initDll = moduleEntry<EntryFn>(module, "InitDll")) {
        bool crashed = false;
        if (!startOrEnd(initDll, crashed)) {
            if (crashed) {
                // Its code may still be referenced: it stays, and is not used again.
                table().push_back(Entry{key, module, 0, true, true});
                outcome = ModuleOpen::crashed;
            } else {
                FreeLibrary(module);
                outcome = ModuleOpen::initFailed;
            }
            return ModuleRef();
        }
    }
    table().push_back(Entry{key, module, 1, false});
    outcome = ModuleOpen::opened;
    return ModuleRef(module);
}

ModuleRef& ModuleRef::operator=(ModuleRef&& other) noexcept {
    if (this != &other) {
        reset();
        module = other.module;
        other.module = nullptr;
    }
    return *this;
}

void ModuleRef::keepLoaded() const {
    TableScope hold;
    if (Entry* entry = find(module)) {
        entry->kept = true;
    }
}

void ModuleRef::release(bool callExitDll) {
    if (module == nullptr) {
        return;
    }
    const HMODULE giving = module;
    module = nullptr;
    TableScope hold;
    Entry* entry = find(giving);
    if (entry == nullptr || --entry->users > 0) {
        return;
    }
    if (entry->kept) {
        // Stays in the table, started: a later load shares it again.
        entry->users = 0;
        return;
    }
    if (callExitDll) {
        if (EntryFn exitDll = moduleEntry<EntryFn>(giving, "ExitDll")) {
            bool crashed = false;
            startOrEnd(exitDll, crashed);
            if (crashed) {
                entry->users = 0;
                entry->kept = true;
                entry->crashed = true;
                return;
            }
        }
    }
    std::vector<Entry>& entries = table();
    entries.erase(entries.begin() + (entry - entries.data()));
    FreeLibrary(giving);
}

int moduleUsers(HMODULE module) {
    TableScope hold;
    const Entry* entry = find(module);
    return entry != nullptr ? entry->users : 0;
}

} // namespace pendrel
