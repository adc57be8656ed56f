#include "vst3/module/module_cache.h"

#include "base/module_entry.h"
#include "vst3/module/loader_calls.h"
#include "vst3/module/module_path.h"
#include "vst3/plugin_calls.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pendrel {

namespace {
using EntryFn = bool (*)();

// Where a module's life stands. Loading, starting and ending run without the
// table held (they run the plug-in's code, which may pump messages in which
// another load comes): the entry says which thread is at it, and others
// asking for the same file wait until it is settled.
enum class Phase {
    loading,  // LoadLibrary under way: no module yet
    starting, // InitDll under way
    ready,
    ending, // ExitDll and FreeLibrary under way
};

// Set when a phase under way ends; waiters hold it, so it outlives the entry.
using Settled = std::shared_ptr<void>;

Settled newSettled() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        return Settled();
    }
    return Settled(event, [](void* handle) { CloseHandle(static_cast<HANDLE>(handle)); });
}

// Every field is under tableLock; a thread at work on its phase (busyThread)
// holds the entry's address without it, and only that thread erases it then.
struct Entry {
    std::wstring path; // absolute and normalised, as first loaded
    HMODULE module = nullptr;
    int users = 0;
    Phase phase = Phase::loading;
    DWORD busyThread = 0; // the thread loading, starting or ending it
    Settled settled;      // while that is under way
    bool kept = false;
    bool crashed = false; // its start or end crashed: mapped for good, never used again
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

// Entries stay where they are while the table grows: a thread at work on
// one holds its address without the lock.
std::vector<std::unique_ptr<Entry>>& table() {
    static std::vector<std::unique_ptr<Entry>> entries;
    return entries;
}

// Held only for the table's own bookkeeping, never across a call into a
// module or the loader.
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

Entry* findPath(const std::wstring& path) {
    for (auto& entry : table()) {
        if (samePath(entry->path, path)) {
            return entry.get();
        }
    }
    return nullptr;
}

Entry* findModule(HMODULE module, const Entry* besides = nullptr) {
    for (auto& entry : table()) {
        if (entry->module == module && entry.get() != besides) {
            return entry.get();
        }
    }
    return nullptr;
}

// Under the table's lock: the phase under way is over, whatever came of it.
void settle(Entry& entry, Phase phase) {
    entry.phase = phase;
    entry.busyThread = 0;
    if (entry.settled) {
        SetEvent(static_cast<HANDLE>(entry.settled.get()));
        entry.settled.reset();
    }
}

void erase(Entry& entry) {
    settle(entry, entry.phase);
    std::vector<std::unique_ptr<Entry>>& entries = table();
    for (auto at = entries.begin(); at != entries.end(); ++at) {
        if (at->get() == &entry) {
            entries.erase(at);
            return;
        }
    }
}

// A module whose end crashed stays in the table, so that nothing loads it
// again: its code is in an unknown state.
void keepCrashed(Entry& entry) {
    entry.crashed = true;
    entry.kept = true;
    entry.users = 0;
    settle(entry, Phase::ready);
}

void rememberCrashed(const std::wstring& path, HMODULE module) {
    auto entry = std::make_unique<Entry>();
    entry->path = path;
    entry->module = module;
    keepCrashed(*entry);
    table().push_back(std::move(entry));
}

// Another thread's load, start or end of the same file: waited for, while
// messages sent to this thread are delivered (that thread's module may send
// to our windows, and hosts send between their threads). The phase it waits
// for runs the module's own code only, never anything of ours that could
// wait for this thread.
void waitFor(const Settled& settled) {
    if (!settled) {
        Sleep(1); // no event could be made: look again shortly
        return;
    }
    HANDLE event = static_cast<HANDLE>(settled.get());
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (woke != WAIT_OBJECT_0) {
            Sleep(1);
        }
        return;
    }
}

enum class Found {
    shared,  // one more use of a module in the table: `module`
    refused, // `outcome` says why
    waited,  // another thread was at it: look again
    claimed, // nobody has it: `entry` is ours to load
};

struct Lookup {
    Found found = Found::refused;
    Entry* entry = nullptr;
    HMODULE module = nullptr;
};

Lookup lookUp(const std::wstring& key, ModuleOpen& outcome) {
    Settled busy;
    {
        TableScope hold;
        Entry* entry = findPath(key);
        if (entry == nullptr) {
            auto claimed = std::make_unique<Entry>();
            claimed->path = key;
            claimed->users = 1;
            claimed->busyThread = GetCurrentThreadId();
            claimed->settled = newSettled();
            Lookup lookup{Found::claimed, claimed.get(), nullptr};
            table().push_back(std::move(claimed));
            return lookup;
        }
        if (entry->crashed) {
            outcome = ModuleOpen::crashed;
            return Lookup{};
        }
        const bool ours = entry->busyThread == GetCurrentThreadId();
        // Asked for again from inside its own InitDll on this thread (one
        // that runs a message loop in which another effect loads): it cannot
        // be waited for here, and it is loaded: shared as it is.
        if (entry->phase == Phase::ready || (entry->phase == Phase::starting && ours)) {
            ++entry->users;
            outcome = ModuleOpen::opened;
            return Lookup{Found::shared, entry, entry->module};
        }
        if (ours) {
            // From inside its own DllMain, or its end: neither can be waited
            // for, nor is there a module to share.
            return Lookup{};
        }
        busy = entry->settled;
    }
    waitFor(busy);
    return Lookup{Found::waited};
}

