#include "vst3/module/loader_calls.h"

#include "vst3/module/module_path.h"
#include "vst3/plugin_calls.h"

namespace pendrel {

namespace {

// A watch on the calling thread for the duration of one loader call: the
// first fault raised there, before any handler has seen it.
struct Watch {
    HMODULE pinOnFault = nullptr; // the module being freed, when it is one
    bool faulted = false;
};

thread_local Watch* watching = nullptr;

// The system's own error codes: access violation, illegal instruction,
// division by zero, stack overflow, heap corruption, ... C++ exceptions carry
// codes of their own (the customer bit, or no error severity): a throw there
// fails the call, as everywhere.
bool isFault(DWORD code) {
    return (code & 0xE0000000u) == 0xC0000000u;
}

LONG CALLBACK noticeFault(EXCEPTION_POINTERS* info) {
    Watch* watch = watching;
    if (watch != nullptr && !watch->faulted && isFault(info->ExceptionRecord->ExceptionCode)) {
        watch->faulted = true;
        if (watch->pinOnFault != nullptr) {
            // Now, while the loader still holds the module: once its handler
            // has taken the fault, it unmaps the module before FreeLibrary
            // returns. The loader's lock is this thread's already.
            HMODULE pinned = nullptr;
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR>(watch->pinOnFault), &pinned);
        }
    }
    // Only noticed: the loader, the plug-in or the fault guard decides.
    return EXCEPTION_CONTINUE_SEARCH;
}

// In place only around the call: a handler left registered would point into
// our code after our own library is freed.
class WatchScope {
public:
    explicit WatchScope(Watch& watch) : previous(watching) {
        watching = &watch;
        handler = AddVectoredExceptionHandler(1, &noticeFault);
    }
    ~WatchScope() {
        if (handler != nullptr) {
            RemoveVectoredExceptionHandler(handler);
        }
        watching = previous;
    }
    WatchScope(const WatchScope&) = delete;
    WatchScope& operator=(const WatchScope&) = delete;

private:
    Watch* previous;
    void* handler = nullptr;
};

} // namespace

HMODULE loadModuleFile(const wchar_t* path, bool& crashed) {
    crashed = false;
    // The module's own folder comes from its full path; a relative path would
    // be searched for.
    if (!isAbsolutePath(path)) {
        return nullptr;
    }
    constexpr DWORD kOwnFolderThenSystem =
        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    Watch watch;
    PluginCalls calls;
    HMODULE module = nullptr;
    {
        WatchScope scope(watch);
        module = calls([&] { return LoadLibraryExW(path, nullptr, kOwnFolderThenSystem); },
                       static_cast<HMODULE>(nullptr));
    }
    // A module whose DllMain handled a fault of its own and then loaded is
    // loaded; one that failed after a fault failed because of it.
    crashed = calls.crashed() || (module == nullptr && watch.faulted);
    return module;
}

bool freeModuleFile(HMODULE module) {
    Watch watch;
    watch.pinOnFault = module;
    PluginCalls calls;
    {
        WatchScope scope(watch);
        calls.run([&] { FreeLibrary(module); });
    }
    if (calls.crashed() && !watch.faulted) {
        // The guard ended it before the loader could unmap anything: it stays.
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(module), &pinned);
    }
    return calls.crashed() || watch.faulted;
}

} // namespace pendrel