// Our claimed entry's load failed: it goes, and with it our use.
void dropClaim(Entry& entry) {
    TableScope hold;
    erase(entry);
}
} // namespace

ModuleRef acquireModule(const wchar_t* path, ModuleOpen& outcome) {
    outcome = ModuleOpen::notLoaded;
    // A path the rule refuses is never handed to the loader: not found, as a
    // file that is not there. The key is the path normalised (separators,
    // dots), and it must still name a module file then.
    if (path == nullptr || !isLoadableModulePath(path)) {
        return ModuleRef();
    }
    const std::wstring key = absolutePath(path);
    if (!isLoadableModulePath(key.c_str())) {
        return ModuleRef();
    }
    Lookup lookup;
    for (;;) {
        lookup = lookUp(key, outcome);
        if (lookup.found == Found::shared) {
            return ModuleRef(lookup.module);
        }
        if (lookup.found == Found::refused) {
            return ModuleRef();
        }
        if (lookup.found == Found::claimed) {
            break;
        }
    }
    Entry& mine = *lookup.entry;

    bool crashed = false;
    HMODULE module = loadModuleFile(key.c_str(), crashed);
    if (module == nullptr) {
        dropClaim(mine);
        outcome = crashed ? ModuleOpen::crashed : ModuleOpen::notLoaded;
        return ModuleRef();
    }
    std::wstring known;
    {
        TableScope hold;
        // Another spelling of a file already in the table (a link, another
        // case): the loader handed back that module.
        if (const Entry* other = findModule(module, &mine)) {
            known = other->path;
            erase(mine);
        } else {
            mine.module = module;
            mine.phase = Phase::starting;
        }
    }
    if (!known.empty()) {
        // One load more than the table's: given back (the module is still
        // held, so its DllMain does not run), then shared as that file.
        freeModuleFile(module);
        return acquireModule(known.c_str(), outcome);
    }

    bool started = true;
    if (EntryFn initDll = moduleEntry<EntryFn>(module, "InitDll")) {
        started = startOrEnd(initDll, crashed);
    }
    bool freeIt = false;
    {
        TableScope hold;
        if (crashed) {
            // Its code may still be referenced: it stays, and is not used again.
            keepCrashed(mine);
            outcome = ModuleOpen::crashed;
            return ModuleRef();
        }
        if (!started) {
            outcome = ModuleOpen::initFailed;
            if (--mine.users == 0) {
                erase(mine);
                freeIt = true;
            } else {
                // Loads made from inside its InitDll use it: it stays as it is.
                mine.kept = true;
                settle(mine, Phase::ready);
            }
        } else {
            settle(mine, Phase::ready);
            outcome = ModuleOpen::opened;
            return ModuleRef(module);
        }
    }
    if (freeIt && freeModuleFile(module)) {
        TableScope hold;
        rememberCrashed(key, module);
        outcome = ModuleOpen::crashed;
    }
    return ModuleRef();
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
    if (module == nullptr) {
        return; // an entry still loading has no module either
    }
    TableScope hold;
    if (Entry* entry = findModule(module)) {
        entry->kept = true;
    }
}

bool ModuleRef::release(bool callExitDll) {
    if (module == nullptr) {
        return false;
    }
    const HMODULE giving = module;
    module = nullptr;
    Entry* entry = nullptr;
    {
        TableScope hold;
        entry = findModule(giving);
        if (entry == nullptr || --entry->users > 0) {
            return false;
        }
        if (entry->kept) {
            // Stays in the table, started: a later load shares it again.
            entry->users = 0;
            return false;
        }
        // The last use of a started module (one still starting is held by
        // the thread starting it).
        entry->phase = Phase::ending;
        entry->busyThread = GetCurrentThreadId();
        entry->settled = newSettled();
    }
    bool crashed = false;
    if (callExitDll) {
        if (EntryFn exitDll = moduleEntry<EntryFn>(giving, "ExitDll")) {
            startOrEnd(exitDll, crashed);
        }
    }
    // A module whose ExitDll crashed is not freed: its code may still run.
    if (!crashed) {
        crashed = freeModuleFile(giving);
    }
    TableScope hold;
    if (crashed) {
        keepCrashed(*entry);
    } else {
        erase(*entry);
    }
    return crashed;
}

int moduleUsers(HMODULE module) {
    TableScope hold;
    const Entry* entry = findModule(module);
    return entry != nullptr ? entry->users : 0;
}

} // namespace pendrel
